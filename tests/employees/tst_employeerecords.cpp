/*
 * Exercises the employee rules in EmployeeRecords against a real database that init creates fresh
 * for each test and cleanup discards. Most tests build a full, valid set of typed values with
 * typed(), replace one column, and call add or update with the fixed date Today. They then check
 * both the returned EmployeeAnswer (its outcome, text, detail and the column to go back to) and
 * the rows actually left in the employee and timesheet tables. Update only works on a current
 * employee, so update tests call find first, while a successful add makes the saved employee
 * current. Two tests run only on PostgreSQL: they race separate connections, each on its own
 * thread, for one new ID and check that exactly one of them wins.
 */
#include "rules/employeerecords.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"

#include <QTest>

#include <array>
#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Registers the Outcome enum with the meta-type system so it can be a QTest data column and a
// QFETCH target.
Q_DECLARE_METATYPE(EmployeeAnswer::Outcome)

// The employee rules without a window: what the record window and any other front end share.
class TestEmployeeRecords : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before every test function and cleanup after it, so no test sees rows left
    // by another.
    void init();
    void cleanup();
    void twoSitesAddingOneIdAtOnce();
    void twoSitesSavingOneIdTogether_data();
    void twoSitesSavingOneIdTogether();
    void addRefusesIncompleteRecords_data();
    void addRefusesIncompleteRecords();
    void addWritesEachColumnInItsForm();
    void doubleTimeWageMayBeBlank_data();
    void doubleTimeWageMayBeBlank();
    void dateOfBirth_data();
    void dateOfBirth();
    void updateChecksLikeAdd_data();
    void updateChecksLikeAdd();
    void addRefusesAnIdInUse_data();
    void addRefusesAnIdInUse();
    void idChangeLeavesTheTimeRecords();
    void updateRefusesAnotherEmployeesId();
    void updateKeepsWorkingOnASharedId();
    void updateWithoutCurrentEmployee();
    void findIsExact();
    void closedDatabaseSavesNothing();

private:
    // Valid only between init and cleanup, while mStore exists.
    Database &db() { return mStore->db; }
    // Counts every employee row; the tests use it to show that a refused save wrote nothing.
    int employees() { return queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(); }

    // Owns the temporary database. It is replaced in init and reset in cleanup, so each test
    // starts with empty tables.
    std::unique_ptr<TestStore> mStore;
};

namespace {

// Passed to add and update as the present day, so the date-of-birth checks give the same result on
// any run. For example, the "yesterday" row becomes 2008-03-04.
const QDate Today(2008, 3, 5);

// A complete record as the window hands it over.
QVariantMap typed(const QString &id, const QString &last, const QString &first)
{
    QVariantMap values;
    // Each column that EmployeeRecords::columns() lists gets a value its form accepts, so a test
    // that overwrites one column can fail only because of that column. Numbers are given as the
    // text "0", the way the window hands them over.
    for (const EmployeeColumn &column : EmployeeRecords::columns()) {
        switch (column.form) {
        case EmployeeForm::Day:
            values.insert(column.column, QDate(2001, 2, 3));
            break;
        case EmployeeForm::Flag:
            values.insert(column.column, true);
            break;
        case EmployeeForm::Number:
            values.insert(column.column, u"0"_s);
            break;
        default:
            values.insert(column.column, QString());
            break;
        }
    }
    // Inserted after the loop so they replace the empty text the default case gave these three
    // columns. An empty ID or name would be refused as Missing.
    values.insert(u"emp_id"_s, id);
    values.insert(u"emp_lname"_s, last);
    values.insert(u"emp_fname"_s, first);
    return values;
}

} // namespace

