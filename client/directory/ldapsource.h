#pragma once

#include "client/directory/directory.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;
typedef struct ldap LDAP;

// The office directory, searched through OpenLDAP's client library without
// ever blocking the event loop:
// - connecting (and, for ldaps:// or StartTLS, the TLS handshake with the
//   server's certificate checked) runs on a worker thread, bounded by the time
//   limit through the library's network and operation timeouts;
// - the bind and the searches are sent without waiting and their answers read
//   with a zero timeout when a socket notifier says the connection is readable;
// - every search ends by its time limit, whatever the server does.
// The connection is kept between searches and made again when it breaks.
namespace zelpho::directory {

class LdapSource : public QObject, public Source
{
    Q_OBJECT
public:
    static constexpr int kSizeLimit = 50;
    static constexpr std::chrono::milliseconds kTimeLimit{2000};

    explicit LdapSource(LdapConfig config, QObject* parent = nullptr,
                        std::chrono::milliseconds timeLimit = kTimeLimit);
    ~LdapSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    // Whether a connection is open and bound (for tests and diagnostics).
    bool connected() const { return m_ld != nullptr && m_bound; }

private:
    struct Worker;
    struct Connected;

    void startConnecting();
    void adopt(std::shared_ptr<LDAP> ld, const QString& error,
               std::chrono::steady_clock::time_point attempted);
    void dropConnection();
    void sendBind();
    void sendSearch();
    void readAnswers();
    bool handle(void* message); // false: the callback may have changed everything
    void onDeadline();
    void finish(const QString& error, bool partial);
    void finishLater(SearchResult result);

    LdapConfig m_config;
    std::chrono::milliseconds m_timeLimit;

    std::shared_ptr<Worker> m_worker; // the connection being made, if any
    std::shared_ptr<LDAP> m_ld;       // the open connection
    QSocketNotifier* m_notifier = nullptr;
    bool m_bound = false;
    int m_bindId = -1;

    // The search under way.
    QByteArray m_filter;
    Done m_done;
    int m_searchId = -1;
    int m_people = 0;
    std::chrono::steady_clock::time_point m_searchStarted;
    SearchResult m_result;
    QTimer m_deadline;
    quint64 m_generation = 0;
};

} // namespace zelpho::directory
