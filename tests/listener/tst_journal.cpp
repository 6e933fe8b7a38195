#include "common/journalprotocol.h"
#include "rules/latepunch.h"
#include "rules/payrulerecords.h"
#include "service/terminallistener.h"
#include "store/closedperiod.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdatabase.h"

#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QDate Today(2008, 3, 5);
const QString TerminalId = u"0123456789abcdef0123456789abcdef"_s;

// A terminal as the server sees it: one connection, everything it receives kept in order.
class Terminal : public QObject
{
public:
    Terminal()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
    }
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // The next whole line received, without its line feed; empty when none comes.
    QByteArray nextLine()
    {
        if (!QTest::qWaitFor([this] { return received.contains('\n'); }, 5000))
            return QByteArray();
        const qsizetype end = received.indexOf('\n');
        const QByteArray line = received.left(end);
        received.remove(0, end + 1);
        return line;
    }

    QTcpSocket socket;
    QByteArray received;
};

TerminalGuard::Limits relaxedLimits()
{
    TerminalGuard::Limits limits;
    limits.idsPerSecond = 1e9;
    limits.burst = 1 << 30;
    limits.waitingLimit = 1 << 30;
    limits.nrfInARow = 1 << 30;
    limits.connections = 1 << 30;
    return limits;
}

QString punchId(int n)
{
    return u"%1"_s.arg(n, 32, 16, QLatin1Char('0'));
}

// A punch taken at `taken` (the server's time) by a terminal whose clock was `offsetMs` behind.
QByteArray punchLine(int n, const QString &empId, const QDateTime &taken, qint64 offsetMs = 0)
{
    return JournalProtocol::punch(
        {punchId(n), n, empId, taken.toMSecsSinceEpoch() - offsetMs, offsetMs});
}

QByteArray ackLine(int n,
                   const QByteArray &outcome,
                   const QString &name,
                   const QString &time,
                   const QString &reason = QString())
{
    return JournalProtocol::ack({punchId(n), QString::fromLatin1(outcome), name, time, reason})
        .chopped(1);
}

} // namespace

class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void plainTerminalIsServedByteForByte();
    void announcedTerminalGetsTheServersTime();
    void punchOfJustNowIsAnOrdinaryPunch();
    void latePunchIsPlacedInOrderOnceWithItsLogRow();
    void sameTerminalAndSequenceIsTheSamePunch();
    void unknownEmployeeIsNrfAndLogged();
    void doubtfulPunchIsKeptForReview_data();
    void doubtfulPunchIsKeptForReview();
    void clockDriftUpToAMinuteIsPlaced();
    void lateOutAfterMidnight_data();
    void lateOutAfterMidnight();
    void unreadableLinesAreAnsweredOrClosed();
    void databaseDownAcknowledgesNothing();
    void rateLimitsHoldForJournalTerminals();
    void typedIdsGoBeforeADeliveredBacklog();

private:
    std::unique_ptr<Terminal> acceptedTerminal();
    std::unique_ptr<Terminal> journalTerminal();
    QVariantList slotsOf(const QDate &day);

    std::unique_ptr<LogCapture> mLog;
    std::unique_ptr<TestServer> mServer;
    UnattendedNotices mNotices;
    std::unique_ptr<TerminalListener> mListener;
};

void tst_Journal::init()
{
    mLog = std::make_unique<LogCapture>();
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    mListener = std::make_unique<TerminalListener>(mServer->state, mNotices);
    mListener->setLimits(relaxedLimits());
    QVERIFY(mListener->start(0));
}

void tst_Journal::cleanup()
{
    mListener.reset();
    mServer.reset();
    mLog.reset();
}

std::unique_ptr<Terminal> tst_Journal::acceptedTerminal()
{
    auto terminal = std::make_unique<Terminal>();
    if (!terminal->connectTo(mListener->port()))
        return nullptr;
    if (!QTest::qWaitFor([&] { return terminal->received == "CRA"; }, 5000))
        return nullptr;
    terminal->received.clear();
    return terminal;
}

