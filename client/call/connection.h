#pragma once

#include "shared/settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/socket.h>

class QSocketNotifier;

// The one TCP connection to the Orbel server. Lines go one way only: nothing the
// server sends is ever interpreted.
//
// Plain sockets rather than Qt Network: the connection needs a connect with a
// deadline, a non-blocking look for the server's close and a bounded write,
// and leaving the network module out keeps the program's start-up small.
namespace zelpho {

// The port of both servers: the numeric value of pub_Port, fraction cut off,
// held within 0..65535.
quint16 orbelPort(const Settings& s);

// The system calls that make and use the socket. A test replaces them to
// provoke what a loopback server does not do on demand: a connect that
// completes only after the limit, a send that finds the connection reset.
struct SocketCalls
{
    std::function<int(int, const sockaddr*, socklen_t)> connect = ::connect;
    std::function<ssize_t(int, const void*, size_t, int)> send = ::send;
};

class OrbelConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kServerLimit{4000};

    // `limit` is how long one server gets to accept the connection, name
    // lookup included.
    explicit OrbelConnection(QObject* parent = nullptr,
                             std::chrono::milliseconds limit = kServerLimit);
    ~OrbelConnection() override;

    // EstablishConnection: the primary first, every time; the backup once when
    // pub_Orbel2 is set. `showStatus` receives "Versuche Orbel2" before the
    // backup is tried. True when a connection stands on return.
    bool EstablishConnection(const Settings& s,
                             const std::function<void(const QString&)>& showStatus);

    // The server's address as numbers ("127.0.0.1", "::1"); empty without a
    // connection.
    QString remoteAddress() const;

    // Writes one command line and waits (briefly) until it has left. A
    // connection the server has closed since is made again first, to the same
    // server, within the same limit as any connect. False when no connection
    // took the line.
    bool writeLine(const QByteArray& line);

    // How many lines writeLine has handed over since the connection object
    // was made: a caller compares it before and after an action to learn
    // whether any line left.
    quint64 linesWritten() const { return m_linesWritten; }

    bool isConnected() const;

    void setSocketCalls(SocketCalls calls) { m_calls = std::move(calls); }

private:
    bool connectTo(const QString& host, quint16 port);
    bool stillOpen();
    bool stillOpenTo(const QString& host, quint16 port);
    void close();
    void discardIncoming();
    // Sends what it can of m_pending without waiting. False when the
    // connection failed and was closed; `unsentOnFailure` then receives how
    // many bytes had not left.
    bool sendPending(qsizetype* unsentOnFailure = nullptr);

    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;  // child of this
    QSocketNotifier* m_writeNotifier = nullptr; // child of this
    std::chrono::milliseconds m_limit;
    SocketCalls m_calls;
    QString m_host;
    QString m_address;
    quint16 m_port = 0;
    bool m_onPrimary = false;
    // Bytes handed over but not yet taken by the system, sent in order before
    // anything else (a server that reads slowly).
    QByteArray m_pending;
    quint64 m_linesWritten = 0;
};

} // namespace zelpho
