#include "terminaltable.h"

#include "database.h"
#include "engine.h"
#include "recordset.h"
#include "statement.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

bool replaceTerminals(Database &db, const QStringList &addresses, QString *errorString)
{
    Transaction transaction(db);
    Recordset terminals(db);
    bool ok = transaction.isActive() && terminals.openTable(u"Terminal"_s);
    QString reason
        = ok ? QString()
             : (transaction.isActive() ? terminals.errorString() : transaction.errorString());
    if (ok && terminals.count() > 0) {
        terminals.moveFirst();
        while (ok && !terminals.eof()) {
            ok = terminals.remove();
            terminals.moveNext();
        }
        if (!ok)
            reason = terminals.errorString();
    }
    for (const QString &address : addresses) {
        if (!ok)
            break;
        terminals.addNew();
        terminals.setValue(u"ip"_s, address);
        ok = terminals.store();
        if (!ok)
            reason = terminals.errorString();
    }
    if (ok && !transaction.commit()) {
        ok = false;
        reason = transaction.errorString();
    }
    if (!ok) {
        transaction.rollback();
        if (errorString)
            *errorString = reason;
    }
    return ok;
}

namespace JournalTerminals {

namespace {

// A text the engine can store: PostgreSQL's text holds no NUL, which a terminal's name may.
QString storable(const Database &db, const QString &text)
{
    // NOT NULL columns: a text never set is stored empty.
    if (text.isNull())
        return u""_s;
    if (db.engine().textHoldsNul() || !text.contains(QChar(0)))
        return text;
    QString copy = text;
    copy.replace(QChar(0), QChar(0xfffd));
    return copy;
}

} // namespace

bool noteContact(Database &db, const Contact &contact, QString *errorString)
{
    return Statement::execute(
        db,
        u"INSERT INTO journal_terminal (terminal_id, name, site, last_contact) VALUES (?, ?, ?, "
        "?) ON CONFLICT (terminal_id) DO UPDATE SET name = excluded.name, site = excluded.site, "
        "last_contact = excluded.last_contact"_s,
        {contact.terminalId,
         storable(db, contact.name),
         storable(db, contact.site),
         contact.lastContact.toUTC().toString(Qt::ISODateWithMs)},
        errorString);
}

bool all(Database &db, std::vector<Contact> *contacts, QString *errorString)
{
    contacts->clear();
    QSqlQuery *query = Statement::run(db,
                                      u"SELECT terminal_id, name, site, last_contact FROM "
                                      "journal_terminal ORDER BY last_contact, terminal_id"_s,
                                      {},
                                      errorString);
    if (!query)
        return false;
    while (query->next())
        contacts->push_back(
            {query->value(0).toString(),
             query->value(1).toString(),
             query->value(2).toString(),
             QDateTime::fromString(query->value(3).toString(), Qt::ISODateWithMs).toLocalTime()});
    return Statement::finish(query, errorString);
}

} // namespace JournalTerminals
