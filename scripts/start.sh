#!/usr/bin/env bash
# Builds Horaline, makes its database on the first run (asking for the administrator
# password) and starts the server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

bin="$HORALINE_BUILD/bin"
database=$("$bin/horaline-admin" where)
if [ ! -e "$database" ]; then
    echo "First run: making the database $database"
    "$bin/horaline-admin" init
fi
exec "$bin/horaline"
