#pragma once

#include "client/remote/request.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

// The running client's end of the channel. Everything is driven by socket
// notifiers on non-blocking sockets: a peer that sends nothing, sends too
// much or goes away half-way costs one bounded buffer until its deadline and
// never blocks the window. At most kMaxConnections are open at once; further
// ones wait in the socket's queue until a place is free. A request is acted
// on only while its requester still waits for the answer (its deadline has
// not passed, its end is open).
namespace zelpho::remote {

class RequestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<Reply(const Request&)>;

    static constexpr std::chrono::milliseconds kRequestLimit{2000};
    static constexpr int kMaxConnections = 8;

    // Takes over `listenFd` (from listenOnChannel). Requests go to `handler`
    // once start() is called; until then they wait in the socket's queue.
    RequestServer(int listenFd, Handler handler, QObject* parent = nullptr,
                  std::chrono::milliseconds requestLimit = kRequestLimit);
    ~RequestServer() override;

    void start();
    int openConnections() const { return static_cast<int>(m_connections.size()); }

private:
    struct Connection;
    void acceptAll();
    void readFrom(int fd);
    void drop(int fd);

    int m_listenFd;
    Handler m_handler;
    std::chrono::milliseconds m_requestLimit;
    QSocketNotifier* m_acceptNotifier = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    // Dropped ones, deleted once the event loop is done with their notifier
    // or timer (which may be what called drop()).
    std::vector<std::unique_ptr<Connection>> m_dropped;
};

} // namespace zelpho::remote
