#!/usr/bin/env bash
# Installs the build into a staging directory and checks what lands where, runs the installed
# companion on the installed sample data, validates the desktop entry and the AppStream data,
# then builds the Debian package and checks its contents, configuration files and dependencies,
# and lintian's verdict on it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

stage="$work/stage"
DESTDIR="$stage" cmake --install "$BUILD_DIR" >/dev/null

# Exactly these files: the reference server only as the demonstration's private helper, off the
# path; the generator stays out.
expected="$work/expected"
cat >"$expected" <<'LIST'
etc/pultaro-monitor/deployment.ini
usr/bin/pultaro-monitor
usr/bin/pultaro-rates
usr/lib/pultaro-monitor/pultaro-rates-server
usr/share/applications/example.pultaro.monitor.desktop
usr/share/bash-completion/completions/pultaro-monitor
usr/share/bash-completion/completions/pultaro-rates
usr/share/doc/pultaro-monitor/changelog.gz
usr/share/doc/pultaro-monitor/copyright
usr/share/lintian/overrides/pultaro-monitor
usr/share/man/man1/pultaro-monitor.1.gz
usr/share/man/man1/pultaro-rates.1.gz
usr/share/metainfo/example.pultaro.monitor.metainfo.xml
usr/share/pultaro-monitor/banners/88x31_1.gif
usr/share/pultaro-monitor/banners/88x31_2.gif
usr/share/pultaro-monitor/banners/88x31_3.gif
usr/share/pultaro-monitor/help.md
usr/share/pultaro-monitor/sample/1.dat
usr/share/pultaro-monitor/sample/2.dat
usr/share/pultaro-monitor/sample/3.dat
usr/share/pultaro-monitor/sample/README.md
LIST
if [ -f data/icons/pultaro-monitor.svg ]; then
  echo usr/share/icons/hicolor/scalable/apps/pultaro-monitor.svg >>"$expected"
  for size in 16 22 24 32 48 64 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/pultaro-monitor.png" >>"$expected"
  done
fi
[ -f "$BUILD_DIR/bin/help.pdf" ] && echo usr/share/pultaro-monitor/help.pdf >>"$expected"
sort -o "$expected" "$expected"
(cd "$stage" && find . -type f -printf '%P\n' | sort) >"$work/staged"
diff -u "$expected" "$work/staged" || fail "the installed tree differs from the list above"
for png in "$stage"/usr/share/icons/hicolor/*x*/apps/pultaro-monitor.png; do
  [ -e "$png" ] || continue
  size=$(basename "$(dirname "$(dirname "$png")")")
  file -b "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a $size PNG"
done

# The installed companion prints the same table from the installed sample as the built one.
best=(best --from "WebMoney WMZ" --to "Сбербанк RUB" --give 500)
"$stage/usr/bin/pultaro-rates" "${best[@]}" --dir "$stage/usr/share/pultaro-monitor/sample" >"$work/installed.out"
"$BUILD_DIR/bin/pultaro-rates" "${best[@]}" --dir data/sample >"$work/built.out"
[ "$(wc -l <"$work/installed.out")" -gt 3 ] || fail "the installed companion printed no rows"
cmp -s "$work/installed.out" "$work/built.out" || fail "the installed companion prints another table"
# --version needs no display, not even the offscreen one.
for program in pultaro-monitor pultaro-rates; do
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/usr/bin/$program" --version)
  [ "$version" = "$program 1.3" ] || fail "$program --version said: $version"
done

# The completion files load and offer the installed programs' commands and options.
offered=$(bash -c 'source "$1"; COMP_WORDS=("$2" ""); COMP_CWORD=1; _pultaro_rates; echo "${COMPREPLY[*]}"' \
  bash "$stage/usr/share/bash-completion/completions/pultaro-rates" "$stage/usr/bin/pultaro-rates")
[ "$offered" = "best routes cycles alerts currencies exchangers record history watch rules log" ] || fail "the completion of pultaro-rates offers: $offered"
# shellcheck disable=SC2016 # a script for the inner shell, expanded there
offered=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash -c \
  'source "$1"; COMP_WORDS=("$2" "--v"); COMP_CWORD=1; _pultaro_monitor; echo "${COMPREPLY[*]}"' \
  bash "$stage/usr/share/bash-completion/completions/pultaro-monitor" "$stage/usr/bin/pultaro-monitor")
