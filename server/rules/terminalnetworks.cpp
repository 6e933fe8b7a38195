#include "terminalnetworks.h"

using namespace Qt::StringLiterals;

namespace TerminalNetworks {

QStringList defaultTexts()
{
    return {u"127.0.0.0/8"_s,
            u"10.0.0.0/8"_s,
            u"172.16.0.0/12"_s,
            u"192.168.0.0/16"_s,
            u"::1/128"_s,
            u"fc00::/7"_s};
}

QList<Network> defaults()
{
    QList<Network> networks;
    for (const QString &text : defaultTexts())
        networks << *parse(text);
    return networks;
}

std::optional<Network> parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (!trimmed.contains(u'/')) {
        const QHostAddress address(trimmed);
        if (address.isNull())
            return std::nullopt;
        return Network(address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
    }
    const Network network = QHostAddress::parseSubnet(trimmed);
    if (network.first.isNull() || network.second < 0)
        return std::nullopt;
    return network;
}

bool contains(const QList<Network> &networks, const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QHostAddress peer = isV4 ? QHostAddress(v4) : address;
    for (const Network &network : networks) {
        if (peer.isInSubnet(network))
            return true;
    }
    return false;
}

} // namespace TerminalNetworks
