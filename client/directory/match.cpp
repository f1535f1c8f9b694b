#include "client/directory/match.h"

#include <algorithm>

namespace zelpho::directory {

QString foldForSearch(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toCaseFolded();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing ||
            c.category() == QChar::Mark_SpacingCombining)
            continue;
        out += c;
    }
    // Letters without a decomposition that people type plainly.
    out.replace(QChar(0x00DF), QStringLiteral("ss")); // ß
    out.replace(QChar(0x1E9E), QStringLiteral("ss")); // ẞ
    return out.toCaseFolded();
}

QString numberDigits(const QString& number)
{
    QString out;
    out.reserve(number.size());
    for (QChar c : number)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

Query Query::parse(const QString& text)
{
    Query q;
    const QString trimmed = text.trimmed();
    bool numeric = !trimmed.isEmpty();
    for (QChar c : trimmed) {
        if (!(c.isDigit() || c == u'+' || c == u' ' || c == u'-' || c == u'/' || c == u'(' ||
              c == u')' || c == u'*' || c == u'#' || c == u'.')) {
            numeric = false;
            break;
        }
    }
    if (numeric) {
        q.digits = numberDigits(trimmed);
        if (!q.digits.isEmpty())
            return q;
    }
    q.words = foldForSearch(trimmed).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return q;
}

IndexedEntry IndexedEntry::make(Entry entry)
{
    IndexedEntry e{std::move(entry), {}, {}};
    e.key = foldForSearch(e.entry.name);
    e.digits = numberDigits(e.entry.number);
    return e;
}

namespace {

// 3: the word starts the name, 2: it starts a word of the name, 1: it is
// inside the name, 0: not found.
int wordScore(const QString& key, const QString& word)
{
    int best = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = key.indexOf(word, from);
        if (at < 0)
            return best;
        if (at == 0)
            return 3;
        const QChar before = key.at(at - 1);
        best = std::max(best, before.isLetterOrNumber() ? 1 : 2);
        from = at + 1;
    }
}

} // namespace

int matchScore(const Query& query, const QString& key, const QString& digits)
{
    if (!query.digits.isEmpty()) {
        const qsizetype at = digits.indexOf(query.digits);
        if (at < 0) {
            // "030 1234" typed, "+49 30 1234" stored: the digits after the
            // trunk zero are found after the country code.
            qsizetype zeros = 0;
            while (zeros < query.digits.size() && query.digits.at(zeros) == u'0')
                ++zeros;
            const QStringView rest = QStringView(query.digits).sliced(zeros);
            return zeros > 0 && rest.size() >= 2 && digits.indexOf(rest) > 0 ? 5 : 0;
        }
        if (digits.size() == query.digits.size())
            return 40;
        return at == 0 ? 30 : 10;
    }
    if (query.words.isEmpty())
        return 1;
    int total = 0;
    for (const QString& word : query.words) {
        const int s = wordScore(key, word);
        if (s == 0)
            return 0;
        total += s;
    }
    // Every word found: the better they sit, the higher; a name that is no
    // longer than the words comes first.
    return 10 * total / int(query.words.size()) + (key.size() <= query.words.join(' ').size());
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Work:
        return QStringLiteral("work");
    case Kind::Mobile:
        return QStringLiteral("mobile");
    case Kind::Home:
        return QStringLiteral("home");
    case Kind::Other:
        break;
    }
    return QStringLiteral("other");
}

bool appendIndexed(std::vector<IndexedEntry>& out, std::vector<Entry>&& entries,
                   const std::atomic<bool>* stop)
{
    out.reserve(out.size() + entries.size());
    QString lastName, lastKey;
    for (Entry& e : entries) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        IndexedEntry ie;
        if (e.name == lastName) {
            ie.key = lastKey;
            e.name = lastName; // shares the text
        } else {
            ie.key = foldForSearch(e.name);
            lastName = e.name;
            lastKey = ie.key;
        }
        ie.digits = numberDigits(e.number);
        ie.entry = std::move(e);
        out.push_back(std::move(ie));
    }
    return true;
}

std::optional<SearchResult> bestMatches(const std::vector<IndexedEntry>& entries,
                                        const QString& text, qsizetype keep,
                                        const std::atomic<bool>* stop)
{
    SearchResult result;
    const Query query = Query::parse(text);
    if (query.empty())
        return result;
    std::vector<std::pair<int, const IndexedEntry*>> found;
    for (const IndexedEntry& e : entries) {
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
        if (const int score = matchScore(query, e))
            found.emplace_back(score, &e);
    }
    keep = std::min<qsizetype>(keep, qsizetype(found.size()));
    std::partial_sort(found.begin(), found.begin() + keep, found.end(),
                      [](const auto& a, const auto& b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    result.partial = qsizetype(found.size()) > keep;
    for (qsizetype i = 0; i < keep; ++i)
        result.entries.push_back(found[size_t(i)].second->entry);
    return result;
}

QString originName(Origin from)
{
    switch (from) {
    case Origin::Ldap:
        return QStringLiteral("ldap");
    case Origin::VCard:
        return QStringLiteral("vcard");
    case Origin::CardDav:
        return QStringLiteral("carddav");
    case Origin::Eds:
        return QStringLiteral("eds");
    case Origin::Recent:
        break;
    }
    return QStringLiteral("recent");
}

bool unsafeNumber(const QString& number)
{
    if (number.contains(QStringLiteral("##")))
        return true;
    for (QChar c : number)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

} // namespace zelpho::directory
