#include "terminaltable.h"

#include "database.h"
#include "recordset.h"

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
