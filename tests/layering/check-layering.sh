#!/bin/sh
# The layering that the build alone does not enforce:
#  - the command-line tool, the server without windows and the windowless tests load no display
#    library;
#  - engine-facing code lives in server/store; the terminal program's own small settings file is
#    reached only through client/clientsettings.*;
#  - the text of an SQL statement, in any string literal, is written only there as well: a window
#    or a rule that carries query text bypasses the store as surely as one calling the engine;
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

# Where statements may be written: the store, and the terminal's settings file.
# The terminal's own files: its settings and its journal of punches.
allowed="^$root/(server/store/|client/client(settings|journal)\.(h|cpp)(:|\$))"

statements=$(grep -rnE 'QSql[A-Z]|sqlite3|PRAGMA|SAVEPOINT|BEGIN IMMEDIATE|NOT INDEXED' \
    --include='*.cpp' --include='*.h' \
    "$root/server" "$root/tools" "$root/seams" "$root/common" "$root/client" |
    grep -vE "$allowed" || true)
if [ -n "$statements" ]; then
    echo "FAIL: engine-facing code outside server/store and client/clientsettings:"
    echo "$statements"
    failed=1
fi

# Every string literal, with the literals the compiler joins ("SELECT a " "FROM t") read as one,
# comments left out, is matched against the shapes of SQL statements. The shapes ask for the
# syntax around the keyword, so that texts such as "Select the period ... from the 'From' box",
# "Update", "Password Update Successful" or "Are You Sure to Delete This Time Record" pass; a
# FROM followed by an English determiner is taken for English. Prints FILE:LINE: TEXT for each
# statement in the files named on its input.
findQueries='
    # A table or column: a name, or a %1 filled in later; never an English determiner.
    my $name = qr/(?!(?:the|a|an|this|that|these|those|your|my|its|their|our|his|her|each|every|all|any|some|one|it|them)\s)(?:%\d|[a-z_"])[\w."%]*/i;
    my $statement = qr/
          \bselect\s+(?:distinct\s+)?(?:\*|[\w.]+\(|(?:$name|\d|\x27).*?\bfrom\s+$name)
        | \binsert\s+(?:or\s+\w+\s+)?into\s+$name\s*(?:\(|\b(?:values|select|default)\b)
        | \bupdate\s+(?:or\s+\w+\s+)?$name\s+set\s+(?:$name\s*=|%\d)
        | \bdelete\s+from\s+$name
        | \b(?:create|drop|alter)\s+(?:or\s+replace\s+|temp(?:orary)?\s+|unique\s+)?(?:table|index|view|trigger|function|collation)\s+(?:if\s+(?:not\s+)?exists\s+)?$name
    /xis;
    while (my $file = <STDIN>) {
        chomp $file;
        open(my $in, "<", $file) or do { print "$file: cannot read\n"; next };
        local $/;
        my $text = <$in>;
        close $in;
        my ($line, $literal, $start) = (1, undef, 0);
        my $report = sub {
            if (defined $literal && $literal =~ $statement) {
                $literal =~ s/\s+/ /g;
                print "$file:$start: $literal\n";
            }
            $literal = undef;
        };
        while ($text =~ m{\G(?:
                  (//[^\n]*|/\*.*?\*/|\s+)
                | (?:u8|[uUL])?R"([^(\s]*)\((.*?)\)\2"(?:_\w+)?
                | (?:u8|[uUL])?"((?:\\.|[^"\\\n])*)"(?:_\w+)?
                | \x27(?:\\.|[^\x27\\\n])*\x27
                | [\w.]+
                | .
            )}gsx) {
            my $token = $&;
            if (defined $3 || defined $4) {
                my $body = defined $3 ? $3 : $4;
                if (defined $literal) {
                    $literal .= $body;
                } else {
                    ($literal, $start) = ($body, $line);
                }
            } elsif (!defined $1) {
                # Only blanks and comments lie between literals the compiler joins.
                $report->();
            }
            $line += ($token =~ tr/\n//);
        }
        $report->();
    }'

queries=$(find "$root/server" "$root/tools" "$root/seams" "$root/common" "$root/client" \
    \( -name '*.cpp' -o -name '*.h' \) -print | sort | grep -vE "$allowed" |
    perl -e "$findQueries") || {
    echo "FAIL: cannot look for SQL text (perl)"
    failed=1
}
if [ -n "$queries" ]; then
    echo "FAIL: SQL statement text outside server/store and client/clientsettings:"
    echo "$queries"
    failed=1
fi

# The shapes themselves, on texts of this program's windows and on statements in each form a
# literal takes: exactly the lines marked "query" are to be found.
samples=$(mktemp -d) || exit 1
trap 'rm -rf "$samples"' EXIT
cat >"$samples/texts.cpp" <<'EOF'
const auto a = u"Select the period date range by start date and end date from the 'From' "
               "and 'To'  dropdowns"_s;
const auto b = QStringLiteral("Select an employee");
const auto c = u"Select one from the list where it is shown"_s;
const auto d = {u"Update"_s, u"Update Failed"_s, u"Password Update Successful"_s};
const auto e = u"There Is No Employee Record to Update"_s;
const auto f = {u"Delete"_s, u"Delete this Record"_s, u"Delete Failed"_s};
const auto g = u"Are You Sure to Delete This Time Record"_s + u"Add/Edit/Delete Timesheet"_s;
const auto h = u"Delete from the list"_s;
const char *i = "Refused a connection from %s: not in TerminalNetworks";
const auto j = u"Cannot create the backup folder %1"_s;
const auto k = u"Insert into the box the ID of the employee"_s;
// SELECT ip FROM server is what the settings file is asked.
/* DELETE FROM timesheet WHERE row_key = ? */
const auto l = u"Select"_s + u" ip FROM server"_s;
const auto q1 = u"SELECT rowid, ip FROM server LIMIT 1"_s; // query
const auto q2 = QStringLiteral("select count(*) from employee"); // query
const char *q3 = "SELECT emp_id, name " // query
                 "FROM employee WHERE emp_id = ?";
const auto q4 = u"INSERT INTO timesheet (emp_id, day) VALUES (?, ?)"_s; // query
const auto q5 = u"UPDATE employee SET name = ? WHERE emp_id = ?"_s; // query
const auto q6 = QLatin1String("delete from timesheet where row_key = ?"); // query
const auto q7 = u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(a, b, c); // query
const auto q8 = uR"(SELECT a.day, a.time_in // query
                    FROM timesheet a)"_s;
const auto q9 = u"CREATE TABLE server (ip TEXT)"_s; // query
const auto q10 = u"Select"_s + u"SELECT * FROM employee"_s; // query
EOF
expected=$(grep -n '// query' "$samples/texts.cpp" | cut -d: -f1)
found=$(echo "$samples/texts.cpp" | perl -e "$findQueries" | cut -d: -f2)
if [ "$found" != "$expected" ]; then
    echo "FAIL: the SQL shapes find lines $(echo $found) of the samples; lines $(echo $expected) hold the statements"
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

[ $failed -eq 0 ] && echo "PASS: $# programs without a display library; engine-facing code and SQL text only in server/store and client/clientsettings; includes name their layer"
exit $failed
