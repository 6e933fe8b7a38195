#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The journal form of the terminal protocol (docs/protocol.md): a terminal that keeps a journal
// of its punches announces itself once after "CRA"; from then on both sides send lines ending in
// a line feed, fields separated by tabs, text fields percent-encoded UTF-8.
namespace JournalProtocol {

// The announcement starts with a NUL byte, which no typed ID holds.
QByteArray announcementPrefix();
// The longest line either side accepts; a longer one closes the connection.
constexpr int MaxLineLength = 4096;

// Fields of one line, and the line back from them (with its line feed).
QList<QByteArray> fields(const QByteArray &line);
QByteArray line(const QList<QByteArray> &fields);
// A text field.
QByteArray text(const QString &value);
QString fromText(const QByteArray &field);
// Whole lines taken from the front of `buffer`, without their line feeds; what follows the last
// stays. Nothing, when a line is longer than MaxLineLength.
std::optional<QList<QByteArray>> takeLines(QByteArray *buffer);

// An ID made of 128 random bits, as 32 lower-case hex digits.
QString randomId();
bool isId(const QString &text);

// Terminal to server.
struct Announcement
{
    QString terminalId;
    QString name;
};
QByteArray announcement(const Announcement &announcement);
// The announcement line (the NUL and the line feed gone); nothing when it is none.
std::optional<Announcement> parseAnnouncement(const QByteArray &line);

struct Punch
{
    QString punchId;
    qint64 sequence = 0;
    QString empId;
    qint64 terminalMs = 0;
    qint64 offsetMs = 0;
};
QByteArray punch(const Punch &punch);
// The offset to the server's clock the terminal has just measured (after the welcome and after
// every answer to TIME), so that the server can tell how far its clock moved since a journaled
// punch was taken.
QByteArray offset(qint64 offsetMs);

// Server to terminal.
QByteArray welcome(qint64 serverMs);
QByteArray time(qint64 serverMs);

struct Ack
{
    QString punchId;
    QString outcome; // RIN, OUT, NRF, FULL, REVIEW
    QString name;
    QString time;
    QString reason;
};
QByteArray ack(const Ack &ack);

// One line as the server reads it.
struct Request
{
    enum Kind { Time, Name, Punch, Offset, Bad } kind = Bad;
    QString name;
    qint64 offsetMs = 0;
    JournalProtocol::Punch punch;
    QString problem; // why it is Bad
};
Request parseRequest(const QByteArray &line);

// One line as the terminal reads it.
struct Reply
{
    enum Kind { Welcome, Time, Ack, Error, Bad } kind = Bad;
    qint64 serverMs = 0;
    JournalProtocol::Ack ack;
    QString problem;
};
Reply parseReply(const QByteArray &line);

} // namespace JournalProtocol
