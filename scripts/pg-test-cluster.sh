#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, in a temporary folder on a free port of
# 127.0.0.1. The package's own cluster (port 5432) is left alone.
#
#   source scripts/pg-test-cluster.sh
#   pg_test_cluster_start   # exports HORALINE_TEST_POSTGRESQL* for the tests
#   pg_test_cluster_stop    # stops it and removes the folder (test.sh does this on exit)
#
# The tests connect as the role "horaline" (not a superuser; it may create databases) with a
# password made for this run, so the password path of the program is the one being tested.

pg_test_cluster_bin() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        echo "pg-test-cluster: no PostgreSQL server programs (apt-get install postgresql)" >&2
        return 1
    fi
    echo "$bin"
}

# Runs a command as the cluster's owner: initdb refuses to run as root.
pg_test_cluster_as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

pg_test_cluster_start() {
    local bin folder password port started=0 attempt
    bin=$(pg_test_cluster_bin) || return 1
    folder=$(mktemp -d /tmp/horaline-pg.XXXXXX)
    chmod 0700 "$folder"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$folder"
    password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
    (umask 077 && printf '%s\n' "$password" > "$folder/pwfile")
    [ "$(id -u)" -eq 0 ] && chown postgres: "$folder/pwfile"

    if ! pg_test_cluster_as_owner "$bin/initdb" -D "$folder/data" -U postgres -E UTF8 \
        --locale=C.UTF-8 --auth-local=scram-sha-256 --auth-host=scram-sha-256 \
        --pwfile="$folder/pwfile" --no-sync >"$folder/initdb.log" 2>&1; then
        cat "$folder/initdb.log" >&2
        rm -rf "$folder"
        return 1
    fi
    # Other test runs may start clusters at the same moment: a port taken between the choice
    # and the start just means another try.
    for attempt in $(seq 1 25); do
        port=$((20000 + RANDOM % 40000))
        if ss -ltn 2>/dev/null | grep -q ":$port "; then
            continue
        fi
        # Durability is of no use in a cluster thrown away after the run; a benchmark that
        # compares with SQLite's durable commits asks for it (HORALINE_PG_DURABLE=1).
        local durability="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
        [ -n "${HORALINE_PG_DURABLE:-}" ] && durability=""
        if pg_test_cluster_as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
            -o "-k $folder -p $port -c listen_addresses=127.0.0.1 $durability -c max_connections=300" \
            start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [ "$started" -ne 1 ]; then
        echo "pg-test-cluster: the cluster did not start" >&2
        tail -20 "$folder/server.log" >&2 || true
        rm -rf "$folder"
        return 1
    fi
    export HORALINE_TEST_POSTGRESQL_FOLDER="$folder"
    if ! PGPASSWORD="$password" "$bin/psql" -q -X -v ON_ERROR_STOP=1 -h "$folder" -p "$port" \
        -U postgres -d postgres \
        -c "CREATE ROLE horaline LOGIN CREATEDB PASSWORD '$password'" >/dev/null; then
        pg_test_cluster_stop
        return 1
    fi
    # A database of the role's own, for the tests' maintenance connection.
    PGPASSWORD="$password" "$bin/psql" -q -X -h "$folder" -p "$port" -U postgres -d postgres \
        -c "CREATE DATABASE horaline OWNER horaline" >/dev/null || {
        pg_test_cluster_stop
        return 1
    }
    export HORALINE_TEST_POSTGRESQL="postgresql://horaline@127.0.0.1:$port/horaline"
    export HORALINE_TEST_POSTGRESQL_SOCKET="$folder"
    export HORALINE_TEST_POSTGRESQL_PORT="$port"
    export HORALINE_TEST_POSTGRESQL_PASSWORD="$password"
    echo "PostgreSQL test cluster on 127.0.0.1:$port ($folder)"
}

pg_test_cluster_stop() {
    local folder=${HORALINE_TEST_POSTGRESQL_FOLDER:-}
    [ -n "$folder" ] && [ -d "$folder" ] || return 0
    local bin
    bin=$(pg_test_cluster_bin) || bin=""
    if [ -n "$bin" ] && [ -f "$folder/data/postmaster.pid" ]; then
        pg_test_cluster_as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop \
            >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    unset HORALINE_TEST_POSTGRESQL_FOLDER HORALINE_TEST_POSTGRESQL HORALINE_TEST_POSTGRESQL_SOCKET \
        HORALINE_TEST_POSTGRESQL_PORT HORALINE_TEST_POSTGRESQL_PASSWORD
}