// Two servers on one PostgreSQL database give out the same new ID at the same moment: the one
// that comes second finds it taken, whatever the letter case.
void TestEmployeeRecords::twoSitesAddingOneIdAtOnce()
{
    if (!TestEngine::isPostgres())
        QSKIP("a SQLite file has one writer at a time; the race needs a shared database");
    // Read on the main thread so the second thread can open its own connection to the same
    // database.
    const QString location = mStore->database.path();
    const QString password = mStore->database.password();
    // The first site is half-way through its save: it holds the ID and has written the row.
    Transaction first(db());
    QVERIFY(first.isActive());
    QVERIFY(db().lockEmployeeId(u"N7"_s));
    QVERIFY(addEmployee(db(), u"N7"_s, u"First"_s, u"Site"_s));

    // The second site, on a connection (and a thread) of its own, saves the same ID.
    std::atomic<int> outcome = -1;
    QString detail;
    // The inner block destroys the records object before its connection, and both before the
    // thread ends.
    std::thread second([&] {
        {
            Database other(u"second_site"_s);
            if (!other.open(location, password)) {
                outcome = 100;
                return;
            }
            EmployeeRecords records(other);
            if (!records.open()) {
                outcome = 101;
                return;
            }
            const EmployeeAnswer answer
                = records.add(typed(u"n7"_s, u"Second"_s, u"Site"_s), Today);
            // Written only on the thread and read only after join, so the QString is never touched
            // by both threads at once.
            detail = answer.text + u' ' + answer.detail;
            outcome = int(answer.outcome);
        }
    });
    // It waits for the first one's ID rather than finding it free.
    const bool waited = QTest::qWaitFor(
        [&] {
            // Waits up to 10000 ms until the second site shows as an ungranted advisory lock in
            // pg_locks, or has already answered. The commit after the wait is then the event that
            // lets the second site continue.
            return queryValue(db(),
                              u"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                              "NOT granted"_s)
                           .toInt()
                       > 0
                   || outcome != -1;
        },
        10000);
    // Committing releases the first site's hold on the ID, so the second site goes on and finds N7
    // already saved.
    QVERIFY(first.commit());
    second.join();
    // Checked only after join. A failing QVERIFY returns from the function, and leaving a
    // std::thread still joinable would end the whole process.
    QVERIFY(waited);
    QCOMPARE(outcome.load(), int(EmployeeAnswer::Outcome::IdInUse));
    QVERIFY2(detail.contains(u"Already Used by Site First"_s), qPrintable(detail));
    // Exactly one N7 row means the second add wrote nothing.
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM employee WHERE emp_id = 'N7'"_s).toInt(), 1);
}

// The row flag decides whether the South site adds a new employee or updates an existing one to
// the new ID.
void TestEmployeeRecords::twoSitesSavingOneIdTogether_data()
{
    QTest::addColumn<bool>("secondUpdates");
    QTest::newRow("save and save") << false;
    QTest::newRow("save and update") << true;
}

// Two sites press "Save" (or one "Update", giving an employee the ID) for the same new ID at the
// same moment, round after round: each time one of them has it, and the other hears the ID is in
// use, as it would from a single site.
void TestEmployeeRecords::twoSitesSavingOneIdTogether()
{
    if (!TestEngine::isPostgres())
        QSKIP("a SQLite file has one writer at a time; the race needs a shared database");
    QFETCH(bool, secondUpdates);
    const QString location = mStore->database.path();
    const QString password = mStore->database.password();
    // Each round races on its own ID, NEWn. The updating site also needs its own existing
    // employee, OLDn, to rename.
    constexpr int Rounds = 12;
    for (int round = 0; round < Rounds; ++round)
        QVERIFY(addEmployee(db(), u"OLD%1"_s.arg(round), u"Cruz"_s, u"Ana"_s));

    // Each thread writes only to its own Site. The main thread reads both only after joining the
    // threads.
    struct Site
    {
        QString name;
        bool updates = false;
        std::vector<EmployeeAnswer> answers;
        QString failure;
    };
    std::array<Site, 2> sites{Site{u"North"_s, false, {}, {}},
                              Site{u"South"_s, secondUpdates, {}, {}}};
    // Both threads meet here before every save, so the two saves of a round start as close
    // together as possible.
    std::barrier together(2);
    auto work = [&](Site &site) {
        Database own(u"site_"_s + site.name);
        own.setSiteName(site.name);
        const bool opened = own.open(location, password);
        EmployeeRecords records(own);
        const bool ready = opened && records.open();
        // After a failed open the loop still runs and reaches the barrier every round. A thread
        // that returned early would leave the other one waiting forever in arrive_and_wait.
        if (!ready)
            site.failure = own.errorString() + records.readError();
        for (int round = 0; round < Rounds; ++round) {
            const QString id = u"NEW%1"_s.arg(round);
            // Letter case differs between the sites: still one ID.
            const QString typedId = site.name == u"North"_s ? id : id.toLower();
            // The updating site's find runs before the barrier, so the query does not delay its
            // save after the meeting point. A failed find or a failed open counts as not found.
            const bool found = ready && (!site.updates || records.find(u"OLD%1"_s.arg(round)));
            together.arrive_and_wait();
            if (!found) {
                // An empty answer keeps both answer lists at Rounds entries, because the checks
                // below index them by round.
                site.answers.push_back({});
                continue;
            }
            // An update renames the found OLDn employee to NEWn. An add inserts a new employee
            // whose last name is the site's name.
            site.answers.push_back(site.updates
                                       ? records.update(typed(typedId, u"Cruz"_s, u"Ana"_s), Today)
                                       : records.add(typed(typedId, site.name, u"Site"_s), Today));
        }
    };
    std::thread north([&] { work(sites[0]); });
    std::thread south([&] { work(sites[1]); });
    north.join();
    south.join();
    QVERIFY2(sites[0].failure.isEmpty() && sites[1].failure.isEmpty(),
             qPrintable(sites[0].failure + sites[1].failure));

    for (int round = 0; round < Rounds; ++round) {
        const QString id = u"NEW%1"_s.arg(round);
        const EmployeeAnswer &a = sites[0].answers[size_t(round)];
        const EmployeeAnswer &b = sites[1].answers[size_t(round)];
        // Exactly one of the two sites must succeed in each round.
        QVERIFY2(a.ok() != b.ok(), qPrintable(id + u": "_s + a.text + u" / "_s + b.text));
        const EmployeeAnswer &refused = a.ok() ? b : a;
        QCOMPARE(refused.outcome, EmployeeAnswer::Outcome::IdInUse);
        QVERIFY2(refused.text.startsWith(u"Employee ID \""_s)
                     && refused.text.contains(u"\" Is Already Used by "_s),
                 qPrintable(refused.text));
        // Comparing lower() on both sides counts NEWn and newn as the same ID. One row therefore
        // shows the losing site wrote nothing in either spelling.
        QCOMPARE(queryValue(
                     db(), u"SELECT count(*) FROM employee WHERE lower(emp_id) = lower(?)"_s, {id})
                     .toInt(),
                 1);
    }
}

void TestEmployeeRecords::init()
{
    mStore = std::make_unique<TestStore>();
    // A failed check in init fails the test before its body runs.
    QVERIFY(db().isOpen());
}

void TestEmployeeRecords::cleanup()
{
    mStore.reset();
}

void TestEmployeeRecords::addRefusesIncompleteRecords_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<EmployeeAnswer::Outcome>("outcome");
    QTest::addColumn<QString>("text");
    // goBackTo is the column the window should return to. It is empty where the refusal is for a
    // missing ID or name.
    QTest::addColumn<QString>("goBackTo");

    using enum EmployeeAnswer::Outcome;
    QTest::newRow("no ID") << u"emp_id"_s << QString() << Missing << u"Employee ID Empty"_s
                           << QString();
    // IDs made only of blanks, tabs or newlines count as empty, not as a bad value.
    QTest::newRow("one blank ID") << u"emp_id"_s << u" "_s << Missing << u"Employee ID Empty"_s
                                  << QString();
    QTest::newRow("two blanks ID")
        << u"emp_id"_s << u"  "_s << Missing << u"Employee ID Empty"_s << QString();
    QTest::newRow("tab ID") << u"emp_id"_s << u"\t"_s << Missing << u"Employee ID Empty"_s
                            << QString();
    QTest::newRow("blanks and tab ID")
        << u"emp_id"_s << u" \t \n"_s << Missing << u"Employee ID Empty"_s << QString();
    QTest::newRow("sex free text") << u"emp_sex"_s << u"Female1/1990"_s << BadValue
                                   << u"Sex Must Be Male, Female or Left Empty"_s << u"emp_sex"_s;
    // Sex is accepted only as exactly "Male", "Female" or empty. Another letter case or a trailing
    // blank is refused.
    QTest::newRow("sex in another case")
        << u"emp_sex"_s << u"female"_s << BadValue << u"Sex Must Be Male, Female or Left Empty"_s
        << u"emp_sex"_s;
    QTest::newRow("sex with a blank")
        << u"emp_sex"_s << u"Male "_s << BadValue << u"Sex Must Be Male, Female or Left Empty"_s
        << u"emp_sex"_s;
    QTest::newRow("no last name") << u"emp_lname"_s << QString() << Missing
                                  << u"Employee Last Name Empty"_s << QString();
    QTest::newRow("no first name")
        << u"emp_fname"_s << QString() << Missing << u"Employee First Name Empty"_s << QString();
    QTest::newRow("regular wage text")
        << u"reg_wage"_s << u"ten"_s << NotANumber
        << u"Regular Wage Must Be a Number, Such as 12.50"_s << u"reg_wage"_s;
    // A blank regular wage is refused as not a number. The double-time wage is the only wage that
    // may be left blank.
    QTest::newRow("regular wage empty")
        << u"reg_wage"_s << u"  "_s << NotANumber
        << u"Regular Wage Must Be a Number, Such as 12.50"_s << u"reg_wage"_s;
    // 1e999 overflows a double to infinity and is refused like text.
    QTest::newRow("overtime wage infinite")
        << u"ot_wage"_s << u"1e999"_s << NotANumber
        << u"Overtime Wage Must Be a Number, Such as 12.50"_s << u"ot_wage"_s;
    QTest::newRow("double-time wage text")
        << u"dt_wage"_s << u"double"_s << NotANumber
        << u"Double Time Wage Must Be a Number, Such as 25.00"_s << u"dt_wage"_s;
    // Only a point works as the decimal separator; a comma is refused.
    QTest::newRow("double-time wage with a comma")
        << u"dt_wage"_s << u"25,00"_s << NotANumber
        << u"Double Time Wage Must Be a Number, Such as 25.00"_s << u"dt_wage"_s;
}

