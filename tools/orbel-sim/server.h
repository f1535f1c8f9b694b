#pragma once

#include "linebook.h"

#include <QHostAddress>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace orbelsim {

// What one client may take of the server, so that none can exhaust it.
struct Limits
{
    int maxConnections = 64;            // further connections are closed at once
    int idleTimeoutMs = 300000;         // a connection silent this long is closed; 0: never
    qsizetype maxLines = 1000;          // telephone lines (and users) the server remembers
    int malformedInFull = 10;           // malformed lines in a row reported one by one
    int malformedSummaryEvery = 100000; // then one summary per this many
};

// Accepts the client's connections, reads their command lines and reports each
// one, and every change of a line's state, as one text line to `print`.
class Server : public QObject
{
    Q_OBJECT
public:
    using Printer = std::function<void(const QString&)>;

    Server(Printer print, int farEndDelayMs, Limits limits = {}, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;
    quint16 port() const;

private:
    struct Connection;

    void acceptConnections();
    void refuse(QTcpSocket* socket);
    void serve(QTcpSocket* socket, quint64 id);
    void handleLine(Connection& c, const QByteArray& line);
    void malformed(Connection& c, const QString& text);
    void endMalformedRun(Connection& c);
    void report(quint64 id, const QString& text);

    Printer m_print;
    int m_farEndDelayMs;
    Limits m_limits;
    QTcpServer* m_server;
    LineBook m_book;
    quint64 m_lastConnection = 0;
    int m_open = 0;
    qint64 m_refused = 0; // since the last report of a refusal
};

} // namespace orbelsim