[ "$offered" = "--version" ] || fail "the completion of pultaro-monitor offers: $offered"
# The demonstration's server, started the way the monitor starts it, serves the installed sample.
# Staged, it finds the installed banners beside itself (installed, in /usr/share).
mkdir -p "$work/demo"
cp "$stage/usr/lib/pultaro-monitor/pultaro-rates-server" "$work/demo/"
cp -r "$stage/usr/share/pultaro-monitor/banners" "$work/demo/"
demo_out="$work/demo.out"
"$work/demo/pultaro-rates-server" --data "$stage/usr/share/pultaro-monitor/sample" \
  --port 0 --password Demo0123456789abcdefghijk >"$demo_out" 2>"$work/demo.err" &
demo_pid=$!
for _ in $(seq 100); do [ -s "$demo_out" ] && break; sleep 0.1; done
demo_url=$(head -n1 "$demo_out")
# The installed companion downloads and unpacks the installed server's archive: the same table
# from the server as from the folder.
url_status=0
"$stage/usr/bin/pultaro-rates" "${best[@]}" --url "$demo_url" --password Demo0123456789abcdefghijk \
  >"$work/url.out" 2>"$work/url.err" || url_status=$?
kill "$demo_pid" 2>/dev/null || true
wait "$demo_pid" 2>/dev/null || true
[[ "$demo_url" == http://127.0.0.1:* ]] || { cat "$work/demo.err" >&2; fail "the installed server did not start: $demo_url"; }
if [ "$url_status" -ne 0 ] || ! cmp -s "$work/url.out" "$work/built.out"; then
  cat "$work/url.err" >&2
  fail "the installed companion did not read the server's archive (exit status $url_status)"
fi
# Without a display the monitor says why and ends with 1, whatever the options.
for args in "" "--bogus"; do
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$stage/usr/bin/pultaro-monitor" $args 2>"$work/nodisplay.err"
  status=$?
  set -e
  [ "$status" -eq 1 ] && [ -s "$work/nodisplay.err" ] || fail "pultaro-monitor $args without a display ended with $status"
done

# The validator of this Debian release predates version 1.5 of the desktop entry format, which
# brought SingleMainWindow; that key is the only complaint it may make.
desktop-file-validate "$stage/usr/share/applications/example.pultaro.monitor.desktop" >"$work/desktop.out" 2>&1 || true
if grep -v 'key "SingleMainWindow" in group "Desktop Entry"' "$work/desktop.out" | grep -q .; then
  cat "$work/desktop.out" >&2
  fail "the desktop entry does not validate"
fi
grep -qx 'SingleMainWindow=true' "$stage/usr/share/applications/example.pultaro.monitor.desktop" \
  || fail "the desktop entry does not say SingleMainWindow=true"
grep -qx 'Exec=pultaro-monitor --demo' "$stage/usr/share/applications/example.pultaro.monitor.desktop" \
  || fail "the desktop entry has no demonstration action"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/example.pultaro.monitor.metainfo.xml" >"$work/as.out" \
  || { cat "$work/as.out" >&2; fail "AppStream data does not validate"; }

# The package: the same files, the deployment file as a configuration file, the libraries found.
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$work"/pkg/pultaro-monitor_*.deb)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub("^\\./", "", $6); print $6}' | sort >"$work/packed"
diff -u "$expected" "$work/packed" || fail "the package's files differ from the list above"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/pultaro-monitor/deployment.ini \
  || fail "deployment.ini is not a configuration file of the package"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libzip4 libqt6dbus6 libsqlite3-0 libqt6charts6; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done
# The history opens its file through SQLite itself: Qt SQL and its driver are not needed.
[[ "$depends" != *libqt6sql6* ]] || fail "Depends still names Qt SQL: $depends"
# Code page 1251 goes through Qt Core's own converters: the compatibility module is not needed.
[[ "$depends" != *libqt6core5compat6* ]] || fail "Depends still names libqt6core5compat6: $depends"
[[ "$depends" == *qt6-translations-l10n* ]] || fail "Depends lacks qt6-translations-l10n: $depends"
[ -n "$(dpkg-deb -f "$deb" Suggests)" ] || fail "the package suggests no PDF viewer"
dpkg-deb -I "$deb" | grep -qE '^ +(preinst|postinst|prerm|postrm) ' && fail "the package has maintainer scripts"
# Every tag down to the pedantic ones fails; the overrides say why each one is right.
lintian --info --pedantic --fail-on error,warning,info,pedantic "$deb" 2>/dev/null \
  || fail "lintian found the problems above"
echo "check-install: staged tree, companion, desktop entry, AppStream data and package are right"
