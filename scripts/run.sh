#!/usr/bin/env bash
# Sets up and builds, starts the reference rates server with the sample data on a free loopback
# port, points the deployment file at it and opens the monitor on it. Without a display it says
# so and prints the best rates of a default pair fetched from the server instead. The server is
# stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
BIN="$BUILD_DIR/bin"
FROM="${FROM:-WebMoney WMZ}"
TO="${TO:-Сбербанк RUB}"

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$BIN/pultaro-rates-server" --data data/sample --host 127.0.0.1 --port 0 --live 60 \
  --log "$work/alerts.log" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base_url=$(head -n 1 "$work/server.out")
[ -n "$base_url" ] || { echo "The rates server did not start:" >&2; cat "$work/server.err" >&2; exit 1; }

# The monitor and the companion find the server through the deployment file beside them.
sed -i "s|^ServerBaseUrl=.*|ServerBaseUrl=$base_url|" "$BIN/deployment.ini"
echo "Сервер курсов: $base_url"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Монитор открыт; сервер остановится, когда монитор будет закрыт."
  "$BIN/pultaro-monitor"
else
  echo "Нет дисплея (DISPLAY не задан): монитор не может открыться. Лучшие курсы с сервера:"
  echo "Лучшие курсы: $FROM -> $TO"
  "$BIN/pultaro-rates" best --url "$base_url" --from "$FROM" --to "$TO"
fi