void TestEmployeeRecords::addRefusesIncompleteRecords()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(EmployeeAnswer::Outcome, outcome);
    QFETCH(QString, text);
    QFETCH(QString, goBackTo);

    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVariantMap values = typed(u"A1"_s, u"Doe"_s, u"Jane"_s);
    values.insert(column, value);
    const EmployeeAnswer answer = records.add(values, Today);
    QCOMPARE(answer.outcome, outcome);
    QCOMPARE(answer.text, text);
    QCOMPARE(answer.column, goBackTo);
    // A refused add leaves the table empty.
    QCOMPARE(employees(), 0);
}

void TestEmployeeRecords::addWritesEachColumnInItsForm()
{
    EmployeeRecords records(db());
    QVERIFY(records.open());
    // The blanks around the ID and the last name, and around the middle name below, must be
    // trimmed away in the stored row.
    QVariantMap values = typed(u"  A1 "_s, u" Doe "_s, u"Jane"_s);
    values.insert(u"emp_mname"_s, u" M "_s);
    values.insert(u"emp_sex"_s, u"Female"_s);
    values.insert(u"emp_address"_s, u" \t "_s);
    // The zip code keeps its blanks. Blanks around the regular wage do not stop it being read as
    // 12.5.
    values.insert(u"zip"_s, u" 1000 "_s);
    values.insert(u"reg_wage"_s, u" 12.5"_s);
    values.insert(u"status"_s, false);
    const EmployeeAnswer answer = records.add(values, Today);
    QVERIFY2(answer.ok(), qPrintable(answer.text + answer.detail));
    // Blank text is stored empty, never as a blank; other text as typed.
    QCOMPARE(queryRows(db(),
                       u"SELECT emp_id, emp_lname, emp_mname, emp_sex, city, emp_address, zip, "
                       "reg_wage, status, emp_dob FROM employee"_s),
             (QList<QVariantList>{{u"A1"_s,
                                   u"Doe"_s,
                                   u"M"_s,
                                   u"Female"_s,
                                   u""_s,
                                   u""_s,
                                   u" 1000 "_s,
                                   12.5,
                                   0,
                                   u"2001-02-03"_s}}));
    // The saved employee is the current one.
    QVERIFY(records.hasCurrent());
    // The current employee holds the trimmed ID.
    QCOMPARE(records.value(u"emp_id"_s).toString(), u"A1"_s);
}