std::unique_ptr<Terminal> tst_Journal::journalTerminal()
{
    auto terminal = acceptedTerminal();
    if (!terminal)
        return nullptr;
    terminal->send(JournalProtocol::announcement({TerminalId, u"Front door"_s}));
    if (!terminal->nextLine().startsWith("HLJ1\t"))
        return nullptr;
    return terminal;
}

QVariantList tst_Journal::slotsOf(const QDate &day)
{
    const QList<QVariantList> rows = queryRows(
        mServer->state.database(),
        u"SELECT in1, out1, in2, out2, in3, out3 FROM timesheet WHERE emp_id = ? AND rsdate = ?"_s,
        {u"A12"_s, day});
    return rows.size() == 1 ? rows.first() : QVariantList();
}

void tst_Journal::plainTerminalIsServedByteForByte()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    // IDs as typed, a line ending, a NUL that is no announcement: each read one ID, as ever.
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria Lopez"));
    mServer->clock.set(2008, 3, 5, 12, 0, 0);
    terminal->send("A12\r\n");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria LopezNRF"));
    terminal->send(QByteArray("\0HLJ", 4));
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria LopezNRFNRF"));
    terminal->send("PUNCH\tA12\n");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria LopezNRFNRFNRF"));
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria LopezNRFNRFNRFOUTMaria Lopez"));
    QCOMPARE(slotsOf(Today),
             (QVariantList{
                 u"07:05:00"_s, u"12:00:00"_s, QVariant(), QVariant(), QVariant(), QVariant()}));
    QCOMPARE(queryRows(mServer->state.database(), u"SELECT count(*) FROM delivered_punch"_s)
                 .value(0)
                 .value(0)
                 .toInt(),
             0);
}

void tst_Journal::announcedTerminalGetsTheServersTime()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    // The announcement and a first line may come in one read, or split anywhere.
    const QByteArray hello = JournalProtocol::announcement({TerminalId, u"Front door"_s});
    terminal->send(hello.left(8));
    QTest::qWait(50);
    terminal->send(hello.mid(8) + "TI");
    QTest::qWait(50);
    terminal->send("ME\n");
    const qint64 now = mServer->clock.now().toMSecsSinceEpoch();
    QCOMPARE(terminal->nextLine(), "HLJ1\t" + QByteArray::number(now));
    QCOMPARE(terminal->nextLine(), "TIME\t" + QByteArray::number(now));
    mServer->clock.set(2008, 3, 5, 7, 6, 0);
    terminal->send("TIME\n");
    QCOMPARE(terminal->nextLine(),
             "TIME\t" + QByteArray::number(mServer->clock.now().toMSecsSinceEpoch()));
}

void tst_Journal::punchOfJustNowIsAnOrdinaryPunch()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    // A few seconds on the way, and the terminal's clock two minutes behind.
    terminal->send(punchLine(1, u"A12"_s, mServer->clock.now().addSecs(-3), 120000));
    QCOMPARE(terminal->nextLine(), ackLine(1, "RIN", u"Maria Lopez"_s, u"07:05:00"_s));
    QCOMPARE(slotsOf(Today).value(0).toString(), u"07:05:00"_s);
    // The repeat check holds as for any punch: a second tap is the first one's answer.
    mServer->clock.set(2008, 3, 5, 7, 5, 20);
    terminal->send(punchLine(2, u"A12"_s, mServer->clock.now()));
    QCOMPARE(terminal->nextLine(), ackLine(2, "RIN", u"Maria Lopez"_s, u"07:05:00"_s));
    QVERIFY(slotsOf(Today).value(1).isNull());
    const QList<QVariantList> log = queryRows(
        mServer->state.database(),
        u"SELECT changed_by FROM change_log WHERE table_name = 'timesheet' ORDER BY seq"_s);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0][0].toString(), u"terminal 127.0.0.1 socket 1, journal %1"_s.arg(TerminalId));
}

