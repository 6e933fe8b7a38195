#include "periodrecords.h"

#include "database.h"
#include "engine.h"
#include "failure.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

DatedSeconds datedSeconds(const TimeRecord &record)
{
    DatedSeconds dated;
    dated.day = record.day;
    for (size_t slot = 0; slot < record.times.size(); ++slot) {
        const QVariant &value = record.times[slot];
        dated.times[slot] = value.isNull() ? EmptySlot : TextForms::secondsOfDay(value.toString());
    }
    return dated;
}

PeriodRecords::PeriodRecords(Database &db)
    : mDb(db)
{}

PeriodRecords::~PeriodRecords()
{
    if (mReadAhead && mDb.isOpen()) {
        if (PeriodReader *reader = mDb.periodReader())
            reader->endReadAhead();
    }
}

bool PeriodRecords::read(const QString &empId,
                         const QDate &from,
                         const QDate &to,
                         std::vector<TimeRecord> *records,
                         QString *errorString)
{
    records->clear();
    if (!mDb.isOpen())
        return fail(errorString, u"The database is not open"_s);
    if (PeriodReader *reader = mDb.periodReader()) {
        if (reader->read(
                empId, TextForms::storedDay(from), TextForms::storedDay(to), records, errorString))
            return true;
        records->clear();
        return false;
    }
    const bool read = readThroughQt(
        empId,
        from,
        to,
        [&](const QString &day, const QVariant *stored) {
            TimeRecord &record = records->emplace_back();
            record.empId = empId;
            record.day = TextForms::parseStoredDay(day);
            for (int i = 0; i < 6; ++i) {
                // NULL is an empty slot; every stored value is text.
                if (!stored[i].isNull())
                    record.times[size_t(i)] = stored[i].toString();
            }
        },
        errorString);
    if (!read)
        records->clear();
    return read;
}

bool PeriodRecords::readSeconds(const QString &empId,
                                const QDate &from,
                                const QDate &to,
                                std::vector<SlotSeconds> *records,
                                QString *errorString)
{
    records->clear();
    if (!mDb.isOpen())
        return fail(errorString, u"The database is not open"_s);
    if (takeAhead(empId, from, to, records))
        return true;
    if (PeriodReader *reader = mDb.periodReader()) {
        if (reader->readSeconds(
                empId, TextForms::storedDay(from), TextForms::storedDay(to), records, errorString))
            return true;
        records->clear();
        return false;
    }
    const bool read = readThroughQt(
        empId,
        from,
        to,
        [&](const QString &, const QVariant *stored) {
            SlotSeconds &record = records->emplace_back();
            for (int i = 0; i < 6; ++i) {
                record[size_t(i)] = stored[i].isNull()
                                        ? EmptySlot
                                        : TextForms::secondsOfDay(stored[i].toString());
            }
        },
        errorString);
    if (!read)
        records->clear();
    return read;
}

bool PeriodRecords::forEachSeconds(const QStringList &empIds,
                                   const QDate &from,
                                   const QDate &to,
                                   const std::function<void(qsizetype, const SlotSeconds &)> &take,
                                   QString *errorString)
{
    if (!mDb.isOpen())
        return fail(errorString, u"The database is not open"_s);
    if (PeriodReader *reader = mDb.periodReader()) {
        const std::span<const QString> ids(empIds.constData(), size_t(empIds.size()));
        const QString first = TextForms::storedDay(from);
        const QString last = TextForms::storedDay(to);
        if (reader->onePassIsCheaper(ids, first, last)) {
            // The pass fills the engine's cache as a read ahead does.
            mReadAhead = true;
            return reader->readSecondsInOnePass(
                ids,
                first,
                last,
                [&take](size_t i, const SlotSeconds &record) { take(qsizetype(i), record); },
                errorString);
        }
    }
    expect(empIds, from, to);
    std::vector<SlotSeconds> records;
    for (qsizetype i = 0; i < empIds.size(); ++i) {
        if (!readSeconds(empIds[i], from, to, &records, errorString))
            return false;
        for (const SlotSeconds &record : records)
            take(i, record);
    }
    return true;
}

