#include "terminalservice.h"

#include "common/protocol.h"
#include "punch.h"
#include "store/database.h"
#include "store/punchrecords.h"

using namespace Qt::StringLiterals;

TerminalService::TerminalService(Database &db, const seam::Clock &clock)
    : mDb(db)
    , mClock(clock)
{}

std::vector<TerminalService::Answer> TerminalService::serve(const std::vector<QString> &ids,
                                                            const std::vector<QString> &sources)
{
    mCommitError.clear();
    std::vector<Answer> answers(ids.size());
    auto failAll = [&answers](const QString &reason) {
        for (Answer &answer : answers)
            answer = Answer{QString(), reason, false};
        return answers;
    };
    // When the database fails a terminal hears nothing: "NRF" would be a false verdict and a
    // sign-in reply would claim a punch that was never recorded.
    if (!mDb.isOpen())
        return failAll(u"the database is not open"_s);

    Transaction transaction(mDb);
    if (!transaction.isActive())
        return failAll(u"the database failed: "_s + transaction.errorString());
    QStringList lockIds;
    for (const QString &id : ids)
        lockIds << id;
    if (!mDb.lockEmployees(lockIds))
        return failAll(u"the database failed: "_s + mDb.errorString());
    for (size_t i = 0; i < ids.size(); ++i) {
        const QString &id = ids[i];
        Answer &answer = answers[i];
        std::optional<PunchRecords::Employee> employee;
        if (!PunchRecords::findEmployee(mDb, id, &employee, &answer.reason)) {
            answer.reason = u"the database failed: "_s + answer.reason;
            continue;
        }
        if (!employee) {
            answer.reply = QLatin1String(Protocol::NoRecordFound);
            continue;
        }
        const QString &firstName = employee->firstName;
        const QString &lastName = employee->lastName;
        QString reason;
        const ChangeAuthor author(mDb, i < sources.size() ? sources[i] : u"terminal"_s);
        const std::optional<PunchOutcome> outcome
            = punchInTransaction(mDb, mClock, id, mRepeatSeconds, &reason);
        if (!outcome) {
            answer.reason = u"the database failed: "_s + reason;
            continue;
        }
        // A repeated punch gets the answer it got the first time.
        answer.punched = !outcome->repeated;
        answer.repeated = outcome->repeated;
        switch (outcome->result) {
        case PunchResult::SignedIn:
            answer.reply = Protocol::punchReply(Protocol::SignedInKind, firstName, lastName);
            break;
        case PunchResult::SignedOut:
            answer.reply = Protocol::punchReply(Protocol::SignedOutKind, firstName, lastName);
            break;
        case PunchResult::DayFull:
            answer.reason = u"the day is full (six punches today)"_s;
            answer.punched = false;
            break;
        }
    }
    if (!transaction.commit()) {
        mCommitError = transaction.errorString();
        // Only what is on disk is confirmed; "NRF" holds either way.
        for (Answer &answer : answers) {
            if (answer.punched)
                answer = Answer{
                    QString(), u"the punch could not be committed: "_s + mCommitError, false};
        }
    }
    return answers;
}

bool TerminalService::afterReplies(QString *errorString)
{
    return afterPunches(mDb, errorString);
}