void TestEmployeeRecords::doubleTimeWageMayBeBlank_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored");
    // Blank: twice the regular wage, which the database keeps as NULL.
    QTest::newRow("empty") << QString() << QVariant();
    QTest::newRow("blanks") << u" \t "_s << QVariant();
    // Blanks around a typed wage are allowed, and the stored value is 30.5.
    QTest::newRow("a wage") << u" 30.5 "_s << QVariant(30.5);
}

void TestEmployeeRecords::doubleTimeWageMayBeBlank()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVariantMap values = ::typed(u"A1"_s, u"Doe"_s, u"Jane"_s);
    values.insert(u"dt_wage"_s, typed);
    EmployeeAnswer answer = records.add(values, Today);
    QVERIFY2(answer.ok(), qPrintable(answer.text));
    QVariant held = queryValue(db(), u"SELECT dt_wage FROM employee"_s);
    QCOMPARE(held.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(held.toDouble(), stored.toDouble());
    // An update writes it the same way, over a wage stored before.
    QVERIFY(execSql(db(), u"UPDATE employee SET dt_wage = 99"_s));
    // A second records object, opened after the direct change, finds A1 and makes it current for
    // the update.
    EmployeeRecords again(db());
    QVERIFY(again.open());
    QVERIFY(again.find(u"A1"_s));
    answer = again.update(values, Today);
    QVERIFY2(answer.ok(), qPrintable(answer.text));
    held = queryValue(db(), u"SELECT dt_wage FROM employee"_s);
    // This time only whether the value is null is compared.
    QCOMPARE(held.isNull(), stored.isNull());
}

