/*
 * Builds and reads the lines of the journal form. Each line is tab-separated fields ending in a
 * line feed. Text fields travel as percent-encoded UTF-8, so they never hold a tab or line feed.
 * Builders join fields through line(), and readers split them through fields(). Received bytes go
 * through takeLines, which cuts whole lines off the buffer and enforces the length limit;
 * parseRequest then reads each line on the server, or parseReply on the terminal. Only the
 * announcement is preceded by a NUL byte.
 */
#include "journalprotocol.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace JournalProtocol {

namespace {

const QByteArray Hello = QByteArrayLiteral("HLJ1");

// toLongLong leaves 0 on failure, so callers go by the returned flag, not the value.
bool toNumber(const QByteArray &field, qint64 *value)
{
    bool ok = false;
    *value = field.toLongLong(&ok);
    return ok;
}

} // namespace

QByteArray announcementPrefix()
{
    return QByteArray(1, '\0') + Hello + '\t';
}

QList<QByteArray> fields(const QByteArray &line)
{
    // Splitting an empty line still gives one empty field, so parseRequest and parseReply may read
    // parts[0] unchecked.
    return line.split('\t');
}

QByteArray line(const QList<QByteArray> &fields)
{
    QByteArray joined;
    // Tabs go between fields only: {TIME, 5} gives TIME, a tab, 5 and a line feed.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            joined += '\t';
        joined += fields[i];
    }
    return joined + '\n';
}

QByteArray text(const QString &value)
{
    // Percent-encoding escapes tabs, line feeds, % and non-ASCII bytes, so "Ann B" becomes
    // Ann%20B.
    return value.toUtf8().toPercentEncoding();
}

QString fromText(const QByteArray &field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

std::optional<QList<QByteArray>> takeLines(QByteArray *buffer)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    // A line longer than the limit fails the call before the buffer is touched.
    for (qsizetype end; (end = buffer->indexOf('\n', start)) >= 0; start = end + 1) {
        if (end - start > MaxLineLength)
            return std::nullopt;
        lines << buffer->mid(start, end - start);
    }
    // Only whole lines are dropped: "A", a line feed and "BC" yield {A} and leave BC for the next
    // read.
    buffer->remove(0, start);
    // A tail already past the limit can only grow, so it fails now.
    if (buffer->size() > MaxLineLength)
        return std::nullopt;
    return lines;
}

QString randomId()
{
    // 128 bits fill 16 bytes, and toHex writes them as 32 lower-case digits, the form isId
    // accepts.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool isId(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QByteArray announcement(const Announcement &announcement)
{
    return QByteArray(1, '\0')
           + line({Hello, announcement.terminalId.toLatin1(), text(announcement.name)});
}

std::optional<Announcement> parseAnnouncement(const QByteArray &line)
{
    const QList<QByteArray> parts = fields(line);
    // Expects the NUL already stripped: three fields, with the marker first and a valid ID second.
    if (parts.size() != 3 || parts[0] != Hello)
        return std::nullopt;
    const QString id = QString::fromLatin1(parts[1]);
    if (!isId(id))
        return std::nullopt;
    return Announcement{id, fromText(parts[2])};
}

QByteArray punch(const Punch &punch)
{
    // parseRequest reads these fields back at the same positions, 1 to 5.
    return line({QByteArrayLiteral("PUNCH"),
                 punch.punchId.toLatin1(),
                 QByteArray::number(punch.sequence),
                 text(punch.empId),
                 QByteArray::number(punch.terminalMs),
                 QByteArray::number(punch.offsetMs)});
}

QByteArray offset(qint64 offsetMs)
{
    return line({QByteArrayLiteral("OFFSET"), QByteArray::number(offsetMs)});
}

QByteArray welcome(qint64 serverMs)
{
    return line({Hello, QByteArray::number(serverMs)});
}

QByteArray time(qint64 serverMs)
{
    return line({QByteArrayLiteral("TIME"), QByteArray::number(serverMs)});
}

QByteArray ack(const Ack &ack)
{
    return line({QByteArrayLiteral("ACK"),
                 ack.punchId.toLatin1(),
                 ack.outcome.toLatin1(),
                 text(ack.name),
                 ack.time.toLatin1(),
                 text(ack.reason)});
}

Request parseRequest(const QByteArray &line)
{
    Request request;
    const QList<QByteArray> parts = fields(line);
    const QByteArray &kind = parts[0];
    if (kind == "TIME" && parts.size() == 1) {
        request.kind = Request::Time;
    } else if (kind == "NAME" && parts.size() == 2) {
        request.kind = Request::Name;
        request.name = fromText(parts[1]);
    } else if (kind == "OFFSET" && parts.size() == 2) {
        if (toNumber(parts[1], &request.offsetMs))
            request.kind = Request::Offset;
        else
            request.problem = u"the offset is not a number"_s;
    } else if (kind == "PUNCH" && parts.size() == 6) {
        Punch &punch = request.punch;
        punch.punchId = QString::fromLatin1(parts[1]);
        punch.empId = fromText(parts[3]);
        // The checks run in order, so only the first problem is reported; the sequence may not be
        // negative, but the times may.
        if (!isId(punch.punchId))
            request.problem = u"the punch ID is not 32 hex digits"_s;
        else if (!toNumber(parts[2], &punch.sequence) || punch.sequence < 0)
            request.problem = u"the sequence number is not a number"_s;
        else if (!toNumber(parts[4], &punch.terminalMs) || !toNumber(parts[5], &punch.offsetMs))
            request.problem = u"the time or the offset is not a number"_s;
        else
            request.kind = Request::Punch;
    } else {
        request.problem = u"unknown line"_s;
    }
    return request;
}

Reply parseReply(const QByteArray &line)
{
    Reply reply;
    const QList<QByteArray> parts = fields(line);
    const QByteArray &kind = parts[0];
    // A non-numeric value falls through to "unknown line".
    if ((kind == Hello || kind == "TIME") && parts.size() == 2
        && toNumber(parts[1], &reply.serverMs)) {
        reply.kind = kind == Hello ? Reply::Welcome : Reply::Time;
    } else if (kind == "ACK" && parts.size() == 6) {
        reply.kind = Reply::Ack;
        // ACK fields are taken as sent, without checks.
        reply.ack = Ack{QString::fromLatin1(parts[1]),
                        QString::fromLatin1(parts[2]),
                        fromText(parts[3]),
                        QString::fromLatin1(parts[4]),
                        fromText(parts[5])};
    } else if (kind == "ERR" && parts.size() == 2) {
        reply.kind = Reply::Error;
        reply.problem = fromText(parts[1]);
    } else {
        reply.problem = u"unknown line"_s;
    }
    return reply;
}

} // namespace JournalProtocol
