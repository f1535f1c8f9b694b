#include "client/desktop/searchprovider.h"

#include "client/directory/directoryconfig.h"
#include "client/directory/findcommand.h"
#include "client/directory/match.h"
#include "shared/settingsfile.h"

#include <QByteArray>

#include <algorithm>

namespace zelpho::desktop {
namespace {

const QString kTypedPrefix = QStringLiteral("dial:");
const QString kEntryPrefix = QStringLiteral("entry:");

QString encoded(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

std::optional<QString> decoded(QStringView text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toLatin1());
    // Only what encoded() makes: anything else is not one of our ids.
    if (QString::fromLatin1(bytes.toPercentEncoding()) != text)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

bool isTypedNumber(const QString& text)
{
    return !directory::Query::parse(text).digits.isEmpty();
}

QString typedCaption(const QString& text, bool english)
{
    return english ? QStringLiteral("Dial %1").arg(text) : QStringLiteral("%1 wählen").arg(text);
}

SearchOffer typedOffer(const QString& text, bool english)
{
    const QString shown = directory::findField(text);
    return {typedOfferId(text), typedCaption(shown, english), QString(), text, true};
}

SearchOffer entryOffer(const QString& number, const QString& kind, const QString& name)
{
    const QString shownNumber = directory::findField(number);
    SearchOffer offer;
    offer.number = number;
    if (name.isEmpty()) {
        // A recent number without a name: the number is what to show.
        offer.name = shownNumber;
        offer.description = kind;
    } else {
        offer.name = directory::findField(name);
        offer.description = shownNumber + QStringLiteral(" · ") + kind;
    }
    return offer;
}

} // namespace

QString typedOfferId(const QString& text)
{
    return kTypedPrefix + encoded(text);
}

QString entryOfferId(const directory::Entry& entry)
{
    // A name is shown up to the length the order looks at (an address book
    // may hold one of 16,000 characters, which no desktop shows whole).
    return kEntryPrefix + encoded(entry.number) + u':' + directory::kindName(entry.kind) + u':' +
           encoded(entry.name.left(directory::Directory::kRankedNameLength));
}

std::optional<SearchOffer> offerFromId(const QString& id, bool english)
{
    if (id.startsWith(kTypedPrefix)) {
        const std::optional<QString> text = decoded(QStringView(id).sliced(kTypedPrefix.size()));
        if (!text || !isTypedNumber(*text) || directory::unsafeNumber(*text))
            return std::nullopt;
        return typedOffer(*text, english);
    }
    if (!id.startsWith(kEntryPrefix))
        return std::nullopt;
    const QStringList parts = id.sliced(kEntryPrefix.size()).split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<QString> number = decoded(parts[0]);
    const std::optional<QString> name = decoded(parts[2]);
    const QString& kind = parts[1];
    bool knownKind = false;
    for (directory::Kind k : {directory::Kind::Work, directory::Kind::Mobile, directory::Kind::Home,
                              directory::Kind::Other})
        knownKind = knownKind || directory::kindName(k) == kind;
    if (!number || !name || !knownKind || number->trimmed().isEmpty() ||
        directory::unsafeNumber(*number))
        return std::nullopt;
    SearchOffer offer = entryOffer(*number, kind, *name);
    offer.id = id;
    return offer;
}

std::vector<SearchOffer> offersFor(const QString& text, const std::vector<directory::Entry>& ranked,
                                   bool english)
{
    std::vector<SearchOffer> offers;
    const QString trimmed = text.trimmed();
    const bool typed = isTypedNumber(trimmed) && !directory::unsafeNumber(trimmed);
    if (typed)
        offers.push_back(typedOffer(trimmed, english));
    const QString typedDigits = typed ? directory::numberDigits(trimmed) : QString();
    for (const directory::Entry& e : ranked) {
        if (e.number.trimmed().isEmpty() || directory::unsafeNumber(e.number))
            continue;
        // A number dialled before, without a name, that is what was typed:
        // the offer to dial it says the same.
        if (typed && e.name.trimmed().isEmpty() && directory::numberDigits(e.number) == typedDigits)
            continue;
        SearchOffer offer = entryOffer(e.number, directory::kindName(e.kind),
                                       e.name.left(directory::Directory::kRankedNameLength));
        offer.id = entryOfferId(e);
        offers.push_back(std::move(offer));
    }
    return offers;
}

QString searchText(const QStringList& terms)
{
    QStringList words;
    for (const QString& term : terms)
        if (!term.trimmed().isEmpty())
            words << term.trimmed();
    return words.join(u' ');
}

SearchAnswers::SearchAnswers(std::unique_ptr<directory::Directory> directory, bool english,
                             std::chrono::milliseconds bound)
    : m_english(english), m_directory(std::move(directory))
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(bound);
    connect(&m_bound, &QTimer::timeout, this, [this] { answerPending(); });
}

SearchAnswers::SearchAnswers(const SettingsFolders& folders, bool english,
                             std::chrono::milliseconds bound)
    : SearchAnswers(std::make_unique<directory::Directory>(), english, bound)
{
    const directory::DirectoryConfig config = directory::readDirectoryConfig(folders);
    m_recent = std::make_unique<directory::RecentNumbers>(folders, config.keepRecent);
    m_recent->load();
    m_directory->addSource(std::make_unique<directory::RecentSource>(*m_recent),
                           directory::Origin::Recent);
    directory::addConfiguredSources(*m_directory, config);
    // One number from two sources is one answer: compared as the client
    // would dial it, with the user's settings.
    Settings settings;
    readSettingsFiles(settings, folders);
    m_directory->setNumberKey([settings](const QString& number) {
        return directory::dialledNumberKey(number, settings);
    });
}

// The sources go before the recent numbers they hold on to.
SearchAnswers::~SearchAnswers()
{
    m_directory.reset();
}

void SearchAnswers::ask(const QString& text, Answered answered)
{
    // The desktop has moved on: the question before is answered with what
    // it has.
    if (m_pending)
        answerPending();
    const QString trimmed = text.trimmed();
    if (trimmed.size() < kMinCharacters) {
        m_pending = Pending{trimmed, std::move(answered)};
        QMetaObject::invokeMethod(
            this, [this] { answerPending(); }, Qt::QueuedConnection);
        return;
    }
    // The client may have dialled since: its recent numbers are read again
    // (a file of twenty lines).
    if (m_recent)
        m_recent->load();
    m_pending = Pending{trimmed, std::move(answered)};
    m_searched = trimmed;
    m_current.clear();
    m_bound.start();
    m_directory->search(
        trimmed, [this](const directory::Directory::Update& u) { updated(u); },
        directory::kMaxFound);
}

void SearchAnswers::updated(const directory::Directory::Update& update)
{
    m_current = update.entries;
    if (m_pending) {
        if (update.finished)
            answerPending();
        return;
    }
    // A slower source answered after the desktop got its answer: kept for
    // the next question, which is mostly the same text typed on.
    m_late = update.entries;
}

void SearchAnswers::answerPending()
{
    if (!m_pending)
        return;
    m_bound.stop();
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    if (pending.text.size() < kMinCharacters || pending.text != m_searched) {
        pending.answered({});
        return;
    }
    // What came late for an earlier text and matches this one joins the
    // matches in the same order.
    std::vector<directory::Entry> all = m_current;
    const directory::Query query = directory::Query::parse(pending.text);
    for (const directory::Entry& e : m_late)
        if (directory::matchScore(query, directory::IndexedEntry::make(e)) > 0)
            all.push_back(e);
    pending.answered(offersFor(
        pending.text,
        directory::Directory::rank(pending.text, std::move(all), directory::kMaxFound), m_english));
}

} // namespace zelpho::desktop
