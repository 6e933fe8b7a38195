#include "postgres.h"

#include "postgrespunchpath.h"
#include "schema.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtEndian>

#include <dlfcn.h>
#include <libpq-fe.h>

using namespace Qt::StringLiterals;

namespace Postgres {

namespace {

const QStringList Schemes = {u"postgresql://"_s, u"postgres://"_s};

// Options a site may add to its address; their values go to the driver as they are, so only
// plain words pass.
const QStringList KnownOptions = {u"sslmode"_s,
                                  u"sslrootcert"_s,
                                  u"sslcert"_s,
                                  u"sslkey"_s,
                                  u"connect_timeout"_s,
                                  u"application_name"_s,
                                  u"target_session_attrs"_s};

QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

} // namespace

bool Address::isAddress(const QString &text)
{
    for (const QString &scheme : Schemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<Address> Address::parse(const QString &text, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    QString rest;
    for (const QString &scheme : Schemes) {
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            rest = text.mid(scheme.size());
    }
    if (!isAddress(text))
        return refuse(u"A PostgreSQL address begins with postgresql://"_s);

    Address address;
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        static const QRegularExpression plain(u"^[A-Za-z0-9_./:-]+$"_s);
        const QStringList pairs = rest.mid(question + 1).split(u'&', Qt::SkipEmptyParts);
        rest.truncate(question);
        for (const QString &pair : pairs) {
            const qsizetype equals = pair.indexOf(u'=');
            const QString key = pair.left(equals);
            const QString value = equals < 0 ? QString() : decoded(pair.mid(equals + 1));
            if (key == u"password"_s)
                return refuse(u"The database password belongs in DbPassword, not in the address"_s);
            if (!KnownOptions.contains(key))
                return refuse(
                    u"The address option \"%1\" is not one this program passes on"_s.arg(key));
            if (!plain.match(value).hasMatch())
                return refuse(u"The address option %1 needs a plain value"_s.arg(key));
            address.options << key + u'=' + value;
        }
    }

    const qsizetype at = rest.indexOf(u'@');
    if (at >= 0) {
        const QString user = rest.left(at);
        if (user.contains(u':'))
            return refuse(u"The database password belongs in DbPassword, not in the address"_s);
        address.user = decoded(user);
        rest = rest.mid(at + 1);
    }
    // The database name follows the last "/", so that a socket folder may be written as it is
    // (postgresql://user@/run/postgresql:5432/horaline) as well as percent-encoded.
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0 || slash == rest.size() - 1)
        return refuse(u"The address names no database (postgresql://user@host:port/dbname)"_s);
    address.database = decoded(rest.mid(slash + 1));
    QString host = rest.left(slash);
    const qsizetype colon = host.lastIndexOf(u':');
    // An IPv6 address in brackets holds colons of its own.
    if (colon >= 0 && !host.mid(colon).contains(u']')) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return refuse(u"\"%1\" is not a port number"_s.arg(host.mid(colon + 1)));
        address.port = port;
        host.truncate(colon);
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    address.host = decoded(host);
    if (address.host.isEmpty())
        return refuse(u"The address names no host (postgresql://user@host:port/dbname)"_s);
    if (address.user.isEmpty())
        return refuse(u"The address names no user (postgresql://user@host:port/dbname)"_s);
    return address;
}

QString Address::withoutPassword(const QString &text)
{
    static const QRegularExpression userPassword(u"^([A-Za-z]+://[^:@/?]*):[^@/?]*@"_s);
    static const QRegularExpression passwordOption(u"([?&]password=)[^&]*"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    QString shown = text;
    shown.replace(userPassword, u"\\1:***@"_s);
    shown.replace(passwordOption, u"\\1***"_s);
    return shown;
}

QString Address::text() const
{
    const QString hostText = host.contains(u':') ? u'[' + host + u']' : host;
    QString result
        = u"postgresql://%1@%2:%3/%4"_s.arg(user, hostText, QString::number(port), database);
    if (!options.isEmpty())
        result += u'?' + options.join(u'&');
    return result;
}

void setUp(QSqlDatabase &db, const Address &address, const QString &password)
{
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    db.setPassword(password);
    QStringList options = address.options;
    // An unreachable server is a failed try, not a hang: the server waits on it while it
    // tries again, and terminals wait for their answers meanwhile.
    bool hasTimeout = false;
    for (const QString &option : std::as_const(options))
        hasTimeout = hasTimeout || option.startsWith(u"connect_timeout="_s);
    if (!hasTimeout)
        options << u"connect_timeout=4"_s;
    // A server gone without a word (a cut cable, a crashed host) is noticed within seconds
    // rather than the system's two hours; a socket on this computer ignores these.
    options << u"keepalives=1"_s << u"keepalives_idle=5"_s << u"keepalives_interval=2"_s
            << u"keepalives_count=3"_s << u"tcp_user_timeout=10000"_s;
    db.setConnectOptions(options.join(u';'));
}

void nameSession(QSqlDatabase &db, const QString &site)
{
    if (site.isEmpty())
        return;
    // The driver joins its options with blanks and turns ";" into one: the name goes quoted,
    // as libpq reads a value, and in printable ASCII, all the server keeps of it.
    QString name;
    for (const QChar c : site) {
        const char16_t u = c.unicode();
        if (u == u';')
            name += u',';
        else if (u >= 0x20 && u < 0x7f)
            name += c;
        else
            name += u'?';
    }
    name = name.left(63).replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
    QString options = db.connectOptions();
    if (!options.isEmpty())
        options += u';';
    db.setConnectOptions(options + u"application_name='"_s + name + u'\'');
}

OpenProblem openProblem(const QString &driverText)
{
    // libpq's own texts, and the server's for the two refusals: a client or server speaking
    // another language falls to Other, whose text still says what happened.
    static const QStringList unreachable = {u"Connection refused"_s,
                                            u"could not connect"_s,
                                            u"timeout expired"_s,
                                            u"No such file or directory"_s,
                                            u"is starting up"_s,
                                            u"is shutting down"_s,
                                            u"in recovery mode"_s,
                                            u"not yet accepting connections"_s,
                                            u"closed the connection unexpectedly"_s,
                                            u"could not translate host name"_s,
                                            u"No route to host"_s,
                                            u"Network is unreachable"_s,
                                            u"Connection timed out"_s,
                                            u"Connection reset"_s,
                                            u"too many clients"_s};
    if (driverText.contains(u"password authentication failed"_s)
        || driverText.contains(u"no password supplied"_s))
        return OpenProblem::WrongPassword;
    static const QRegularExpression missingDatabase(u"database \".*\" does not exist"_s);
    if (missingDatabase.match(driverText).hasMatch())
        return OpenProblem::NoSuchDatabase;
    for (const QString &sign : unreachable) {
        if (driverText.contains(sign, Qt::CaseInsensitive))
            return OpenProblem::Unreachable;
    }
    return OpenProblem::Other;
}

QString sessionSettings()
{
    // A transaction of this program never waits between its statements: one left idle is a
    // site that died or lost its network, and its locks go after a few seconds. A lock held
    // longer than lock_timeout is a failure, not a wait without end; idle sessions end first,
    // so another site's batch normally gets the lock. No statement runs for longer than a
    // minute (the largest payroll reads take seconds). The server probes a silent site as the
    // site probes the server.
    return u"SELECT set_config('client_min_messages', 'warning', false), "
           "set_config('idle_in_transaction_session_timeout', '4s', false), "
           "set_config('lock_timeout', '5s', false), "
           "set_config('statement_timeout', '60s', false), "
           "set_config('tcp_keepalives_idle', '5', false), "
           "set_config('tcp_keepalives_interval', '2', false), "
           "set_config('tcp_keepalives_count', '3', false), "
           "set_config('tcp_user_timeout', '10000', false)"_s;
}

bool connect(const QString &name, const Address &address, const QString &password, QString *reason)
{
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        *reason = u"The PostgreSQL driver of Qt is not installed (Debian package "
                  "libqt6sql6-psql)"_s;
        return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        setUp(db, address, password);
        ok = db.open();
        // The server's notes ("... already exists, skipping") are no news to the user, and
        // libpq would print them to standard error.
        if (ok)
            QSqlQuery(db).exec(u"SET client_min_messages = warning"_s);
        if (!ok) {
            // The driver's text names the server's reason; it never holds the password.
            *reason = u"Cannot connect to %1: %2"_s.arg(address.text(),
                                                        db.lastError().databaseText().trimmed());
        }
        if (!ok)
            db.close();
    }
    if (!ok)
        QSqlDatabase::removeDatabase(name);
    return ok;
}

namespace {

PGconn *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the type by its struct (pg_conn*), Qt 5 by its typedef.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0
            && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// libpq is looked up in the process, where Qt's PostgreSQL driver has loaded it by the time a
// connection exists. Linked into the programs, it and the dozen libraries it needs would load at
// every start, slowing the start of every server that never uses PostgreSQL.
void *libpqSymbol(const char *name)
{
    static void *const library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    void *symbol = library ? dlsym(library, name) : nullptr;
    if (!symbol)
        qWarning("PostgreSQL: libpq's %s is not to be had: %s", name, dlerror());
    return symbol;
}

using TransactionStatusFunction = PGTransactionStatusType (*)(const PGconn *);
using StatusFunction = ConnStatusType (*)(const PGconn *);
using SocketFunction = int (*)(const PGconn *);
using ConsumeInputFunction = int (*)(PGconn *);

TransactionStatusFunction transactionStatusFunction()
{
    static const auto function
        = reinterpret_cast<TransactionStatusFunction>(libpqSymbol("PQtransactionStatus"));
    return function;
}

// The connection's transaction state, or PQTRANS_UNKNOWN when it cannot be told.
PGTransactionStatusType transactionStatus(const QSqlDatabase &db)
{
    PGconn *connection = handleOf(db);
    const TransactionStatusFunction status = connection ? transactionStatusFunction() : nullptr;
    return status ? status(connection) : PQTRANS_UNKNOWN;
}

} // namespace

bool connectionLost(const QSqlDatabase &db)
{
    static const auto status = reinterpret_cast<StatusFunction>(libpqSymbol("PQstatus"));
    PGconn *connection = handleOf(db);
    return connection && status && status(connection) == CONNECTION_BAD;
}

int socketOf(const QSqlDatabase &db)
{
    static const auto socket = reinterpret_cast<SocketFunction>(libpqSymbol("PQsocket"));
    PGconn *connection = handleOf(db);
    return connection && socket ? socket(connection) : -1;
}

bool stillConnected(const QSqlDatabase &db)
{
    static const auto consume
        = reinterpret_cast<ConsumeInputFunction>(libpqSymbol("PQconsumeInput"));
    PGconn *connection = handleOf(db);
    if (!connection || !consume)
        return !connectionLost(db);
    // Only buffers what came: a statement under way reads it as its own later.
    consume(connection);
    return !connectionLost(db);
}

bool transactionFailed(const QSqlDatabase &db)
{
    return transactionStatus(db) == PQTRANS_INERROR;
}

bool inTransaction(const QSqlDatabase &db)
{
    PGTransactionStatusType status = transactionStatus(db);
    if (status == PQTRANS_ACTIVE) {
        // A query read a row at a time is still under way and hides the answer; the driver
        // ends it before the next statement, as whatever comes next would.
        QSqlQuery(db).exec(u"SELECT 1"_s);
        status = transactionStatus(db);
    }
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

namespace {

QString columnSql(const Schema::Column &column)
{
    const QString name = column.name.toLower();
    switch (column.kind) {
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        return name + u" text COLLATE horaline_nocase"_s;
    case Schema::Kind::Date:
        // ISO text, as on SQLite, so that a day reads back as the same text on both engines;
        // only a real calendar day gets in, so text order is date order.
        return u"%1 text COLLATE \"C\" CONSTRAINT %2_%1_is_a_day CHECK (%1 IS NULL OR "
               "(%1 ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' AND to_char(%1::date, 'YYYY-MM-DD') = %1))"_s
                   .arg(name, u"%TABLE%"_s);
    case Schema::Kind::Number:
        // Not "real": that keeps about six digits.
        return name + u" double precision"_s;
    case Schema::Kind::Integer:
        return name + u" integer"_s;
    }
    return name;
}

} // namespace

QStringList schemaStatements()
{
    // Text compares without regard to letter case, for every script (as on SQLite): an ICU
    // collation at the secondary level, which ignores case but not accents.
    QStringList statements{u"CREATE COLLATION IF NOT EXISTS horaline_nocase (provider = icu, "
                           "locale = 'und-u-ks-level2', deterministic = false)"_s};
    for (const Schema::Table &table : Schema::tables()) {
        const QString name = table.name.toLower();
        // Keys are handed out once and never again, as on SQLite; a copied database keeps its
        // keys (OVERRIDING SYSTEM VALUE), so the program itself never chooses one.
        QStringList columns{u"row_key bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY"_s};
        for (const Schema::Column &column : table.columns)
            columns << columnSql(column).replace(u"%TABLE%"_s, name);
        statements << u"CREATE TABLE "_s + name + u" ("_s + columns.join(u", "_s) + u')';
    }
    statements << u"CREATE INDEX employee_emp_id ON employee (emp_id)"_s
               << u"CREATE INDEX timesheet_emp_id_rsdate ON timesheet (emp_id, rsdate)"_s;
    for (const LogPart &part : logParts()) {
        if (part.kind != u"column"_s)
            statements << part.statements;
    }
    return statements;
}

namespace {

// Each site appends to a chain of its own, so that one site's open transaction never holds
// another's changes: the chain's head is read and the row hashed here, in one statement, under
// a lock of that chain alone. A row of a chain is hashed as a row of the single chain is
// (ChangeLog::hashInput), with its place in its chain as the number; seq only orders rows
// across sites. Rows made before chains (chain NULL) stay the first chain, by seq.
QStringList chainStatements()
{
    const QString field
        = u"CREATE OR REPLACE FUNCTION horaline_log_field(v text) RETURNS bytea LANGUAGE sql "
          "IMMUTABLE AS $$ SELECT CASE WHEN v IS NULL THEN decode('ffffffff', 'hex') ELSE "
          "int4send(octet_length(convert_to(v, 'UTF8'))) || convert_to(v, 'UTF8') END $$"_s;
    // Closing the pay period waits for every change under way at any site and holds off the
    // rest until it commits, so that no time record of a day it closes slips in after it; every
    // other change shares that lock with the others.
    const QString append
        = u"CREATE OR REPLACE FUNCTION horaline_log_append(p_chain text, p_changed_at text, "
          "p_changed_by text, p_action text, p_table text, p_row_key bigint, p_emp_id text, "
          "p_old text, p_new text) RETURNS bigint LANGUAGE plpgsql AS $$ "
          "DECLARE last_pos bigint; last_hash text; pos bigint; s bigint; "
          "BEGIN "
          "IF p_table = 'closed_period' THEN PERFORM pg_advisory_xact_lock(%1, 0); "
          "ELSE PERFORM pg_advisory_xact_lock_shared(%1, 0); END IF; "
          "PERFORM pg_advisory_xact_lock(%2, hashtext(p_chain)); "
          "SELECT chain_seq, hash INTO last_pos, last_hash FROM change_log WHERE chain = p_chain "
          "ORDER BY chain_seq DESC LIMIT 1; "
          "pos := coalesce(last_pos, 0) + 1; "
          "s := nextval('change_log_seq'); "
          "INSERT INTO change_log (seq, chain, chain_seq, changed_at, changed_by, action, "
          "table_name, row_key, emp_id, old_values, new_values, hash) VALUES (s, p_chain, pos, "
          "p_changed_at, p_changed_by, p_action, p_table, p_row_key, p_emp_id, p_old, p_new, "
          "encode(sha256(coalesce(decode(last_hash, 'hex'), decode(repeat('00', 32), 'hex')) "
          "|| horaline_log_field(pos::text) || horaline_log_field(p_changed_at) "
          "|| horaline_log_field(p_changed_by) || horaline_log_field(p_action) "
          "|| horaline_log_field(p_table) || horaline_log_field(p_row_key::text) "
          "|| horaline_log_field(p_emp_id) || horaline_log_field(p_old) "
          "|| horaline_log_field(p_new)), 'hex')); "
          "RETURN s; END $$"_s.arg(LogLockClass)
              .arg(ChainLockClass);
    return {u"CREATE SEQUENCE IF NOT EXISTS change_log_seq"_s,
            continueLogSequence(),
            u"ALTER TABLE change_log ADD COLUMN IF NOT EXISTS chain text COLLATE \"C\", "
            "ADD COLUMN IF NOT EXISTS chain_seq bigint"_s,
            u"CREATE UNIQUE INDEX change_log_chain ON change_log (chain, chain_seq)"_s,
            field,
            append};
}

} // namespace

QString continueLogSequence()
{
    return u"SELECT setval('change_log_seq', coalesce((SELECT max(seq) FROM change_log), 0) + 1, "
           "false)"_s;
}

QList<LogPart> logParts()
{
    const QString appendOnly = QLatin1String(Schema::Log::AppendOnlyMarker);
    const QString closed = QLatin1String(Schema::Log::ClosedPeriodMarker);
    // The log compares exactly ("C"): another letter case is another employee there.
    const QString appendOnlyFunction
        = u"CREATE OR REPLACE FUNCTION horaline_change_log_append_only() RETURNS trigger "
          "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%1'; END $$"_s.arg(appendOnly);
    // One function for the three writes: a day at or before the last closed one, before or
    // after the change, is refused. The day goes into the text, since the transaction that
    // gets it can read nothing more.
    const QString closedFunction
        = u"CREATE OR REPLACE FUNCTION horaline_timesheet_closed() RETURNS trigger "
          "LANGUAGE plpgsql AS $$ DECLARE closed text; BEGIN "
          "SELECT closed_through INTO closed FROM closed_period WHERE id = 1; "
          "IF closed IS NOT NULL AND ((TG_OP <> 'INSERT' AND OLD.rsdate <= closed) "
          "OR (TG_OP <> 'DELETE' AND NEW.rsdate <= closed)) THEN "
          "RAISE EXCEPTION '%1 through %', closed; END IF; "
          "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$"_s.arg(closed);
    // The closed period changes only with the log row that records it, appended first in the
    // same transaction; it is never deleted nor emptied.
    const QString periodFunction
        = u"CREATE OR REPLACE FUNCTION horaline_closed_period_logged() RETURNS trigger "
          "LANGUAGE plpgsql AS $$ BEGIN "
          "IF TG_OP = 'UPDATE' AND NEW.id = OLD.id AND EXISTS (SELECT 1 FROM change_log WHERE "
          "seq = (SELECT max(seq) FROM change_log) AND table_name = 'closed_period' AND "
          "(new_values::json ->> 'closed_through') IS NOT DISTINCT FROM NEW.closed_through) "
          "THEN RETURN NEW; END IF; "
          "RAISE EXCEPTION 'horaline: the closed pay period changes only by closing or "
          "reopening it'; END $$"_s;
    auto timesheetTrigger = [&](const QString &operation) {
        return LogPart{
            u"trigger"_s,
            u"timesheet_closed_"_s + operation.toLower(),
            {closedFunction,
             u"CREATE TRIGGER timesheet_closed_%1 BEFORE %2 ON timesheet FOR EACH ROW "
             "EXECUTE FUNCTION horaline_timesheet_closed()"_s.arg(operation.toLower(), operation)}};
    };
    QList<LogPart> parts{
        {u"table"_s,
         u"change_log"_s,
         {u"CREATE TABLE change_log ("
          "seq bigint PRIMARY KEY, "
          "changed_at text COLLATE \"C\" NOT NULL, "
          "changed_by text COLLATE \"C\" NOT NULL, "
          "action text COLLATE \"C\" NOT NULL, "
          "table_name text COLLATE \"C\" NOT NULL, "
          "row_key bigint, "
          "emp_id text COLLATE \"C\", "
          "old_values text COLLATE \"C\" NOT NULL, "
          "new_values text COLLATE \"C\" NOT NULL, "
          "hash text COLLATE \"C\" NOT NULL)"_s,
          u"CREATE INDEX change_log_emp_id ON change_log (emp_id)"_s}},
        // The rows of changes made by hand, by what they changed.
        {u"index"_s, u"change_log_hand"_s, Schema::Log::handIndexStatements(), true},
        {u"index"_s, u"change_log_chain"_s, chainStatements()},
        {u"table"_s,
         u"closed_period"_s,
         {u"CREATE TABLE closed_period ("
          "id integer PRIMARY KEY CHECK (id = 1), "
          "closed_through text COLLATE \"C\" CHECK (closed_through IS NULL OR "
          "(closed_through ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' AND "
          "to_char(closed_through::date, 'YYYY-MM-DD') = closed_through)))"_s,
          u"INSERT INTO closed_period (id, closed_through) VALUES (1, NULL)"_s}},
        // Punches delivered from terminals' journals, so that none is stored twice.
        {u"table"_s,
         u"delivered_punch"_s,
         {u"CREATE TABLE delivered_punch ("
          "punch_id text COLLATE \"C\" PRIMARY KEY, "
          "terminal_id text COLLATE \"C\" NOT NULL, "
          "seq bigint NOT NULL, "
          "emp_id text COLLATE \"C\" NOT NULL, "
          "terminal_time text COLLATE \"C\" NOT NULL, "
          "offset_ms bigint NOT NULL, "
          "arrived_at text COLLATE \"C\" NOT NULL, "
          "outcome text COLLATE \"C\" NOT NULL, "
          "reply_name text COLLATE \"C\" NOT NULL, "
          "reply_time text COLLATE \"C\" NOT NULL, "
          "reason text COLLATE \"C\" NOT NULL, "
          "UNIQUE (terminal_id, seq))"_s},
         true},
        // The terminals with a journal heard from, by any site, and when last.
        // What arrived today, for the list of terminals.
        {u"index"_s,
         u"delivered_punch_arrived"_s,
         {u"CREATE INDEX delivered_punch_arrived ON delivered_punch (arrived_at)"_s},
         true},
        {u"table"_s,
         u"journal_terminal"_s,
         {u"CREATE TABLE journal_terminal ("
          "terminal_id text COLLATE \"C\" PRIMARY KEY, "
          "name text COLLATE \"C\" NOT NULL, "
          "site text COLLATE \"C\" NOT NULL, "
          "last_contact text COLLATE \"C\" NOT NULL)"_s},
         true},
        {u"trigger"_s,
         u"change_log_no_update"_s,
         {appendOnlyFunction,
          u"CREATE TRIGGER change_log_no_update BEFORE UPDATE ON change_log FOR EACH ROW "
          "EXECUTE FUNCTION horaline_change_log_append_only()"_s},
         true},
        // TRUNCATE passes by row triggers: it has its own.
        {u"trigger"_s,
         u"change_log_no_delete"_s,
         {appendOnlyFunction,
          u"CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log FOR EACH ROW "
          "EXECUTE FUNCTION horaline_change_log_append_only()"_s,
          u"CREATE TRIGGER change_log_no_truncate BEFORE TRUNCATE ON change_log FOR EACH "
          "STATEMENT EXECUTE FUNCTION horaline_change_log_append_only()"_s},
         true},
        {u"trigger"_s,
         u"closed_period_logged"_s,
         {periodFunction,
          u"CREATE TRIGGER closed_period_logged BEFORE UPDATE OR DELETE ON closed_period FOR "
          "EACH ROW EXECUTE FUNCTION horaline_closed_period_logged()"_s},
         true},
        {u"trigger"_s,
         u"closed_period_no_truncate"_s,
         {periodFunction,
          u"CREATE TRIGGER closed_period_no_truncate BEFORE TRUNCATE ON closed_period FOR EACH "
          "STATEMENT EXECUTE FUNCTION horaline_closed_period_logged()"_s},
         true},
        timesheetTrigger(u"INSERT"_s),
        timesheetTrigger(u"UPDATE"_s),
        timesheetTrigger(u"DELETE"_s),
        // The pay rules: every database starts on "part" from its first day, workweeks from
        // Monday.
        {u"table"_s,
         u"pay_rule_set"_s,
         {u"CREATE TABLE pay_rule_set ("
          "id bigint PRIMARY KEY, "
          "name text COLLATE \"C\" NOT NULL, "
          "effective text COLLATE \"C\" CHECK (effective IS NULL OR (effective ~ "
          "'^[0-9]{4}-[0-9]{2}-[0-9]{2}$' "
          "AND to_char(effective::date, 'YYYY-MM-DD') = effective)), "
          "keys text COLLATE \"C\" NOT NULL)"_s}},
        {u"table"_s,
         u"pay_rule_choice"_s,
         {u"CREATE TABLE pay_rule_choice ("
          "id bigint PRIMARY KEY, "
          "emp_id text COLLATE \"C\", "
          "effective text COLLATE \"C\" CHECK (effective IS NULL OR (effective ~ "
          "'^[0-9]{4}-[0-9]{2}-[0-9]{2}$' "
          "AND to_char(effective::date, 'YYYY-MM-DD') = effective)), "
          "rule_set text COLLATE \"C\", "
          "CHECK (emp_id IS NOT NULL OR rule_set IS NOT NULL))"_s,
          u"INSERT INTO pay_rule_choice (id, emp_id, effective, rule_set) "
          "VALUES (1, NULL, NULL, 'part')"_s}},
        {u"table"_s,
         u"pay_week"_s,
         {u"CREATE TABLE pay_week ("
          "id integer PRIMARY KEY CHECK (id = 1), "
          "week_start integer NOT NULL CHECK (week_start BETWEEN 1 AND 7))"_s,
          u"INSERT INTO pay_week (id, week_start) VALUES (1, 1)"_s}},
    };
    parts << PostgresPunchPath::parts();
    // Columns newer than the database: made with their tables, added to older ones.
    for (const Schema::Table &table : Schema::tables()) {
        const QString name = table.name.toLower();
        for (const Schema::Column &column : table.columns) {
            if (column.added)
                parts.append({u"column"_s,
                              name + u'.' + column.name.toLower(),
                              {u"ALTER TABLE "_s + name + u" ADD COLUMN "_s
                               + columnSql(column).replace(u"%TABLE%"_s, name)}});
        }
    }
    return parts;
}

bool missingLogParts(QSqlDatabase &connection, QList<LogPart> *missing, QString *errorString)
{
    QSqlQuery query(connection);
    if (!query.exec(
            u"SELECT 'table', table_name FROM information_schema.tables WHERE "
            "table_schema = current_schema() UNION ALL SELECT 'trigger', t.tgname FROM "
            "pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid WHERE NOT t.tgisinternal "
            "AND c.relnamespace = current_schema()::regnamespace UNION ALL SELECT "
            "'index', indexname FROM pg_indexes WHERE schemaname = current_schema() UNION ALL "
            "SELECT 'column', table_name || '.' || column_name FROM "
            "information_schema.columns WHERE table_schema = current_schema() UNION ALL SELECT "
            "'function', proname FROM pg_proc WHERE pronamespace = current_schema()::regnamespace"_s)) {
        if (errorString)
            *errorString = query.lastError().text();
        return false;
    }
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString() + u' ' + query.value(1).toString().toLower());
    for (const LogPart &part : logParts()) {
        if (!present.contains(part.kind + u' ' + part.name))
            *missing << part;
    }
    return true;
}

int employeeLockKey(const QString &empId)
{
    const QByteArray digest = QCryptographicHash::hash(empId.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<qint32>(digest.constData());
}

} // namespace Postgres
