#include "admintool.h"

#include "database.h"
#include "password.h"
#include "settings.h"

#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

const char HelpText[] = R"(Usage: horaline-admin COMMAND [--database PATH]

Sets up and looks after the Horaline server's database.

Commands:
  init        Creates a new database with its tables and the administrator
              password. The password is asked twice on the terminal, or read
              as one line from standard input when that is not a terminal.
              An existing file is never touched.
  where       Prints the path of the database file.
  --help      Shows this text.

Options:
  --database PATH   The database file. Without it, the file named by the
                    server's settings (horaline.ini beside the programs;
                    punched.mdb by default).

Exit status: 0 when done; otherwise 1 with a one-line reason on standard error.
)";

int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << reason << Qt::endl;
    return 1;
}

// Takes "--database PATH" out of the arguments; false with a reason when it is malformed.
bool takeDatabase(QStringList &arguments, QString *path, QString *reason)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--database"_s) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                *reason = u"--database needs a file path"_s;
                return false;
            }
            *path = arguments[i + 1];
            arguments.remove(i, 2);
            return true;
        }
        if (arguments[i].startsWith(u"--database="_s)) {
            *path = arguments[i].mid(11);
            arguments.remove(i);
            return true;
        }
    }
    return true;
}

std::optional<QString> readNewPassword(AdminToolIo &io, QString *reason)
{
    if (io.readSecret) {
        const auto first = io.readSecret(u"New administrator password: "_s);
        const auto second = first ? io.readSecret(u"The same password again: "_s) : std::nullopt;
        if (!first || !second) {
            *reason = u"no password was given"_s;
            return std::nullopt;
        }
        if (*first != *second) {
            *reason = u"the two passwords differ"_s;
            return std::nullopt;
        }
        return first;
    }
    const auto line = io.readLine ? io.readLine() : std::nullopt;
    if (!line) {
        *reason = u"no password on standard input"_s;
        return std::nullopt;
    }
    return line;
}

int init(const QString &path, AdminToolIo &io)
{
    if (QFileInfo::exists(path))
        return failure(io, u"%1 already exists; it was left as it is"_s.arg(path));
    QString reason;
    const auto password = readNewPassword(io, &reason);
    if (!password)
        return failure(io, reason);
    if (password->isEmpty())
        return failure(io, u"the administrator password must not be empty"_s);
    const QString hash = MakeAdminPasswordHash(*password);
    if (hash.isEmpty())
        return failure(io, u"the password could not be hashed (out of memory?)"_s);
    if (!Database::create(path, hash, &reason))
        return failure(io, reason);
    io.out << "Created " << path << Qt::endl;
    return 0;
}

} // namespace

int runAdminTool(const QStringList &argumentList, AdminToolIo &io)
{
    QStringList arguments = argumentList;
    if (arguments.isEmpty())
        return failure(io, u"no command given; see horaline-admin --help"_s);
    if (arguments.contains(u"--help"_s) || arguments.contains(u"-h"_s)) {
        io.out << QString::fromUtf8(HelpText);
        io.out.flush();
        return 0;
    }
    QString databasePath;
    QString reason;
    if (!takeDatabase(arguments, &databasePath, &reason))
        return failure(io, reason);
    if (databasePath.isEmpty())
        databasePath = Settings::load(io.programFolder).databasePath;

    const QString command = arguments.takeFirst();
    if (command == u"init"_s) {
        if (!arguments.isEmpty())
            return failure(io, u"init takes no argument \"%1\""_s.arg(arguments.first()));
        return init(databasePath, io);
    }
    if (command == u"where"_s) {
        io.out << databasePath << Qt::endl;
        return 0;
    }
    return failure(io, u"unknown command \"%1\"; see horaline-admin --help"_s.arg(command));
}
