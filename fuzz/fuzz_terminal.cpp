// libFuzzer target for what the server does with the bytes terminals send: the bytes are split
// into messages, each decoded as the listener decodes one read, and served in one batch against
// a real database kept in memory (a file on tmpfs). Any broken rule traps.
#include "common/protocol.h"
#include "rules/terminalservice.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

struct Employee
{
    QString id;
    QVariant lastName;
    QVariant firstName;
};

const QList<Employee> &employees()
{
    static const QList<Employee> list{
        {u"A12"_s, u"Lopez"_s, u"Maria"_s},
        {u"1234"_s, u"One"_s, u"Ann"_s},
        {u"J\u00e9"_s, u"N\u00fa\u00f1ez"_s, u"Jos\u00e9"_s},
        {u"x"_s, QVariant(), QVariant()},
        {u" B 7 "_s, u"Blank"_s, QVariant()},
    };
    return list;
}

struct Fixture
{
    Fixture()
    {
        // The database file lives in memory where there is a tmpfs.
        if (QDir(u"/dev/shm"_s).exists())
            qputenv("TMPDIR", "/dev/shm");
        store = std::make_unique<TestStore>(u"not a hash"_s);
        check(store->db.isOpen(), "database opens");
        for (const Employee &employee : employees())
            check(addEmployee(store->db, employee.id, employee.lastName, employee.firstName),
                  "employee added");
        store->clock.set(2008, 3, 5, 7, 0, 0);
        service = std::make_unique<TerminalService>(store->db, store->clock);
    }

    int argc = 1;
    char name[16] = "fuzz_terminal";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    std::unique_ptr<TestStore> store;
    std::unique_ptr<TerminalService> service;
    unsigned runs = 0;
};

const Employee *employeeOf(const QString &id)
{
    for (const Employee &employee : employees()) {
        if (employee.id == id)
            return &employee;
    }
    return nullptr;
}

// Every day's row of every employee: slots filled from the first on, no gap, one row a day.
void checkTimesheets(Database &db)
{
    QSqlQuery rows(db.connection());
    check(rows.exec(u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet"_s),
          "timesheet reads");
    QSet<QString> days;
    while (rows.next()) {
        const QString key = rows.value(0).toString() + u'|' + rows.value(1).toString();
        check(!days.contains(key), "one row per employee and day");
        days.insert(key);
        check(employeeOf(rows.value(0).toString()) != nullptr, "rows only for employees");
        bool empty = false;
        for (int slot = 2; slot < 8; ++slot) {
            if (rows.value(slot).isNull())
                empty = true;
            else
                check(!empty, "no filled slot after an empty one");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture *fixture = new Fixture;
    if (size == 0)
        return 0;
    // The first byte moves the clock on, so that days change and slots fill.
    FakeClock &clock = fixture->store->clock;
    clock.set(clock.now().addSecs(qint64(data[0]) * 97));
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    // One message per read; reads are split at the record separator, at most 32 of them.
    std::vector<QString> ids;
    for (const QByteArray &read : rest.split('\x1e')) {
        if (ids.size() == 32)
            break;
        const QString id = Protocol::decode(read);
        check(Protocol::encode(id) == read, "decode then encode gives the bytes back");
        ids.push_back(id);
    }

    const std::vector<TerminalService::Answer> answers = fixture->service->serve(ids);
    check(answers.size() == ids.size(), "one answer per ID");
    for (size_t i = 0; i < ids.size(); ++i) {
        const TerminalService::Answer &answer = answers[i];
        check(answer.reply.isEmpty() != answer.reason.isEmpty(), "a reply or a reason");
        const Employee *employee = employeeOf(ids[i]);
        if (!employee) {
            check(answer.reply == u"NRF"_s, "an unknown ID gets NRF");
            check(!answer.punched, "an unknown ID punches nothing");
            continue;
        }
        if (answer.reply.isEmpty()) {
            check(answer.reason.contains(u"the day is full"_s), "only a full day goes unanswered");
            continue;
        }
        const QString name = employee->firstName.toString() + u' ' + employee->lastName.toString();
        check(answer.punched, "an employee's reply is a punch");
        check(answer.reply == u"RIN"_s + name || answer.reply == u"OUT"_s + name,
              "RIN or OUT and the employee's name");
    }
    if (++fixture->runs % 256 == 0) {
        checkTimesheets(fixture->store->db);
        // Start again now and then, so that punches are not all refused for full days.
        QSqlQuery clear(fixture->store->db.connection());
        check(clear.exec(u"DELETE FROM timesheet"_s), "timesheet cleared");
    }
    return 0;
}
