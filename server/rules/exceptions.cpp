#include "exceptions.h"

#include "payrollrule.h"
#include "store/changelog.h"
#include "store/schema.h"
#include "store/textforms.h"
#include "store/timerecords.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const char *const SlotNames[] = {"in1", "out1", "in2", "out2", "in3", "out3"};

QString slotName(int i)
{
    return QString::fromLatin1(SlotNames[i]);
}

QString hoursText(int seconds)
{
    return TextForms::number(roundHours(seconds / 3600.0));
}

void checkRecord(const KeyedTimeRecord &record,
                 const QDate &today,
                 double pairLimitHours,
                 std::vector<TimeException> *out)
{
    auto add = [&](TimeException::Kind kind, const QString &what) {
        out->push_back({record.empId, record.day, kind, what});
    };
    QStringList blanks;
    for (int i = 0; i < Schema::SlotCount; ++i) {
        const QVariant &slot = record.times[i];
        if (slot.isNull())
            continue;
        const QString text = slot.toString();
        if (text == u"00:00:00"_s)
            blanks << slotName(i);
        else if (secondsOfDay(text) < 0)
            add(TimeException::Kind::NotATime,
                u"%1 \"%2\" is not a time of day; the pair is not counted"_s.arg(slotName(i),
                                                                                 text));
    }
    for (int pair = 0; pair < 3; ++pair) {
        const QVariant &in = record.times[2 * pair];
        const QVariant &outSlot = record.times[2 * pair + 1];
        if (in.isNull())
            continue;
        if (outSlot.isNull()) {
            if (record.day < today) {
                add(TimeException::Kind::MissingOut,
                    u"%1 %2 has no %3"_s.arg(
                        slotName(2 * pair), in.toString(), slotName(2 * pair + 1)));
            }
            continue;
        }
        const int start = secondsOfDay(in.toString());
        const int end = secondsOfDay(outSlot.toString());
        if (start < 0 || end < 0)
            continue;
        const int seconds = std::abs(end - start);
        if (end < start) {
            add(TimeException::Kind::OutBeforeIn,
                u"%1 %2 is earlier than %3 %4; it is counted as the %5 hours between them"_s.arg(
                    slotName(2 * pair + 1),
                    outSlot.toString(),
                    slotName(2 * pair),
                    in.toString(),
                    hoursText(seconds)));
        }
        if (seconds > pairLimitHours * 3600) {
            add(TimeException::Kind::TooLong,
                u"%1 to %2 lasts %3 hours, more than %4"_s.arg(slotName(2 * pair),
                                                               slotName(2 * pair + 1),
                                                               hoursText(seconds),
                                                               TextForms::number(pairLimitHours)));
        }
    }
    if (!blanks.isEmpty()) {
        add(TimeException::Kind::EditorBlank,
            u"%1 %2 00:00:00, as the editor saves a blank"_s.arg(
                blanks.join(u", "_s), blanks.size() == 1 ? u"holds"_s : u"hold"_s));
    }
}

} // namespace

bool findExceptions(Database &db,
                    const QDate &from,
                    const QDate &to,
                    const QDate &today,
                    double pairLimitHours,
                    std::vector<TimeException> *exceptions,
                    QString *errorString)
{
    exceptions->clear();
    std::vector<KeyedTimeRecord> records;
    if (!readTimeRecords(db, from, to, &records, errorString))
        return false;
    QHash<qint64, int> changed;
    if (!ChangeLog::handChanges(db, u"timesheet"_s, &changed, errorString))
        return false;

    // Records come by employee and day, so a day's records lie together.
    for (size_t i = 0; i < records.size();) {
        size_t end = i + 1;
        while (end < records.size() && records[end].empId == records[i].empId
               && records[end].day == records[i].day)
            ++end;
        if (end - i > 1) {
            exceptions->push_back({records[i].empId,
                                   records[i].day,
                                   TimeException::Kind::TwoRecords,
                                   u"%1 time records for one day; the punch and the editor use "
                                   "the first"_s.arg(end - i)});
        }
        for (size_t r = i; r < end; ++r) {
            checkRecord(records[r], today, pairLimitHours, exceptions);
            const int changes = changed.value(records[r].key);
            if (changes > 0) {
                exceptions->push_back(
                    {records[r].empId,
                     records[r].day,
                     TimeException::Kind::ChangedByHand,
                     changes == 1
                         ? u"changed by hand once (see the change log)"_s
                         : u"changed by hand %1 times (see the change log)"_s.arg(changes)});
            }
        }
        i = end;
    }
    std::stable_sort(
        exceptions->begin(), exceptions->end(), [](const TimeException &a, const TimeException &b) {
            if (a.empId != b.empId)
                return a.empId < b.empId;
            if (a.day != b.day)
                return a.day < b.day;
            return a.kind < b.kind;
        });
    return true;
}
