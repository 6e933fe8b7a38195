#include "closedperiod.h"

#include "changelog.h"
#include "database.h"
#include "failure.h"
#include "schema.h"
#include "textforms.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace ClosedPeriod {

namespace {

QVariant stored(const QDate &day)
{
    return day.isValid() ? QVariant(day.toString(Qt::ISODate)) : QVariant();
}

// Writes the new last closed day with its log row, in one transaction.
bool setClosedThrough(Database &db,
                      const QDate &before,
                      const QDate &after,
                      const QString &action,
                      QString *errorString)
{
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    // The log row first: the database lets the period change only as its newest log row says.
    QString reason;
    if (!ChangeLog::append(db,
                           action,
                           QLatin1String(Schema::Log::PeriodTable),
                           1,
                           QVariant(),
                           {{u"closed_through"_s, stored(before)}},
                           {{u"closed_through"_s, stored(after)}},
                           &reason))
        return fail(errorString, reason);
    QSqlQuery *update = db.statement(u"UPDATE closed_period SET closed_through = ? WHERE id = 1"_s);
    if (!update)
        return fail(errorString, db.errorString());
    update->bindValue(0, stored(after));
    if (!update->exec())
        return fail(errorString, update->lastError().text());
    if (update->numRowsAffected() != 1)
        return fail(errorString,
                    u"The database has no closed-period row; run horaline-admin upgrade"_s);
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

} // namespace

bool closedThrough(Database &db, QDate *day, QString *errorString)
{
    *day = QDate();
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    QSqlQuery *query = db.statement(u"SELECT closed_through FROM closed_period WHERE id = 1"_s);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    if (query->next()) {
        const QVariant value = query->value(0);
        if (!value.isNull())
            *day = QDate::fromString(value.toString(), Qt::ISODate);
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid())
        return fail(errorString, error.text());
    return true;
}

bool close(Database &db, const QDate &day, QString *errorString)
{
    if (!day.isValid())
        return fail(errorString, u"The day to close through is not a date"_s);
    const QDate today = db.changeTime().date();
    if (day >= today) {
        return fail(errorString,
                    u"Only days before today can be closed; %1 is not"_s.arg(TextForms::day(day)));
    }
    // Read and written under one write lock, so two closings cannot cross.
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    QDate current;
    if (!closedThrough(db, &current, errorString))
        return false;
    if (current.isValid() && day < current) {
        return fail(
            errorString,
            u"Every day through %1 is closed already; reopen first to close fewer days"_s.arg(
                TextForms::day(current)));
    }
    if (current == day)
        return true;
    if (!setClosedThrough(db, current, day, u"close"_s, errorString))
        return false;
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

bool reopen(Database &db, QString *errorString)
{
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    QDate current;
    if (!closedThrough(db, &current, errorString))
        return false;
    if (!current.isValid())
        return true;
    if (!setClosedThrough(db, current, QDate(), u"reopen"_s, errorString))
        return false;
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

QString refusal(const QDate &closedThrough)
{
    return u"The pay period is closed through %1: time records of that day and before cannot "
           "be added, changed or deleted."_s.arg(TextForms::day(closedThrough));
}

QString explain(Database &db, const QString &error)
{
    const QLatin1String marker(Schema::Log::ClosedPeriodMarker);
    const qsizetype at = error.indexOf(marker);
    if (at < 0)
        return error;
    // An engine that can say the day says it ("... through 2008-03-31"); its transaction may
    // read nothing more.
    static const QRegularExpression named(u"^ through (\\d{4}-\\d{2}-\\d{2})"_s);
    const QRegularExpressionMatch match = named.match(error.mid(at + marker.size()));
    if (match.hasMatch()) {
        const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
        if (day.isValid())
            return refusal(day);
    }
    QDate day;
    if (!closedThrough(db, &day, nullptr) || !day.isValid())
        return u"The pay period of this time record is closed: it cannot be added, changed or "
               "deleted."_s;
    return refusal(day);
}

} // namespace ClosedPeriod