void tst_Journal::latePunchIsPlacedInOrderOnceWithItsLogRow()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    // Stored already today: in at 07:00, out at 12:00, in at 12:30.
    int n = 100;
    for (const QTime &time : {QTime(7, 0), QTime(12, 0), QTime(12, 30)}) {
        mServer->clock.set(Today.year(), Today.month(), Today.day(), time.hour(), time.minute(), 0);
        terminal->send(punchLine(++n, u"A12"_s, mServer->clock.now()));
        QVERIFY(terminal->nextLine().startsWith("ACK\t"));
    }
    // At 15:00 a punch taken at 09:30:00 by the server's time arrives: the terminal's clock was
    // 4.5 s behind. It goes between 07:00 and 12:00, and the later times move on.
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    const QDateTime taken(Today, QTime(9, 30, 0));
    terminal->send(punchLine(1, u"A12"_s, taken, 4500));
    QCOMPARE(terminal->nextLine(), ackLine(1, "OUT", u"Maria Lopez"_s, u"09:30:00"_s));
    const QVariantList placed{
        u"07:00:00"_s, u"09:30:00"_s, u"12:00:00"_s, u"12:30:00"_s, QVariant(), QVariant()};
    QCOMPARE(slotsOf(Today), placed);

    const QList<QVariantList> log
        = queryRows(mServer->state.database(),
                    u"SELECT changed_at, changed_by, old_values, new_values FROM change_log "
                    "WHERE table_name = 'timesheet' ORDER BY seq"_s);
    QCOMPARE(log.size(), 4);
    QCOMPARE(log[3][0].toString(), u"2008-03-05T15:00:00"_s);
    QCOMPARE(log[3][1].toString(),
             u"terminal 127.0.0.1 socket 1, journal %1, delivered late: taken 2008-03-05 "
             "09:29:55 by the terminal's clock, 2008-03-05 09:30:00 corrected (offset +4.500 s), "
             "arrived 2008-03-05 15:00:00"_s.arg(TerminalId));
    QCOMPARE(log[3][2].toString(), u"{\"in2\":\"12:30:00\",\"out1\":\"12:00:00\",\"out2\":null}"_s);
    QCOMPARE(log[3][3].toString(),
             u"{\"in2\":\"12:00:00\",\"out1\":\"09:30:00\",\"out2\":\"12:30:00\"}"_s);

    // The acknowledgement was lost: the terminal sends it again, once and twice more. The same
    // answer each time, nothing more stored or logged.
    for (int again = 0; again < 2; ++again) {
        mServer->clock.set(2008, 3, 5, 15, 5, again);
        terminal->send(punchLine(1, u"A12"_s, taken, 4500));
        QCOMPARE(terminal->nextLine(), ackLine(1, "OUT", u"Maria Lopez"_s, u"09:30:00"_s));
    }
    QCOMPARE(slotsOf(Today), placed);
    QCOMPARE(queryRows(mServer->state.database(),
                       u"SELECT count(*) FROM change_log WHERE table_name = 'timesheet'"_s)
                 .value(0)
                 .value(0)
                 .toInt(),
             4);

    // A punch of yesterday (within the hours allowed) goes into yesterday's record.
    terminal->send(punchLine(2, u"A12"_s, QDateTime(Today.addDays(-1), QTime(22, 15, 7))));
    QCOMPARE(terminal->nextLine(), ackLine(2, "RIN", u"Maria Lopez"_s, u"22:15:07"_s));
    QCOMPARE(slotsOf(Today.addDays(-1)).value(0).toString(), u"22:15:07"_s);
}

void tst_Journal::sameTerminalAndSequenceIsTheSamePunch()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    const QDateTime taken(Today, QTime(8, 2, 0));
    terminal->send(punchLine(7, u"A12"_s, taken));
    QCOMPARE(terminal->nextLine(), ackLine(7, "RIN", u"Maria Lopez"_s, u"08:02:00"_s));
    // The same sequence number from the same terminal under another punch ID: a terminal that
    // lost its journal's IDs. Answered as the first, nothing stored.
    terminal->send(JournalProtocol::punch(
        {punchId(99), 7, u"A12"_s, QDateTime(Today, QTime(8, 3, 0)).toMSecsSinceEpoch(), 0}));
    const QByteArray again = terminal->nextLine();
    QVERIFY2(again.startsWith("ACK\t" + punchId(99).toLatin1() + "\tRIN\t"), again.constData());
    QCOMPARE(slotsOf(Today).value(1), QVariant());

    // Another terminal may use the same sequence number.
    const auto other = acceptedTerminal();
    QVERIFY(other);
    other->send(JournalProtocol::announcement({u"ffffffffffffffffffffffffffffffff"_s, QString()}));
    QVERIFY(other->nextLine().startsWith("HLJ1\t"));
    other->send(JournalProtocol::punch(
        {punchId(98), 7, u"A12"_s, QDateTime(Today, QTime(12, 0, 0)).toMSecsSinceEpoch(), 0}));
    QCOMPARE(other->nextLine(),
             JournalProtocol::ack({punchId(98), u"OUT"_s, u"Maria Lopez"_s, u"12:00:00"_s, {}})
                 .chopped(1));
}