void TestEmployeeRecords::dateOfBirth_data()
{
    QTest::addColumn<QDate>("born");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("stored");

    // A blank date of birth is accepted and stored as NULL.
    QTest::newRow("blank") << QDate() << true << QVariant();
    QTest::newRow("leap day") << QDate(1988, 2, 29) << true << QVariant(u"1988-02-29"_s);
    QTest::newRow("yesterday") << Today.addDays(-1) << true << QVariant(u"2008-03-04"_s);
    // Today itself is refused: the date must be strictly before the day passed in.
    QTest::newRow("today") << Today << false << QVariant();
    QTest::newRow("next year") << QDate(2009, 1, 1) << false << QVariant();
}

void TestEmployeeRecords::dateOfBirth()
{
    QFETCH(QDate, born);
    QFETCH(bool, accepted);
    QFETCH(QVariant, stored);

    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVariantMap values = typed(u"A1"_s, u"Doe"_s, u"Jane"_s);
    values.insert(u"emp_dob"_s, born);
    const EmployeeAnswer answer = records.add(values, Today);
    if (!accepted) {
        QCOMPARE(answer.outcome, EmployeeAnswer::Outcome::BadValue);
        QCOMPARE(answer.text, u"Date of Birth Must Be a Past Date"_s);
        QCOMPARE(answer.column, u"emp_dob"_s);
        QCOMPARE(employees(), 0);
        return;
    }
    QVERIFY2(answer.ok(), qPrintable(answer.text + answer.detail));
    QCOMPARE(queryRows(db(), u"SELECT emp_dob FROM employee"_s), (QList<QVariantList>{{stored}}));
}

