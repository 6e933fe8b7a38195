#include "sqlitelink.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

enum class Link { Unknown, Same, Different };

std::atomic<Link> linkState{Link::Unknown};
std::mutex checking;
bool pretending = false; // under `checking`

// "3.40.1" as sqlite3_libversion_number() gives it (3040001); -1 when it is no version.
int versionNumber(const QString &version)
{
    const QStringList parts = version.split(u'.');
    if (parts.size() < 3)
        return -1;
    int number = 0;
    for (qsizetype i = 0; i < 3; ++i) {
        bool ok = false;
        const int part = parts[i].toInt(&ok);
        if (!ok || part < 0 || part > 999)
            return -1;
        number = number * 1000 + part;
    }
    return number;
}

// The loaded object (library or program) that holds `address`; nullptr when none does.
const void *objectOf(const void *address)
{
    Dl_info info{};
    return address && dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// How the driver's SQLite differs from the one linked here; empty when it is the same.
QString difference(const QSqlDatabase &connection)
{
    QSqlQuery query(connection);
    if (!query.exec(u"SELECT sqlite_version()"_s) || !query.next())
        return u"the driver's SQLite version cannot be read (%1)"_s.arg(query.lastError().text());
    const QString theirs = query.value(0).toString();
    query.finish();
    if (versionNumber(theirs) != sqlite3_libversion_number()) {
        return u"the driver runs SQLite %1 and this program links %2"_s.arg(
            theirs, QString::fromLatin1(sqlite3_libversion()));
    }
    // The same version may still be another copy (one built into the driver). The driver's
    // meta-object lives in the driver's own library; SQLite's functions are looked up from there
    // as the driver finds them, among that library and the ones it loaded.
    const QSqlDriver *driver = connection.driver();
    Dl_info driverInfo{};
    if (!driver || !dladdr(driver->metaObject(), &driverInfo) || !driverInfo.dli_fname)
        return u"the driver's library cannot be found"_s;
    void *driverLibrary = dlopen(driverInfo.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    const void *theirFunction
        = driverLibrary ? dlsym(driverLibrary, "sqlite3_libversion_number") : nullptr;
    const void *theirObject = objectOf(theirFunction);
    if (driverLibrary)
        dlclose(driverLibrary);
    const void *ourObject = objectOf(reinterpret_cast<const void *>(&sqlite3_libversion_number));
    if (!theirObject || theirObject != ourObject) {
        return u"the driver (%1) runs a copy of SQLite %2 of its own"_s.arg(
            QString::fromLocal8Bit(driverInfo.dli_fname), theirs);
    }
    return QString();
}

// Whether the connection's driver runs the SQLite linked here, checked once.
bool sameLibrary(const QSqlDatabase &connection)
{
    const Link known = linkState.load(std::memory_order_acquire);
    if (known != Link::Unknown)
        return known == Link::Same;
    std::lock_guard lock(checking);
    if (linkState.load(std::memory_order_relaxed) == Link::Unknown) {
        const QString differs
            = pretending ? u"made to differ for a test"_s : difference(connection);
        if (!differs.isEmpty()) {
            qWarning("SQLite: %s; the store reads and writes through Qt SQL only, without its "
                     "own faster statements, and compares text without letter case in A to Z "
                     "only",
                     qPrintable(differs));
        }
        linkState.store(differs.isEmpty() ? Link::Same : Link::Different,
                        std::memory_order_release);
    }
    return linkState.load(std::memory_order_relaxed) == Link::Same;
}

} // namespace

namespace SqliteLink {

sqlite3 *handle(const QSqlDatabase &connection)
{
    const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    // A closed connection has no driver to check yet.
    return db && connection.isOpen() && sameLibrary(connection) ? db : nullptr;
}

bool mismatched()
{
    return linkState.load(std::memory_order_acquire) == Link::Different;
}

void pretendMismatch(bool pretend)
{
    std::lock_guard lock(checking);
    pretending = pretend;
    linkState.store(Link::Unknown, std::memory_order_release);
}

} // namespace SqliteLink