void tst_Journal::unknownEmployeeIsNrfAndLogged()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    // An ID with a tab, a line feed and a NUL travels whole, and matches no one.
    const QString odd = u"a12\t\n"_s + QChar(0);
    terminal->send(punchLine(1, odd, QDateTime(Today, QTime(9, 0))));
    QCOMPARE(terminal->nextLine(),
             ackLine(1, "NRF", QString(), QString(), u"no employee has this ID"_s));
    QTRY_COMPARE(mLog->count(u"from terminal 127.0.0.1 socket 1, journal %1: no employee has "
                             "this ID"_s.arg(TerminalId)),
                 1);
    QVERIFY(slotsOf(Today).isEmpty());
}

void tst_Journal::doubtfulPunchIsKeptForReview_data()
{
    QTest::addColumn<QDateTime>("taken");
    QTest::addColumn<QStringList>("before"); // today's times stored before, by the clock window
    QTest::addColumn<QString>("reason");
    // Accepted by a person, the slot it goes into in its day's record; -1: the day cannot take
    // it and accepting is refused, so it is dropped instead.
    QTest::addColumn<int>("acceptedSlot");
    // The offset the terminal measured on reconnect (OFFSET) against the punch's own of 0; none
    // when it does not say.
    QTest::addColumn<QVariant>("measuredOffset");
    const QDateTime now(Today, QTime(15, 0, 0));
    QTest::newRow("older than 48 hours") << now.addSecs(-48 * 3600 - 1) << QStringList()
                                         << u"it is older than 48 hours"_s << 0 << QVariant();
    QTest::newRow("in the future")
        << now.addSecs(10 * 60) << QStringList()
        << u"it lies 10 minutes ahead of the server's clock"_s << 0 << QVariant();
    QTest::newRow("closed day") << QDateTime(Today.addDays(-1), QTime(9, 0)) << QStringList()
                                << u"it falls on a closed day (04/03/2008)"_s << -1 << QVariant();
    QTest::newRow("times out of order")
        << QDateTime(Today, QTime(9, 0)) << QStringList{u"12:00:00"_s, u"08:00:00"_s}
        << u"it would break the order of the day's times"_s << -1 << QVariant();
    QTest::newRow("day full") << QDateTime(Today, QTime(9, 0))
                              << QStringList{u"07:00:00"_s,
                                             u"08:00:00"_s,
                                             u"10:00:00"_s,
                                             u"11:00:00"_s,
                                             u"12:00:00"_s,
                                             u"13:00:00"_s}
                              << u"the day already holds six punches"_s << -1 << QVariant();
    QTest::newRow("within the repeat window")
        << QDateTime(Today, QTime(8, 0, 40)) << QStringList{u"08:00:00"_s}
        << u"it is within 60 seconds of another punch at 08:00:00"_s << 1 << QVariant();
    // The terminal's clock moved since the punch was timed: its corrected time is off by as
    // much, either way.
    QTest::newRow("clock fell behind")
        << QDateTime(Today, QTime(9, 0)) << QStringList()
        << u"the terminal's clock drifted by 61 s since its offset was last measured"_s << 0
        << QVariant(qint64(61000));
    QTest::newRow("clock ran ahead")
        << QDateTime(Today, QTime(9, 0)) << QStringList{u"07:00:00"_s}
        << u"the terminal's clock drifted by 95 s since its offset was last measured"_s << 1
        << QVariant(qint64(-94600));
}

