#!/usr/bin/env bash
# Builds the Debian package and tries it the way a shop would: installs it with apt-get, then,
# as a user who is not root, makes a database with horaline-admin and starts the server (with
# windows, offscreen, and headless) to see it listen. Removes the package again. Run as root
# after the tests, by test.sh.
set -euo pipefail
HORALINE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
HORALINE_BUILD=${HORALINE_BUILD:-$HORALINE_ROOT/build}
apt=(apt-get -o DPkg::Lock::Timeout=120 -y -qq)

fail() {
    echo "package test: $*" >&2
    [ -f "${work:-}/server.log" ] && sed 's/^/  server: /' "$work/server.log" >&2
    exit 1
}

cmake --build "$HORALINE_BUILD" --target package >/dev/null
version=$(sed -n 's/^project(Horaline VERSION \([0-9.]*\).*/\1/p' "$HORALINE_ROOT/CMakeLists.txt")
deb="$HORALINE_BUILD/horaline_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
echo "package test: built $(basename "$deb")"

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
    if dpkg-query -W -f='${Status}' horaline 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge horaline >/dev/null || true
    fi
}
trap cleanup EXIT

# What is in it, before it goes anywhere near the system.
dpkg-deb -x "$deb" "$work/unpacked"
for file in usr/lib/horaline/horaline usr/lib/horaline/horaline-headless \
    usr/lib/horaline/horaline-client usr/lib/horaline/horaline-admin usr/bin/horaline \
    usr/bin/horaline-client usr/bin/horaline-admin usr/lib/horaline/manual.html \
    usr/share/doc/horaline/manual.html usr/share/icons/hicolor/96x96/apps/horaline.png \
    usr/lib/systemd/system/horaline.service etc/horaline/horaline.ini; do
    [ -e "$work/unpacked/$file" ] || fail "the package lacks /$file"
done
for program in horaline horaline-headless horaline-client horaline-admin; do
    if readelf -S "$work/unpacked/usr/lib/horaline/$program" | grep -q -e '\.symtab' -e '\.debug_'; then
        fail "$program is not stripped"
    fi
done
unit=$work/unpacked/usr/lib/systemd/system/horaline.service
unit_program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -x "$work/unpacked$unit_program" ] || fail "the service runs $unit_program, which the package lacks"
# The service is confined: systemd's own rating of the unit, read from the file.
exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze gave no exposure level for the unit"
awk -v e="$exposure" 'BEGIN { exit !(e <= 3.0) }' ||
    fail "the unit's exposure level is $exposure, above 3.0"
echo "package test: the unit's exposure level is $exposure"
desktop-file-validate "$work/unpacked/usr/share/applications/horaline.desktop" \
    "$work/unpacked/usr/share/applications/horaline-client.desktop"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6sql6-sqlite qt6-qpa-plugins libqt6widgets6 libsodium23; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >/dev/null
horaline-admin --help | grep -q 'horaline-admin' || fail "horaline-admin --help printed no usage"

# A user who is not root, with a home of its own in the temporary folder.
home="$work/home"
mkdir -p "$home"
chown nobody:nogroup "$home"
chmod 0755 "$work"
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i HOME="$home" PATH="$PATH")

echo "smoke-test password" | "${as_user[@]}" horaline-admin init >"$work/init.log" 2>&1 ||
    { cat "$work/init.log"; fail "horaline-admin init failed as a user"; }
database="$home/.local/share/horaline/punched.mdb"
[ -f "$database" ] || { cat "$work/init.log"; fail "init made no $database"; }
[ "$(stat -c %a "$database")" = 600 ] || fail "$database is not 0600"
[ "$(stat -c %a "$(dirname "$database")")" = 700 ] || fail "the data folder is not 0700"
"${as_user[@]}" horaline-admin where | grep -qF "$database" || fail "where does not name $database"

# Waits until the server answers on the port; with `greeting`, reads it as the first message.
probe() {
    local port=$1 greeting=${2:-}
    for _ in $(seq 1 120); do
        kill -0 "$server_pid" 2>/dev/null || fail "the server ended early"
        if { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
            if [ -n "$greeting" ]; then
                local reply=""
                read -r -t 10 -N 3 reply <&3 || true
                exec 3>&-
                [ "$reply" = "$greeting" ] || fail "the server sent \"$reply\", not \"$greeting\""
            else
                exec 3>&-
            fi
            return 0
        fi
        sleep 0.5
    done
    fail "nothing listens on port $port"
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

port=$((20000 + RANDOM % 20000))
mkdir -p "$home/.config/horaline"
printf 'ListenPort=%s\nBackupEveryHours=0\n' "$port" >"$home/.config/horaline/horaline.ini"
chown -R nobody:nogroup "$home/.config"

# Started straight from this shell, so that $! is the server itself (setpriv and env exec it).
"${as_user[@]}" QT_QPA_PLATFORM=offscreen horaline >"$work/server.log" 2>&1 &
server_pid=$!
probe "$port"
stop_server
echo "package test: the installed server started offscreen and listened on port $port"

"${as_user[@]}" horaline --headless >"$work/server.log" 2>&1 &
server_pid=$!
probe "$port" CRA
# The same process, now the program without windows: no display library is loaded.
display=$(grep -oE 'libQt6(Widgets|Gui|PrintSupport)[^ ]*' "/proc/$server_pid/maps" | sort -u || true)
[ -z "$display" ] || fail "the headless server loaded $display"
# SIGTERM, as systemd stops it: a clean end, code 0, its lock file gone.
kill "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" = 0 ] || fail "the headless server ended with code $status on SIGTERM"
[ ! -e "$database.serving" ] || fail "the headless server left $database.serving"
echo "package test: the installed headless server answered a terminal with CRA, without a display library"

# Purged, the service user goes and so does its home, as postrm says.
[ -d /var/lib/horaline ] || fail "the package made no /var/lib/horaline"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge horaline >/dev/null
[ ! -e /var/lib/horaline ] || fail "purging left /var/lib/horaline"
! getent passwd horaline >/dev/null || fail "purging left the horaline user"
echo "package test: purging removed the service user and its home"
echo "package test: passed"
