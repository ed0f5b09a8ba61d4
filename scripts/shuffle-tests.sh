#!/bin/bash
# Runs every test program's functions in a random order, each program once, to show that no
# test leans on another having run before it. ctest's --schedule-random shuffles the programs;
# this shuffles what is inside them. Usage: scripts/shuffle-tests.sh [build-dir] [seed]
set -u
build=${1:-build}
seed=${2:-$RANDOM}
echo "seed $seed"
export QT_QPA_PLATFORM=offscreen
failed=0
# The programs ctest knows, in a shuffled order too.
mapfile -t programs < <(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: \(tst_[a-z_0-9]*\)$/\1/p' |
    shuf --random-source=<(yes "$seed"))
for program in "${programs[@]}"; do
    mapfile -t functions < <("$build/bin/$program" -functions | sed 's/()$//' | shuf --random-source=<(yes "$seed$program"))
    if ! timeout 600 "$build/bin/$program" -silent "${functions[@]}" > "/tmp/shuffle-$program.log" 2>&1; then
        echo "FAILED $program (order: ${functions[*]}); log: /tmp/shuffle-$program.log"
        failed=1
    else
        echo "passed $program (${#functions[@]} functions)"
    fi
done
exit $failed
