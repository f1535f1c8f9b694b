#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A listening socket on a loopback address that keeps every byte it receives,
// standing for the Orbel server.
class LineServer : public QObject
{
public:
    explicit LineServer(const QString& address = QStringLiteral("127.0.0.1")) : m_address(address)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                m_peers.append(peer);
                ++m_connections;
                connect(peer, &QTcpSocket::readyRead, this,
                        [this, peer] { m_received += peer->readAll(); });
            }
        });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress(m_address), port); }
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return m_address; }

    // Closes every connection and stops listening, as a server that goes away:
    // `graceful` ends each connection with FIN, otherwise with a reset.
    void stop(bool graceful = false)
    {
        for (const QPointer<QTcpSocket>& peer : m_peers) {
            if (peer) {
                m_received += peer->readAll();
                if (graceful) {
                    peer->disconnectFromHost();
                    if (peer->state() != QAbstractSocket::UnconnectedState)
                        peer->waitForDisconnected(1000);
                }
                peer->abort();
                peer->deleteLater();
            }
        }
        m_peers.clear();
        m_server.close();
    }

    QByteArray received() const { return m_received; }
    QByteArray take()
    {
        QByteArray bytes = m_received;
        m_received.clear();
        return bytes;
    }
    int connections() const { return m_connections; }

    // A port on `address` where nothing listens (connections are refused).
    static quint16 freePort(const QString& address = QStringLiteral("127.0.0.1"))
    {
        QTcpServer probe;
        probe.listen(QHostAddress(address), 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    QString m_address;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_peers;
    QByteArray m_received;
    int m_connections = 0;
};