void TestEmployeeRecords::updateChecksLikeAdd_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("ID of blanks") << u"emp_id"_s << QVariant(u"  "_s) << u"Employee ID Empty"_s;
    QTest::newRow("ID of a tab") << u"emp_id"_s << QVariant(u"\t"_s) << u"Employee ID Empty"_s;
    QTest::newRow("wage") << u"ot_wage"_s << QVariant(u"12,5x"_s)
                          << u"Overtime Wage Must Be a Number, Such as 12.50"_s;
    QTest::newRow("sex") << u"emp_sex"_s << QVariant(u"F"_s)
                         << u"Sex Must Be Male, Female or Left Empty"_s;
    QTest::newRow("born tomorrow")
        << u"emp_dob"_s << QVariant(Today.addDays(1)) << u"Date of Birth Must Be a Past Date"_s;
}

void TestEmployeeRecords::updateChecksLikeAdd()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVERIFY(records.find(u"A1"_s));
    // The last name is changed too, so the unchanged row below shows that nothing of the refused
    // update was written.
    QVariantMap values = typed(u"A1"_s, u"Changed"_s, u"Jane"_s);
    values.insert(column, value);
    const EmployeeAnswer answer = records.update(values, Today);
    QVERIFY(!answer.ok());
    QCOMPARE(answer.text, text);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee"_s),
             (QList<QVariantList>{{u"A1"_s, u"Doe"_s}}));
}

void TestEmployeeRecords::addRefusesAnIdInUse_data()
{
    QTest::addColumn<QString>("typedId");
    QTest::addColumn<QString>("text");

    QTest::newRow("same") << u"P1"_s << u"Employee ID \"P1\" Is Already Used by Ann Held"_s;
    // The text quotes the ID as typed once trimmed. It adds the stored spelling only when that
    // differs in letter case, as with "p1" against "P1".
    QTest::newRow("other case") << u"p1"_s
                                << u"Employee ID \"p1\" Is Already Used by Ann Held as \"P1\""_s;
    QTest::newRow("blanks around")
        << u" P1 "_s << u"Employee ID \"P1\" Is Already Used by Ann Held"_s;
}

void TestEmployeeRecords::addRefusesAnIdInUse()
{
    QFETCH(QString, typedId);
    QFETCH(QString, text);

    QVERIFY(addEmployee(db(), u"P1"_s, u"Held"_s, u"Ann"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    const EmployeeAnswer answer = records.add(typed(typedId, u"Doe"_s, u"Jane"_s), Today);
    QCOMPARE(answer.outcome, EmployeeAnswer::Outcome::IdInUse);
    QCOMPARE(answer.text, text);
    // Every row's detail mentions letter case, including the exact match.
    QVERIFY(answer.detail.contains(u"letter case"_s));
    QCOMPARE(answer.column, u"emp_id"_s);
    // Only the existing P1 row remains.
    QCOMPARE(employees(), 1);
}

void TestEmployeeRecords::idChangeLeavesTheTimeRecords()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Doe"_s, u"Jane"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s, u"17:00:00"_s}));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVERIFY(records.find(u"A12"_s));
    // The new ID is stored trimmed, as Z99. The timesheet row keeps A12, so changing an employee's
    // ID does not rename that employee's time records.
    const EmployeeAnswer answer = records.update(typed(u"Z99 "_s, u"Doe"_s, u"Jane"_s), Today);
    QVERIFY2(answer.ok(), qPrintable(answer.text + answer.detail));

    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM employee"_s), (QList<QVariantList>{{u"Z99"_s}}));
    QCOMPARE(queryRows(db(), u"SELECT emp_id, rsdate FROM timesheet"_s),
             (QList<QVariantList>{{u"A12"_s, u"2008-03-04"_s}}));
}

void TestEmployeeRecords::updateRefusesAnotherEmployeesId()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(addEmployee(db(), u"B2"_s, u"Roe"_s, u"Rick"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVERIFY(records.find(u"B2"_s));
    // The clash with another employee is found regardless of case. Both rows stay as they were.
    const EmployeeAnswer answer = records.update(typed(u"a1"_s, u"Roe"_s, u"Rick"_s), Today);
    QCOMPARE(answer.outcome, EmployeeAnswer::Outcome::IdInUse);
    QCOMPARE(answer.text, u"Employee ID \"a1\" Is Already Used by Jane Doe as \"A1\""_s);
    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"A1"_s}, {u"B2"_s}}));
}