void tst_Journal::doubtfulPunchIsKeptForReview()
{
    QFETCH(QDateTime, taken);
    QFETCH(QStringList, before);
    QFETCH(QString, reason);
    QFETCH(int, acceptedSlot);
    QFETCH(QVariant, measuredOffset);
    Database &db = mServer->state.database();
    QString error;
    if (reason.contains(u"closed day"_s))
        QVERIFY2(ClosedPeriod::close(db, Today.addDays(-1), &error), qPrintable(error));
    if (!before.isEmpty()) {
        QStringList columns{u"emp_id"_s, u"rsdate"_s};
        QVariantList values{u"A12"_s, Today};
        const QStringList slotNames{u"in1"_s, u"out1"_s, u"in2"_s, u"out2"_s, u"in3"_s, u"out3"_s};
        for (int i = 0; i < before.size(); ++i) {
            columns << slotNames[i];
            values << before[i];
        }
        QVERIFY(
            execSql(db,
                    u"INSERT INTO timesheet (%1) VALUES (%2)"_s.arg(
                        columns.join(u", "_s), QStringList(values.size(), u"?"_s).join(u", "_s)),
                    values));
    }
    const QVariantList stored = slotsOf(Today);
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    if (measuredOffset.isValid())
        terminal->send(JournalProtocol::offset(measuredOffset.toLongLong()));
    terminal->send(punchLine(1, u"A12"_s, taken));
    QCOMPARE(terminal->nextLine(), ackLine(1, "REVIEW", u"Maria Lopez"_s, QString(), reason));
    QCOMPARE(slotsOf(Today), stored);
    QCOMPARE(slotsOf(taken.date()), taken.date() == Today ? stored : QVariantList());
    QTRY_COMPARE(mLog->count(u"kept for review: "_s + reason), 1);
    const QList<QVariantList> kept
        = queryRows(db, u"SELECT outcome, reason, emp_id, terminal_id FROM delivered_punch"_s);
    QCOMPARE(kept, (QList<QVariantList>{{u"REVIEW"_s, reason, u"A12"_s, TerminalId}}));

    // On the list to review, with its time by the server's clock and why it waits.
    std::vector<LateReview> reviews;
    QVERIFY2(lateReviews(db, &reviews, &error), qPrintable(error));
    QCOMPARE(reviews.size(), size_t(1));
    QCOMPARE(reviews[0].punchId, punchId(1));
    QCOMPARE(reviews[0].taken, taken);
    QCOMPARE(reviews[0].reason, reason);
    const QString logged = u"SELECT count(*) FROM change_log"_s;
    const int logRows = queryRows(db, logged).value(0).value(0).toInt();

    // Accepted: into its day's record where its time falls, logged, and off the list.
    mServer->clock.set(2008, 3, 5, 16, 0, 0);
    const bool accepted
        = acceptLatePunch(db, mServer->clock, punchId(1), u"administrator"_s, &error);
    QCOMPARE(accepted, acceptedSlot >= 0);
    if (accepted) {
        QCOMPARE(slotsOf(taken.date()).value(acceptedSlot).toString(),
                 taken.time().toString(u"hh:mm:ss"_s));
        QCOMPARE(queryRows(db, logged).value(0).value(0).toInt(), logRows + 2);
        const QString author
            = queryRows(db,
                        u"SELECT changed_by FROM change_log WHERE table_name = 'timesheet' "
                        "ORDER BY seq DESC LIMIT 1"_s)
                  .value(0)
                  .value(0)
                  .toString();
        QVERIFY2(author.startsWith(
                     u"administrator, accepted a late punch from terminal %1"_s.arg(TerminalId)),
                 qPrintable(author));
        QVERIFY(lateReviews(db, &reviews, &error));
        QVERIFY(reviews.empty());
        // Once accepted it cannot be dropped.
        QVERIFY(!dropLatePunch(db, mServer->clock, punchId(1), u"administrator"_s, &error));
        QVERIFY2(error.contains(u"waits for review"_s), qPrintable(error));
        return;
    }
    // Refused with the reason; nothing written.
    QVERIFY2(error.startsWith(u"The punch cannot be placed: "_s + reason), qPrintable(error));
    QCOMPARE(slotsOf(Today), stored);
    QCOMPARE(queryRows(db, logged).value(0).value(0).toInt(), logRows);

    // Dropped: off the list, nothing recorded, and the change log says who dropped it.
    QVERIFY2(dropLatePunch(db, mServer->clock, punchId(1), u"administrator"_s, &error),
             qPrintable(error));
    QVERIFY(lateReviews(db, &reviews, &error));
    QVERIFY(reviews.empty());
    QCOMPARE(slotsOf(Today), stored);
    QCOMPARE(queryRows(db,
                       u"SELECT changed_by, action, table_name, emp_id, old_values, new_values "
                       "FROM change_log ORDER BY seq DESC LIMIT 1"_s),
             (QList<QVariantList>{
                 {u"administrator, dropped a late punch from terminal %1"_s.arg(TerminalId),
                  u"update"_s,
                  u"delivered_punch"_s,
                  u"A12"_s,
                  u"{\"outcome\":\"REVIEW\",\"punch_id\":\"%1\"}"_s.arg(punchId(1)),
                  u"{\"outcome\":\"DROPPED\",\"punch_id\":\"%1\"}"_s.arg(punchId(1))}}));
    // Delivered again, a dropped punch is acknowledged as such and stays dropped.
    terminal->send(punchLine(1, u"A12"_s, taken));
    QCOMPARE(terminal->nextLine(), ackLine(1, "DROPPED", u"Maria Lopez"_s, QString(), reason));
    QCOMPARE(slotsOf(Today), stored);
}

