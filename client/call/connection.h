#pragma once

#include "shared/settings.h"

#include <QObject>
#include <QTcpSocket>

#include <chrono>
#include <functional>

// The one TCP connection to the Orbel server. Lines go one way only: nothing the
// server sends is ever interpreted.
namespace zelpho {

// The port of both servers: the numeric value of pub_Port, fraction cut off,
// held within 0..65535.
quint16 orbelPort(const Settings& s);

class OrbelConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kServerLimit{4000};

    // `limit` is how long one server gets to accept the connection.
    explicit OrbelConnection(QObject* parent = nullptr,
                             std::chrono::milliseconds limit = kServerLimit);

    // EstablishConnection: the primary first, every time; the backup once when
    // pub_Orbel2 is set. `showStatus` receives "Versuche Orbel2" before the
    // backup is tried. True when a connection stands on return.
    bool EstablishConnection(const Settings& s,
                             const std::function<void(const QString&)>& showStatus);

    // The server's address as the socket reports it.
    QString remoteAddress() const;

    // Writes one command line and waits (briefly) until it has left. A
    // connection the server has closed since is made again first, to the same
    // server, within the same limit as any connect. False when no connection
    // took the line.
    bool writeLine(const QByteArray& line);

    bool isConnected() const;

private:
    bool connectTo(const QString& host, quint16 port);
    bool stillOpen();
    bool stillOpenTo(const QString& host, quint16 port);
    void discardIncoming();

    QTcpSocket m_socket;
    std::chrono::milliseconds m_limit;
    QString m_host;
    quint16 m_port = 0;
    bool m_onPrimary = false;
};

} // namespace zelpho
