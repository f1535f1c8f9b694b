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
//   server's certificate checked) runs on a worker thread; each step there
//   ends within the time limit (the library's network and operation timeouts,
//   and a guard that cuts a TLS handshake the library would wait on for
//   ever), and nothing ever waits for that thread to end;
// - the bind and the searches are sent without waiting and their answers read
//   with a zero timeout when a socket notifier says the connection is readable;
// - every search ends by its time limit, whatever the server does;
// - what an answer may hold is bounded: 50 people, a few numbers each, no
//   value longer than a number can be, 1 MiB in all; what was cut is named.
// The connection is kept between searches and made again when it breaks.
namespace zelpho::directory {

struct LdapAttempt; // one attempt to connect, shared with its threads

class LdapSource : public QObject, public Source
{
    Q_OBJECT
public:
    static constexpr int kSizeLimit = 50;
    static constexpr std::chrono::milliseconds kTimeLimit{2000};
    // A value longer than this is no number.
    static constexpr int kMaxNumberLength = 100;
    static constexpr int kMaxNumbersPerPerson = 10;
    // The bytes of one search's answer taken in all; one message larger than
    // this is refused by the library before it is read.
    static constexpr qsizetype kMaxAnswerBytes = 1 << 20;

    explicit LdapSource(LdapConfig config, QObject* parent = nullptr,
                        std::chrono::milliseconds timeLimit = kTimeLimit);
    ~LdapSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    // Whether a connection is open and bound (for tests and diagnostics).
    bool connected() const { return m_ld != nullptr && m_bound; }
    // Threads of connection attempts still running in this process, of any
    // source (for tests: a guarded step ends, a stuck one never does).
    static int attemptsRunning();

private:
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
    void takeEntry(void* message);
    QString cutSummary() const;

    LdapConfig m_config;
    std::chrono::milliseconds m_timeLimit;

    std::shared_ptr<LdapAttempt> m_worker; // the connection being made, if any
    std::shared_ptr<LDAP> m_ld;            // the open connection
    QSocketNotifier* m_notifier = nullptr;
    bool m_bound = false;
    int m_bindId = -1;

    // The search under way.
    QByteArray m_filter;
    Done m_done;
    int m_searchId = -1;
    int m_people = 0;
    qsizetype m_bytes = 0;  // the answer's entries so far, as sent
    int m_longValues = 0;   // values too long to be a number, skipped
    int m_extraNumbers = 0; // numbers past kMaxNumbersPerPerson, skipped
    bool m_tooLarge = false;
    std::chrono::steady_clock::time_point m_searchStarted;
    SearchResult m_result;
    QTimer m_deadline;
    quint64 m_generation = 0;
};

} // namespace zelpho::directory