void tst_Journal::clockDriftUpToAMinuteIsPlaced()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    // Measured now 60 s more than when the punches were taken: a minute is allowed.
    terminal->send(JournalProtocol::offset(62000));
    terminal->send(punchLine(1, u"A12"_s, QDateTime(Today, QTime(8, 0)), 2000));
    QCOMPARE(terminal->nextLine(), ackLine(1, "RIN", u"Maria Lopez"_s, u"08:00:00"_s));
    // The last measurement counts: measured again, the next punch is 60.001 s off.
    terminal->send(JournalProtocol::offset(62001));
    terminal->send(punchLine(2, u"A12"_s, QDateTime(Today, QTime(12, 0)), 2000));
    QCOMPARE(terminal->nextLine(),
             ackLine(2,
                     "REVIEW",
                     u"Maria Lopez"_s,
                     QString(),
                     u"the terminal's clock drifted by 60 s since its offset was last measured"_s));
    // A punch of just now carries the offset just measured and is an ordinary punch.
    terminal->send(punchLine(3, u"A12"_s, mServer->clock.now().addSecs(-2), 62001));
    QCOMPARE(terminal->nextLine(), ackLine(3, "OUT", u"Maria Lopez"_s, u"15:00:00"_s));
    QCOMPARE(slotsOf(Today),
             (QVariantList{
                 u"08:00:00"_s, u"15:00:00"_s, QVariant(), QVariant(), QVariant(), QVariant()}));

    // Another connection starts without a measurement: no check until it says.
    const auto other = acceptedTerminal();
    QVERIFY(other);
    other->send(JournalProtocol::announcement({u"ffffffffffffffffffffffffffffffff"_s, QString()}));
    QVERIFY(other->nextLine().startsWith("HLJ1\t"));
    other->send(punchLine(4, u"A12"_s, QDateTime(Today, QTime(14, 0)), 900000));
    QCOMPARE(other->nextLine(), ackLine(4, "OUT", u"Maria Lopez"_s, u"14:00:00"_s));
    other->send("OFFSET\tsoon\n");
    QCOMPARE(other->nextLine(), "ERR\t" + JournalProtocol::text(u"the offset is not a number"_s));
}

