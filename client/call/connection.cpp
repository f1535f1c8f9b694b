#include "client/call/connection.h"

#include "shared/text.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>

#include <algorithm>

namespace zelpho {
namespace {
constexpr int kWriteLimitMs = 1000;
}

quint16 orbelPort(const Settings& s)
{
    return static_cast<quint16>(std::clamp<qint64>(numericValue(s.pub_Port), 0, 65535));
}

OrbelConnection::OrbelConnection(QObject* parent, std::chrono::milliseconds limit)
    : QObject(parent), m_limit(limit)
{
    // Replies are never read; dropping them keeps the buffer from growing and
    // lets the socket see the server's close.
    connect(&m_socket, &QTcpSocket::readyRead, this, &OrbelConnection::discardIncoming);
}

void OrbelConnection::discardIncoming()
{
    m_socket.readAll();
}

bool OrbelConnection::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

QString OrbelConnection::remoteAddress() const
{
    return m_socket.peerAddress().toString();
}

bool OrbelConnection::stillOpen()
{
    if (!isConnected())
        return false;
    // A server that closed the connection or went away has left an
    // end-of-stream or a reset behind; reading what is pending, without
    // waiting, lets the socket notice it before a line is written into the void.
    m_socket.waitForReadyRead(0);
    discardIncoming();
    return isConnected();
}

bool OrbelConnection::stillOpenTo(const QString& host, quint16 port)
{
    if (!isConnected() || !m_onPrimary || host != m_host || port != m_port)
        return false;
    return stillOpen();
}

bool OrbelConnection::connectTo(const QString& host, quint16 port)
{
    const QDeadlineTimer deadline(m_limit);
    m_socket.abort();
    m_host.clear();
    m_socket.connectToHost(host, port);
    bool connected = isConnected();
    if (!connected)
        connected = m_socket.waitForConnected(static_cast<int>(deadline.remainingTime()));
    if (connected && !deadline.hasExpired()) {
        m_host = host;
        m_port = port;
        return true;
    }
    m_socket.abort();
    // A refused connection or an address that cannot be used fails at once; the
    // attempt still takes its full time, as a server that does not answer would.
    const qint64 rest = deadline.remainingTime();
    if (rest > 0)
        QThread::msleep(static_cast<unsigned long>(rest));
    return false;
}

bool OrbelConnection::EstablishConnection(const Settings& s,
                                          const std::function<void(const QString&)>& showStatus)
{
    const quint16 port = orbelPort(s);
    if (stillOpenTo(s.pub_Orbel1, port))
        return true;
    if (connectTo(s.pub_Orbel1, port)) {
        m_onPrimary = true;
        return true;
    }
    if (s.pub_Orbel2.size() < 2)
        return false;
    if (showStatus)
        showStatus(QStringLiteral("Versuche Orbel2"));
    if (connectTo(s.pub_Orbel2, port)) {
        m_onPrimary = false;
        return true;
    }
    return false;
}

bool OrbelConnection::writeLine(const QByteArray& line)
{
    // The server may have closed the connection since it was made, also within
    // this action (a restart between the connect and the write): the line then
    // goes to the same server on a new connection, not into one that is gone.
    if (!stillOpen()) {
        const QString host = m_host; // connectTo forgets it first
        if (host.isEmpty() || !connectTo(host, m_port))
            return false;
    }
    if (m_socket.write(line) != line.size())
        return false;
    const QDeadlineTimer deadline(kWriteLimitMs);
    m_socket.flush();
    while (m_socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    }
    // Handed to a connection that stood: written, also when a server that
    // reads slowly has not taken it all within the wait.
    return true;
}

} // namespace zelpho