// A database from before the rule may hold one ID twice: the rows can still be corrected.
void TestEmployeeRecords::updateKeepsWorkingOnASharedId()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"First"_s, u"Row"_s));
    QVERIFY(addEmployee(db(), u"A1"_s, u"Second"_s, u"Row"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    QVERIFY(records.find(u"A1"_s));
    QVariantMap values = typed(u"A1"_s, u"First"_s, u"Row"_s);
    values.insert(u"city"_s, u"Cebu"_s);
    QVERIFY(records.update(values, Today).ok());
    // Only the first row gets the city. The update changes the row that find made current, not
    // every row that holds A1.
    QCOMPARE(queryRows(db(), u"SELECT city FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"Cebu"_s}, {QVariant()}}));
}

void TestEmployeeRecords::updateWithoutCurrentEmployee()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    // The failed find leaves no current employee, so the update that follows has no row to change.
    QVERIFY(!records.find(u"GONE"_s));
    const EmployeeAnswer answer = records.update(typed(u"X"_s, u"Typed"_s, u"Over"_s), Today);
    QCOMPARE(answer.outcome, EmployeeAnswer::Outcome::NoRecord);
    QCOMPARE(answer.text, u"There Is No Employee Record to Update"_s);
    // The typed ID "X" is not written anywhere.
    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM employee"_s), (QList<QVariantList>{{u"A1"_s}}));
}

void TestEmployeeRecords::findIsExact()
{
    QVERIFY(addEmployee(db(), u"a12"_s, u"Lower"_s, u"Case"_s));
    QVERIFY(addEmployee(db(), u"A12"_s, u"Upper"_s, u"Case"_s));
    EmployeeRecords records(db());
    QVERIFY(records.open());
    // An exact, case-sensitive match chooses the "A12" row over "a12".
    QVERIFY(records.find(u"A12"_s));
    QCOMPARE(records.value(u"emp_lname"_s).toString(), u"Upper"_s);
    // A trailing blank is not trimmed by find, so nothing matches. The failed find also clears the
    // current employee.
    QVERIFY(!records.find(u"A12 "_s));
    QVERIFY(!records.hasCurrent());
}

void TestEmployeeRecords::closedDatabaseSavesNothing()
{
    EmployeeRecords records(db());
    QVERIFY(records.open());
    // The database is closed after the records object has opened successfully.
    db().close();
    const EmployeeAnswer answer = records.add(typed(u"A1"_s, u"Doe"_s, u"Jane"_s), Today);
    QCOMPARE(answer.outcome, EmployeeAnswer::Outcome::NotSaved);
    QCOMPARE(answer.text, u"The Employee Record Could Not Be Saved"_s);
    QCOMPARE(answer.detail, u"The database is not open"_s);
    // Opening the records again also fails while the database is closed.
    QVERIFY(!records.open());

    // Reopened through the store so the row count below can be queried.
    QVERIFY(mStore->database.open(db()));
    QCOMPARE(employees(), 0);
}

// Runs the test class without a GUI application. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEmployeeRecords)
#include "tst_employeerecords.moc"
