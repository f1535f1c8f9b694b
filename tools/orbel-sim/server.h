#pragma once

#include "linebook.h"

#include <QHostAddress>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace orbelsim {

// Accepts the client's connections, reads their command lines and reports each
// one, and every change of a line's state, as one text line to `print`.
class Server : public QObject
{
    Q_OBJECT
public:
    using Printer = std::function<void(const QString&)>;

    Server(Printer print, int farEndDelayMs, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;
    quint16 port() const;

private:
    void acceptConnections();
    void serve(QTcpSocket* socket, quint64 id);
    void handleLine(quint64 id, const QByteArray& line);
    void report(quint64 id, const QString& text);

    Printer m_print;
    int m_farEndDelayMs;
    QTcpServer* m_server;
    LineBook m_book;
    quint64 m_lastConnection = 0;
};

} // namespace orbelsim
