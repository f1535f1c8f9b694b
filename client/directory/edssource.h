#pragma once

#include "client/directory/directory.h"
#include "client/directory/vcard.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

// The desktop's address books (Evolution Data Server: GNOME Contacts,
// Evolution and the accounts of GNOME's Online Accounts) as a source, through
// libebook. Everything libebook does runs on one thread of the process's own,
// which runs a GLib main context of its own: the registry of the books, a
// client per enabled book (connected once, again after it failed) and, per
// search, one query per book on the names (full, given and family name,
// nickname, organisation). The answers are turned into entries and put in
// order there; the caller's thread gets at most kMaxResults entries per
// search, as each book answers. A fresh query per search: a contact added in
// GNOME Contacts is found by the next search.
//
// The thread is made with the first source and lives as long as the process:
// the module that holds its code is never unloaded, and nothing ever waits
// for it. Every search ends by its time limit, whatever the books do.
namespace zelpho::directory {

struct EdsSearch; // one search, shared with the books' thread

class EdsSource : public QObject, public Source
{
public:
    static constexpr std::chrono::milliseconds kTimeLimit{2000};
    // Matches returned by one search, best first.
    static constexpr qsizetype kMaxResults = 100;
    // The bounds of the vCard reader: numbers taken from one source's answer,
    // and the longest text that is still a number.
    static constexpr qsizetype kMaxNumbers = VCardLimits{}.maxEntries;
    static constexpr qsizetype kMaxNumberLength = 100;
    // Names are looked at up to this length, as the vCard reader keeps them.
    static constexpr qsizetype kMaxNameLength = VCardLimits{}.maxProperty;

    // `maxNumbers`: numbers taken from one search's answer (tests lower it).
    explicit EdsSource(std::chrono::milliseconds timeLimit = kTimeLimit,
                       qsizetype maxNumbers = kMaxNumbers, QObject* parent = nullptr);
    ~EdsSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    // What the books gave so far for the search `generation`, from the
    // event loop (the books' thread posts it); `last` once all answered.
    void answered(quint64 generation, const SearchResult& result, bool last);

private:
    void onDeadline();
    void finish(SearchResult result);
    void detach();

    std::chrono::milliseconds m_timeLimit;
    qsizetype m_maxNumbers;
    std::shared_ptr<EdsSearch> m_search;
    Done m_done;
    SearchResult m_sofar; // what the books that answered gave
    QTimer m_deadline;
    quint64 m_generation = 0;
};

} // namespace zelpho::directory