bool PeriodRecords::forEachEmployee(
    const QStringList &empIds,
    const QDate &from,
    const QDate &to,
    const std::function<bool(qsizetype, const std::vector<DatedSeconds> &, QString *)> &take,
    QString *errorString)
{
    if (!mDb.isOpen())
        return fail(errorString, u"The database is not open"_s);
    PeriodReader *reader = mDb.periodReader();
    const QString first = TextForms::storedDay(from);
    const QString last = TextForms::storedDay(to);
    std::vector<DatedSeconds> ahead;
    std::vector<size_t> ends;
    std::vector<DatedSeconds> records;
    bool readAhead = reader != nullptr;
    for (qsizetype i = 0; i < empIds.size();) {
        if (readAhead) {
            ahead.clear();
            ends.clear();
            QString ignored;
            const std::span<const QString> rest(empIds.constData() + i, size_t(empIds.size() - i));
            if (reader->readDatedAhead(rest, first, last, &ahead, &ends, &ignored) && !ends.empty()
                && ends.size() <= rest.size() && ends.back() == ahead.size()) {
                mReadAhead = true;
                size_t begin = 0;
                for (const size_t end : ends) {
                    records.assign(ahead.begin() + qsizetype(begin),
                                   ahead.begin() + qsizetype(end));
                    begin = end;
                    if (!take(i++, records, errorString))
                        return false;
                }
                continue;
            }
            // One at a time from here on; a failure that lasts is then told for the employee it
            // stops at.
            readAhead = false;
        }
        std::vector<TimeRecord> stored;
        if (!read(empIds[i], from, to, &stored, errorString))
            return false;
        records.clear();
        records.reserve(stored.size());
        for (const TimeRecord &record : stored)
            records.push_back(datedSeconds(record));
        if (!take(i++, records, errorString))
            return false;
    }
    return true;
}

void PeriodRecords::expect(const QStringList &empIds, const QDate &from, const QDate &to)
{
    mExpected = empIds;
    mExpectedFrom = from;
    mExpectedTo = to;
    mNext = 0;
    mAheadFirst = 0;
    mAhead.clear();
    mAheadEnds.clear();
}

bool PeriodRecords::takeAhead(const QString &empId,
                              const QDate &from,
                              const QDate &to,
                              std::vector<SlotSeconds> *records)
{
    if (mNext >= mExpected.size())
        return false;
    // A null ID (matching no record) is another ID than the empty one.
    const QString &expected = mExpected[mNext];
    if (expected != empId || expected.isNull() != empId.isNull() || from != mExpectedFrom
        || to != mExpectedTo) {
        expect({}, QDate(), QDate());
        return false;
    }
    const qsizetype index = mNext++;
    if (index >= mAheadFirst + qsizetype(mAheadEnds.size())) {
        mAheadFirst = index;
        mAhead.clear();
        mAheadEnds.clear();
        PeriodReader *reader = mDb.periodReader();
        QString ignored;
        const std::span<const QString> rest(mExpected.constData() + index,
                                            size_t(mExpected.size() - index));
        if (!reader
            || !reader->readSecondsAhead(rest,
                                         TextForms::storedDay(from),
                                         TextForms::storedDay(to),
                                         &mAhead,
                                         &mAheadEnds,
                                         &ignored)
            || mAheadEnds.empty() || mAheadEnds.size() > rest.size()
            || mAheadEnds.back() != mAhead.size()) {
            // Read one at a time from here on, as without an announcement; a failure that
            // lasts is then told for the employee it stops at.
            expect({}, QDate(), QDate());
            return false;
        }
        mReadAhead = true;
    }
    const size_t i = size_t(index - mAheadFirst);
    const size_t begin = i == 0 ? 0 : mAheadEnds[i - 1];
    records->assign(mAhead.begin() + qsizetype(begin), mAhead.begin() + qsizetype(mAheadEnds[i]));
    return true;
}

bool PeriodRecords::readThroughQt(
    const QString &empId,
    const QDate &from,
    const QDate &to,
    const std::function<void(const QString &day, const QVariant *stored)> &take,
    QString *errorString)
{
    // Days are stored in ISO form, so the bound ISO days compare as calendar days.
    QSqlQuery *query
        = mDb.statement(u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                        "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s);
    if (!query)
        return fail(errorString, mDb.errorString());
    query->bindValue(0, empId);
    query->bindValue(1, TextForms::storedDay(from));
    query->bindValue(2, TextForms::storedDay(to));
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    QVariant stored[6];
    while (query->next()) {
        // The comparison in the query ignores letter case; "p1" is another employee than "P1".
        if (query->value(0).toString() != empId)
            continue;
        for (int i = 0; i < 6; ++i)
            stored[i] = query->value(2 + i);
        take(query->value(1).toString(), stored);
    }
    const QSqlError error = query->lastError();
    query->finish();
    return error.isValid() ? fail(errorString, error.text()) : true;
}
