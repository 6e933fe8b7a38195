#pragma once

#include <QByteArray>
#include <QString>

// The punch protocol between a terminal and the server: one TCP connection per terminal, each
// read taken whole as one message, texts in one single-byte code page on both ends.
namespace Protocol {

constexpr quint16 Port = 50505;

// Server to terminal.
inline constexpr char ConnectionAccepted[] = "CRA";
inline constexpr char NoRecordFound[] = "NRF";
inline constexpr char SignedInKind[] = "RIN";
inline constexpr char SignedOutKind[] = "OUT";
constexpr int KindLength = 3;

// The wire's code page is Latin-1. A character outside it cannot travel and becomes '?'.
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

// "RIN"/"OUT" + first name + one blank + last name.
QString punchReply(const char *kind, const QString &firstName, const QString &lastName);

} // namespace Protocol
