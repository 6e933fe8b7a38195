#!/bin/sh
# The layering that the build alone does not enforce:
#  - the command-line tool and the tests of the store and the rules load no display library;
#  - every engine-facing statement lives in server/store (the terminal program keeps its own
#    small settings file, so client/ is not looked at);
#  - an include names the layer of what it includes: a bare "name.h" is only for a header in
#    the including file's own folder.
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

bare=$(cd "$root" && git ls-files '*.cpp' '*.h' 2>/dev/null | while read -r file; do
    folder=$(dirname "$file")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\.h\)".*/\1/p' "$file" |
        while read -r name; do
            [ -e "$folder/$name" ] || echo "$file: #include \"$name\""
        done
done)
if [ -n "$bare" ]; then
    echo "FAIL: bare include of another folder's header (write its layer: \"store/database.h\"):"
    echo "$bare"
    failed=1
fi

[ $failed -eq 0 ] && echo "PASS: $# programs without a display library; engine-facing code only in server/store; includes name their layer"
exit $failed
