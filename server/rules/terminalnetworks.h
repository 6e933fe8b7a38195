#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The networks terminals may connect from (the setting TerminalNetworks): a list of networks
// in CIDR form. A terminal's replies tell which IDs exist and whose they are, so only the
// shop's own networks are served.
namespace TerminalNetworks {

using Network = QPair<QHostAddress, int>;

// Loopback and the private ranges: 127/8, 10/8, 172.16/12, 192.168/16, ::1, fc00::/7. Not
// link-local (169.254/16, fe80::/10): any host on the same wire has such an address without
// being given one.
QStringList defaultTexts();
QList<Network> defaults();

// "192.168.0.0/16", "10.1.2.3" (one address), "fe80::/10"; nothing when it is not a network.
std::optional<Network> parse(const QString &text);

// Whether `address` (an IPv4-mapped IPv6 address counts as its IPv4 form) lies in one of them.
bool contains(const QList<Network> &networks, const QHostAddress &address);

} // namespace TerminalNetworks
