#include "terminalservice.h"

#include "common/journalprotocol.h"
#include "common/protocol.h"
#include "punch.h"
#include "store/database.h"
#include "store/punchrecords.h"

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

TerminalService::TerminalService(Database &db, const seam::Clock &clock)
    : mDb(db)
    , mClock(clock)
{}

std::vector<TerminalService::Answer> TerminalService::serve(const std::vector<QString> &ids,
                                                            const std::vector<QString> &sources)
{
    return serve(ids, sources, {});
}

std::vector<TerminalService::Answer>
TerminalService::serve(const std::vector<QString> &ids,
                       const std::vector<QString> &sources,
                       const std::vector<std::optional<DeliveredPunch>> &deliveries)
{
    mCommitError.clear();
    mDatabaseDown = false;
    std::vector<Answer> answers(ids.size());
    auto failAll = [&answers](const QString &reason) {
        for (Answer &answer : answers)
            answer = Answer{QString(), reason, false, false, false, false, std::nullopt};
        return answers;
    };
    // Every answer of the batch: nothing of it stands, and no verdict read in it is sure.
    auto downAll = [this, &answers](const QString &reason) {
        mDatabaseDown = true;
        for (Answer &answer : answers)
            answer = Answer{QString(), reason, false, true, false, false, std::nullopt};
        return answers;
    };
    // When the database fails a terminal hears nothing: "NRF" would be a false verdict and a
    // sign-in reply would claim a punch that was never recorded.
    if (!mDb.isOpen())
        return downAll(u"the database is not open"_s);
    const QString lost = u"the connection to the database is lost; nothing was recorded: "_s;
    if (mDb.connectionLost())
        return downAll(lost + mDb.errorString());
    // A punch written into a file nobody can see any more would be confirmed and then lost.
    if (const QString gone = mDb.fileLost(); !gone.isEmpty())
        return downAll(gone);

    std::optional<Transaction> transaction;
    transaction.emplace(mDb);
    if (!transaction->isActive()) {
        if (mDb.connectionLost())
            return downAll(lost + transaction->errorString());
        return failAll(u"the database failed: "_s + transaction->errorString());
    }
    // A connection lost and opened again under the batch took its transaction with it: what
    // was punched before is gone too.
    auto lostConnection = [this, &transaction] {
        return mDb.connectionLost() || transaction->lost();
    };
    // A repeated punch gets the answer it got the first time.
    auto answerPunch = [](Answer &answer,
                          const QString &firstName,
                          const QString &lastName,
                          const PunchOutcome &outcome) {
        answer.punched = !outcome.repeated;
        answer.repeated = outcome.repeated;
        switch (outcome.result) {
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
    };

    // Where every statement is a round trip, the batch goes in a few of them whatever its size;
    // a delivered punch, or an employee punching twice in one batch, goes the way below.
    bool inOneGo = PunchRecords::readsInBatches(mDb)
                   && std::none_of(deliveries.begin(),
                                   deliveries.end(),
                                   [](const auto &d) { return d.has_value(); })
                   && std::set<QString>(ids.begin(), ids.end()).size() == ids.size();
    if (inOneGo) {
        std::vector<BatchPunch> punches;
        QString reason;
        bool oneByOne = true;
        if (punchBatch(
                mDb, ids, sources, mRepeatSeconds, mPairLimitHours, &punches, &reason, &oneByOne)) {
            for (size_t i = 0; i < ids.size(); ++i) {
                if (!punches[i].found) {
                    answers[i].reply = QLatin1String(Protocol::NoRecordFound);
                    answers[i].noRecord = true;
                } else {
                    answerPunch(
                        answers[i], punches[i].firstName, punches[i].lastName, punches[i].outcome);
                }
            }
        } else {
            if (lostConnection())
                return downAll(lost + reason);
            if (!oneByOne)
                return failAll(u"the database failed: "_s + reason);
            // Nothing of the batch stands. One by one, each punch's failure is its own.
            inOneGo = false;
            transaction.reset();
            transaction.emplace(mDb);
            if (!transaction->isActive()) {
                if (mDb.connectionLost())
                    return downAll(lost + transaction->errorString());
                return failAll(u"the database failed: "_s + transaction->errorString());
            }
        }
    }
    QStringList lockIds;
    for (const QString &id : ids)
        lockIds << id;
    if (!inOneGo && !mDb.lockEmployees(lockIds)) {
        if (lostConnection())
            return downAll(lost + mDb.errorString());
        return failAll(u"the database failed: "_s + mDb.errorString());
    }
    for (size_t i = 0; i < ids.size() && !inOneGo; ++i) {
        const QString &id = ids[i];
        Answer &answer = answers[i];
        if (i < deliveries.size() && deliveries[i]) {
            const DeliveredPunch &delivered = *deliveries[i];
            LatePunchRules rules = mLateRules;
            rules.repeatSeconds = mRepeatSeconds;
            QString reason;
            std::optional<Delivery> delivery
                = deliverInTransaction(mDb,
                                       mClock,
                                       delivered,
                                       rules,
                                       i < sources.size() ? sources[i] : u"terminal"_s,
                                       &reason);
            if (!delivery) {
                if (mDb.connectionLost())
                    return downAll(lost + reason);
                answer.reason = u"the database failed: "_s + reason;
                continue;
            }
            answer.reply = QString::fromLatin1(JournalProtocol::ack({delivered.punchId,
                                                                     delivery->outcome,
                                                                     delivery->name,
                                                                     delivery->time,
                                                                     delivery->reason}));
            answer.punched = delivery->stored;
            answer.noRecord = delivery->outcome == u"NRF"_s;
            answer.delivery = std::move(delivery);
            continue;
        }
        std::optional<PunchRecords::Employee> employee;
        if (!PunchRecords::findEmployee(mDb, id, &employee, &answer.reason)) {
            if (lostConnection())
                return downAll(lost + answer.reason);
            answer.reason = u"the database failed: "_s + answer.reason;
            continue;
        }
        if (!employee) {
            answer.reply = QLatin1String(Protocol::NoRecordFound);
            answer.noRecord = true;
            continue;
        }
        const QString &firstName = employee->firstName;
        const QString &lastName = employee->lastName;
        QString reason;
        const ChangeAuthor author(mDb, i < sources.size() ? sources[i] : u"terminal"_s);
        const std::optional<PunchOutcome> outcome
            = punchInTransaction(mDb, mClock, id, mRepeatSeconds, &reason, mPairLimitHours);
        if (!outcome) {
            if (lostConnection())
                return downAll(lost + reason);
            answer.reason = u"the database failed: "_s + reason;
            continue;
        }
        answerPunch(answer, firstName, lastName, *outcome);
    }
    if (!transaction->commit()) {
        mCommitError = transaction->errorString();
        // Whether the server committed before the connection went cannot be known: the
        // terminals hear at once that their punches are not confirmed.
        if (lostConnection())
            return downAll(u"the connection to the database was lost while committing; the "
                           "punches may or may not be stored: "_s
                           + mCommitError);
        // Only what is on disk is confirmed; "NRF" holds either way.
        for (Answer &answer : answers) {
            // A delivery is acknowledged only once its record of having come is on disk.
            if (answer.punched || answer.delivery)
                answer = Answer{QString(),
                                u"the punch could not be committed: "_s + mCommitError,
                                false,
                                false,
                                false,
                                false,
                                std::nullopt};
        }
    }
    // Gone while the batch was written: what it stored went with the file.
    if (const QString gone = mDb.fileLost(); !gone.isEmpty())
        return downAll(gone);
    return answers;
}

bool TerminalService::afterReplies(QString *errorString)
{
    return afterPunches(mDb, errorString);
}
