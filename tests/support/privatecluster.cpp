#include "privatecluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString serverPrograms()
{
    QStringList versions
        = QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return a.toInt() < b.toInt();
    });
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString bin = u"/usr/lib/postgresql/%1/bin"_s.arg(*version);
        if (QFile::exists(bin + u"/pg_ctl"_s))
            return bin;
    }
    return {};
}

// The script's functions, run by bash: what they print, or nothing when they fail.
bool runScript(const QString &commands, QString *output, QString *error)
{
    QProcess bash;
    bash.start(u"bash"_s,
               {u"-c"_s,
                u"source '%1/scripts/pg-test-cluster.sh' && %2"_s.arg(
                    QStringLiteral(HORALINE_SOURCE_DIR), commands)});
    if (!bash.waitForFinished(120000) || bash.exitCode() != 0) {
        *error = QString::fromLocal8Bit(bash.readAllStandardError());
        return false;
    }
    *output = QString::fromLocal8Bit(bash.readAllStandardOutput());
    return true;
}

} // namespace

PrivateCluster::PrivateCluster() = default;

PrivateCluster::~PrivateCluster()
{
    if (mFolder.isEmpty())
        return;
    QString ignored;
    runScript(u"HORALINE_TEST_POSTGRESQL_FOLDER='%1' pg_test_cluster_stop"_s.arg(mFolder),
              &ignored,
              &ignored);
}

bool PrivateCluster::available()
{
    return !serverPrograms().isEmpty();
}

bool PrivateCluster::start()
{
    QString output;
    // Durable, as a real database server is: a crash of it loses no committed punch.
    if (!runScript(u"HORALINE_PG_DURABLE=1 pg_test_cluster_start >/dev/null && printf '%s\\n' "
                   "\"$HORALINE_TEST_POSTGRESQL_FOLDER\" \"$HORALINE_TEST_POSTGRESQL_PORT\" "
                   "\"$HORALINE_TEST_POSTGRESQL_PASSWORD\""_s,
                   &output,
                   &mErrorString))
        return false;
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() != 3) {
        mErrorString = u"the cluster script said: "_s + output;
        return false;
    }
    mFolder = lines[0];
    const QString port = lines[1];
    mPassword = lines[2];
    mAddress = u"postgresql://horaline@127.0.0.1:%1/horaline"_s.arg(port);
    // As the script starts it, for a start after a stop.
    mOptions
        = u"-k %1 -p %2 -c listen_addresses=127.0.0.1 -c max_connections=300"_s.arg(mFolder, port);
    return true;
}

bool PrivateCluster::pgCtl(const QStringList &arguments)
{
    QStringList command{serverPrograms() + u"/pg_ctl"_s, u"-D"_s, mFolder + u"/data"_s};
    command << arguments;
    QString program = command.takeFirst();
    // initdb and the server refuse to run as root: the cluster belongs to "postgres" then.
    if (getuid() == 0) {
        command.prepend(program);
        command.prepend(u"--"_s);
        command.prepend(u"postgres"_s);
        command.prepend(u"-u"_s);
        program = u"runuser"_s;
    }
    QProcess process;
    process.start(program, command);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        mErrorString = QString::fromLocal8Bit(process.readAllStandardError()
                                              + process.readAllStandardOutput());
        return false;
    }
    return true;
}

bool PrivateCluster::restart(const QString &mode)
{
    return pgCtl({u"-m"_s, mode, u"-w"_s, u"-l"_s, mFolder + u"/server.log"_s, u"restart"_s});
}

bool PrivateCluster::stop()
{
    return pgCtl({u"-m"_s, u"fast"_s, u"-w"_s, u"stop"_s});
}

bool PrivateCluster::startAgain()
{
    return pgCtl({u"-w"_s, u"-l"_s, mFolder + u"/server.log"_s, u"-o"_s, mOptions, u"start"_s});
}
