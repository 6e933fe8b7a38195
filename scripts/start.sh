#!/usr/bin/env bash
# Builds Horaline, makes its database on the first run (asking for the administrator
# password) and starts the server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# Only the three programs and what they link: the tests and benchmarks are the test command's.
cmake --build "$HORALINE_BUILD" --parallel "$(nproc)" --target horaline horaline-client horaline-admin

bin="$HORALINE_BUILD/bin"
database=$("$bin/horaline-admin" where database)
if [ ! -e "$database" ]; then
    echo "First run: making the database $database"
    "$bin/horaline-admin" init
else
    # A database made by an older version gains the change log, its indexes and the closed pay
    # periods; no record in it is touched, and an up-to-date one is left as it is.
    "$bin/horaline-admin" upgrade
fi
exec "$bin/horaline"
