#!/bin/sh
# The layering that the build alone does not enforce:
#  - the command-line tool and the tests of the store and the rules load no display library;
#  - every engine-facing statement lives in server/store (the terminal program keeps its own
#    small settings file, so client/ is not looked at).
#
#   check-layering.sh SOURCE_ROOT PROGRAM...
set -u
root=$1
shift
failed=0

for program in "$@"; do
    if ! libraries=$(ldd "$program" 2>&1); then
        echo "FAIL: cannot list the libraries of $program: $libraries"
        failed=1
        continue
    fi
    display=$(echo "$libraries" | grep -E 'libQt6(Widgets|Gui|PrintSupport|OpenGL)' || true)
    if [ -n "$display" ]; then
        echo "FAIL: $(basename "$program") loads a display library:"
        echo "$display"
        failed=1
    fi
done

statements=$(grep -rnE 'QSqlQuery|QSqlDatabase|QSqlDriver|sqlite3|PRAGMA|SAVEPOINT|BEGIN IMMEDIATE|NOT INDEXED' \
    --include='*.cpp' --include='*.h' \
    "$root/server" "$root/tools" "$root/seams" "$root/common" | grep -v "^$root/server/store/" || true)
if [ -n "$statements" ]; then
    echo "FAIL: engine-facing code outside server/store:"
    echo "$statements"
    failed=1
fi

[ $failed -eq 0 ] && echo "PASS: $# programs without a display library; engine-facing code only in server/store"
exit $failed