void tst_Journal::lateOutAfterMidnight_data()
{
    QTest::addColumn<QString>("rules");    // the employee's set since February
    QTest::addColumn<QString>("signedIn"); // yesterday's open sign-in
    QTest::addColumn<QString>("earlier");  // a punch of today stored before, or empty
    QTest::addColumn<bool>("closedYesterday");
    QTest::addColumn<QByteArray>("outcome");
    QTest::addColumn<QList<QVariantList>>("after");
    const QVariant none;
    const QString yesterday = u"2008-03-04"_s;
    const QString today = u"2008-03-05"_s;
    QTest::newRow("night shift") << u"us-federal"_s << u"22:00:00"_s << QString() << false
                                 << QByteArray("OUT")
                                 << QList<QVariantList>{
                                        {yesterday, u"22:00:00"_s, u"06:00:00"_s, none}};
    QTest::newRow("part: a new day")
        << u"part"_s << u"22:00:00"_s << QString() << false << QByteArray("RIN")
        << QList<QVariantList>{{yesterday, u"22:00:00"_s, none, none},
                               {today, u"06:00:00"_s, none, none}};
    // 16 hours is the pair limit: a sign-in 17 hours before is left open.
    QTest::newRow("beyond the pair limit")
        << u"us-federal"_s << u"13:00:00"_s << QString() << false << QByteArray("RIN")
        << QList<QVariantList>{{yesterday, u"13:00:00"_s, none, none},
                               {today, u"06:00:00"_s, none, none}};
    // Today has a punch before it: the live punch would have gone into today too.
    QTest::newRow("today begun before it")
        << u"us-federal"_s << u"22:00:00"_s << u"05:00:00"_s << false << QByteArray("OUT")
        << QList<QVariantList>{{yesterday, u"22:00:00"_s, none, none},
                               {today, u"05:00:00"_s, u"06:00:00"_s, none}};
    // Today's punches after it (a sign-in beyond the limit) stay; yesterday is closed by it.
    QTest::newRow("today begun after it")
        << u"us-federal"_s << u"22:00:00"_s << u"14:30:00"_s << false << QByteArray("OUT")
        << QList<QVariantList>{{yesterday, u"22:00:00"_s, u"06:00:00"_s, none},
                               {today, u"14:30:00"_s, none, none}};
    QTest::newRow("yesterday closed")
        << u"us-federal"_s << u"22:00:00"_s << QString() << true << QByteArray("RIN")
        << QList<QVariantList>{{yesterday, u"22:00:00"_s, none, none},
                               {today, u"06:00:00"_s, none, none}};
}

void tst_Journal::lateOutAfterMidnight()
{
    QFETCH(QString, rules);
    QFETCH(QString, signedIn);
    QFETCH(QString, earlier);
    QFETCH(bool, closedYesterday);
    QFETCH(QByteArray, outcome);
    QFETCH(QList<QVariantList>, after);
    Database &db = mServer->state.database();
    QString error;
    QVERIFY2(PayRuleRecords::assign(db, u"A12"_s, rules, QDate(2008, 2, 1), &error),
             qPrintable(error));
    QVERIFY(addTimesheet(db, u"A12"_s, Today.addDays(-1), {signedIn}));
    if (!earlier.isEmpty())
        QVERIFY(addTimesheet(db, u"A12"_s, Today, {earlier}));
    if (closedYesterday)
        QVERIFY2(ClosedPeriod::close(db, Today.addDays(-1), &error), qPrintable(error));
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    // The out of the night was taken at 06:00 while the server was away; it arrives at 15:00.
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    terminal->send(punchLine(1, u"A12"_s, QDateTime(Today, QTime(6, 0))));
    QCOMPARE(terminal->nextLine(), ackLine(1, outcome, u"Maria Lopez"_s, u"06:00:00"_s));
    QCOMPARE(
        queryRows(db, u"SELECT rsdate, in1, out1, in2 FROM timesheet ORDER BY rsdate, row_key"_s),
        after);
}

