#!/usr/bin/env bash
# Sets up and builds, then shows the best rates of the sample database for a default pair.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
FROM="${FROM:-WebMoney WMZ}"
TO="${TO:-Сбербанк RUB}"
echo "Лучшие курсы: $FROM -> $TO (data/sample)"
"$BUILD_DIR/bin/pultaro-rates" best --dir data/sample --from "$FROM" --to "$TO"
