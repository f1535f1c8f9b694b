#pragma once

#include "client/directory/finder.h"
#include "client/directory/recent.h"
#include "shared/settingsfolder.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The desktop's search (GNOME Shell's overview, KRunner) answered from the
// sources and in the order of the number field's list. Qt Core only: the
// D-Bus side is in searchservice.cpp, and neither loads any window code.
namespace zelpho::desktop {

// One result as the desktop shows it. The id holds all that activating it
// needs, so a result stays usable whatever was asked since.
struct SearchOffer
{
    QString id;
    QString name;        // "Anna Müller"; "Dial 030 1234" for typed digits
    QString description; // "+49 30 1234-56 · work"
    QString number;      // what a dial sends to the client
    bool typed = false;  // the offer to dial what was typed
    friend bool operator==(const SearchOffer&, const SearchOffer&) = default;
};

// The ids: "dial:" and the typed text, or "entry:" with the number, the
// kind's word and the name (each percent-encoded).
QString typedOfferId(const QString& text);
QString entryOfferId(const directory::Entry& entry);
// The offer an id stands for; none for an id this provider never gave out.
std::optional<SearchOffer> offerFromId(const QString& id, bool english);

// The offers for `text` from the ranked matches: the typed number first when
// the text is one (digits and the signs people write in numbers), then each
// match. Numbers that must never reach the line are left out.
std::vector<SearchOffer> offersFor(const QString& text, const std::vector<directory::Entry>& ranked,
                                   bool english);

// The words the desktop hands over, as one text ("030", "1234" -> "030 1234").
QString searchText(const QStringList& terms);

class SearchAnswers : public QObject
{
public:
    // The longest a question waits for the sources: what came by then is
    // the answer, and what comes after it joins the next question's.
    static constexpr std::chrono::milliseconds kAnswerBound{150};
    // Fewer characters than this find nothing, as in the number field.
    static constexpr int kMinCharacters = 2;

    using Answered = std::function<void(const std::vector<SearchOffer>&)>;

    // The sources ZelphoDirectory.conf names and the recent numbers, read
    // from the user's folders; captions in English or German.
    SearchAnswers(const SettingsFolders& folders, bool english,
                  std::chrono::milliseconds bound = kAnswerBound);
    // The same over sources of the caller's (tests).
    SearchAnswers(std::unique_ptr<directory::Directory> directory, bool english,
                  std::chrono::milliseconds bound = kAnswerBound);
    ~SearchAnswers() override;

    bool english() const { return m_english; }

    // Answers `text` through the event loop (never from within ask), at the
    // latest `bound` after the question. A question still waiting is
    // answered at once with what it has.
    void ask(const QString& text, Answered answered);

private:
    struct Pending
    {
        QString text;
        Answered answered;
    };
    void updated(const directory::Directory::Update& update);
    void answerPending();

    bool m_english;
    std::unique_ptr<directory::RecentNumbers> m_recent;
    std::unique_ptr<directory::Directory> m_directory;
    QTimer m_bound;
    std::optional<Pending> m_pending;
    QString m_searched;                      // the text of the search that runs or ran
    std::vector<directory::Entry> m_current; // its matches so far
    std::vector<directory::Entry> m_late;    // what came after an answer went out
};

} // namespace zelpho::desktop