void tst_Journal::unreadableLinesAreAnsweredOrClosed()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    terminal->send("PUNCH\tnot-an-id\t1\tA12\t0\t0\n");
    QCOMPARE(terminal->nextLine(),
             "ERR\t" + JournalProtocol::text(u"the punch ID is not 32 hex digits"_s));
    terminal->send("HELLO\n");
    QCOMPARE(terminal->nextLine(), "ERR\t" + JournalProtocol::text(u"unknown line"_s));
    QVERIFY(slotsOf(Today).isEmpty());
    // A line without end closes the connection.
    terminal->send(QByteArray(JournalProtocol::MaxLineLength + 10, 'x'));
    QTRY_COMPARE(terminal->socket.state(), QAbstractSocket::UnconnectedState);

    // An announcement that cannot be read closes it too.
    const auto other = acceptedTerminal();
    QVERIFY(other);
    other->send(JournalProtocol::announcementPrefix() + "short\tname\n");
    QTRY_COMPARE(other->socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(other->received, QByteArray());
}

void tst_Journal::databaseDownAcknowledgesNothing()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    const QDateTime taken(Today, QTime(8, 2, 0));
    QVERIFY(execSql(mServer->state.database(),
                    u"ALTER TABLE delivered_punch RENAME TO delivered_away"_s));
    terminal->send(punchLine(1, u"A12"_s, taken));
    // No acknowledgement: the connection closes, and the terminal keeps its punch.
    QTRY_COMPARE(terminal->socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(terminal->received, QByteArray());
    QVERIFY(slotsOf(Today).isEmpty());
    QVERIFY(execSql(mServer->state.database(),
                    u"ALTER TABLE delivered_away RENAME TO delivered_punch"_s));

    const auto again = journalTerminal();
    QVERIFY(again);
    again->send(punchLine(1, u"A12"_s, taken));
    QCOMPARE(again->nextLine(), ackLine(1, "RIN", u"Maria Lopez"_s, u"08:02:00"_s));
    QCOMPARE(slotsOf(Today).value(0).toString(), u"08:02:00"_s);
}

void tst_Journal::rateLimitsHoldForJournalTerminals()
{
    TerminalGuard::Limits limits = relaxedLimits();
    limits.idsPerSecond = 1;
    limits.burst = 2;
    limits.waitingLimit = 5;
    mListener->setLimits(limits);
    // The steady clock stands still: nothing waiting is let through meanwhile.
    mListener->setSteadyClock([] { return qint64(1000); });
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    // Thirty punches at once: a few are served, a few wait, and the connection is cut.
    QByteArray burst;
    for (int n = 1; n <= 30; ++n)
        burst += punchLine(n, u"A12"_s, QDateTime(Today, QTime(8, 0).addSecs(n * 120)));
    terminal->send(burst);
    QTRY_COMPARE(terminal->socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(terminal->received.count('\n') <= limits.burst, terminal->received.constData());
    QTRY_VERIFY(mLog->count(u"IDs wait to be served"_s) >= 1);
}

void tst_Journal::typedIdsGoBeforeADeliveredBacklog()
{
    const auto terminal = journalTerminal();
    QVERIFY(terminal);
    const auto plain = acceptedTerminal();
    QVERIFY(plain);
    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    // A journal of 300 punches of other employees arrives at once; then an ID is typed at the
    // other terminal.
    const int backlog = 300;
    QByteArray burst;
    for (int n = 1; n <= backlog; ++n) {
        const QString id = u"B%1"_s.arg(n);
        QVERIFY(addEmployee(mServer->state.database(), id, u"Last"_s, u"First"_s));
        burst += punchLine(n, id, QDateTime(Today, QTime(8, 0)));
    }
    terminal->send(burst);
    QTRY_VERIFY(terminal->received.contains('\n'));
    plain->send("A12");
    QTRY_COMPARE(plain->received, QByteArray("RINMaria Lopez"));
    // Answered while most of the backlog still waited; then the backlog goes on to its end.
    QVERIFY2(terminal->received.count('\n') < backlog / 2,
             qPrintable(QString::number(terminal->received.count('\n'))));
    // A loaded machine may take its time over 300 commits; only the order is under test here.
    QTRY_COMPARE_WITH_TIMEOUT(terminal->received.count('\n'), backlog, 120000);
    QCOMPARE(queryRows(mServer->state.database(),
                       u"SELECT count(*) FROM delivered_punch WHERE outcome = 'RIN'"_s)
                 .value(0)
                 .value(0)
                 .toInt(),
             backlog);
}

QTEST_MAIN(tst_Journal)
#include "tst_journal.moc"
