/*
 * Builds the XML bodies of CardDAV requests and reads multistatus answers into Response records.
 * Every request body goes through Body, which opens a document with the DAV, CardDAV and
 * calendar-server namespaces bound to short prefixes and returns the bytes once done() closes it.
 * parseMultistatus refuses an oversize answer outright and otherwise makes one pass with a Reader.
 * The Reader keeps a stack of Tags for where it stands and collects each element's text under a
 * length bound. It gathers a propstat's properties apart and merges them into the member only when
 * the propstat closes with a 2xx status. Any failure empties the result, leaving only its reason.
 */
#include "client/directory/carddavxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zelpho::directory::carddav {
namespace {

// Namespace URIs: tagOf compares each element's namespace with these, and Body binds them to the
// prefixes d, card and cs.
const QString kDav = QStringLiteral("DAV:");
const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");

// Nested deeper than this is no server's answer.
constexpr int kMaxDepth = 64;
// An href, an etag, a name, a token: longer is no server's either.
constexpr qsizetype kMaxText = 64 * 1024;

class Body
{
public:
    // The writer writes into m_bytes, which is declared before it and so is constructed first.
    Body() : m_writer(&m_bytes)
    {
        m_writer.writeStartDocument();
        // Declared before any element is started, these namespaces go onto the root element, so
        // every element written below uses the short prefixes.
        m_writer.writeNamespace(kDav, QStringLiteral("d"));
        m_writer.writeNamespace(kCardDav, QStringLiteral("card"));
        m_writer.writeNamespace(kCalendarServer, QStringLiteral("cs"));
    }
    // Callers write their own elements through these between construction and done().
    QXmlStreamWriter& operator*() { return m_writer; }
    QXmlStreamWriter* operator->() { return &m_writer; }
    // A DAV prop element holding one empty element per requested property, each in its own
    // namespace.
    void props(std::initializer_list<std::pair<const QString&, const char*>> names)
    {
        m_writer.writeStartElement(kDav, QStringLiteral("prop"));
        for (const auto& [ns, name] : names)
            m_writer.writeEmptyElement(ns, QString::fromLatin1(name));
        m_writer.writeEndElement();
    }
    // writeEndDocument closes any element still open before the bytes are handed out.
    QByteArray done()
    {
        m_writer.writeEndDocument();
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

QByteArray propfind(std::initializer_list<std::pair<const QString&, const char*>> names)
{
    Body body;
    body->writeStartElement(kDav, QStringLiteral("propfind"));
    body.props(names);
    body->writeEndElement();
    return body.done();
}

enum class Tag {
    Other,
    Multistatus,
    Response,
    Href,
    Status,
    PropStat,
    Prop,
    GetEtag,
    AddressData,
    ResourceType,
    Collection,
    AddressBook,
    DisplayName,
    GetCtag,
    SyncToken,
    SupportedReportSet,
    SyncCollection,
    CurrentUserPrincipal,
    HomeSet,
};

// Unknown local names in a known namespace and every name in any other namespace give Other, which
// the reader walks through without acting on.
Tag tagOf(QStringView ns, QStringView name)
{
    if (ns == kDav) {
        static const std::pair<const char16_t*, Tag> dav[] = {
            {u"multistatus", Tag::Multistatus},
            {u"response", Tag::Response},
            {u"href", Tag::Href},
            {u"status", Tag::Status},
            {u"propstat", Tag::PropStat},
            {u"prop", Tag::Prop},
            {u"getetag", Tag::GetEtag},
            {u"resourcetype", Tag::ResourceType},
            {u"collection", Tag::Collection},
            {u"displayname", Tag::DisplayName},
            {u"sync-token", Tag::SyncToken},
            {u"supported-report-set", Tag::SupportedReportSet},
            {u"sync-collection", Tag::SyncCollection},
            {u"current-user-principal", Tag::CurrentUserPrincipal},
        };
        for (const auto& [n, t] : dav)
            if (name == QStringView(n))
                return t;
    } else if (ns == kCardDav) {
        if (name == u"address-data")
            return Tag::AddressData;
        if (name == u"addressbook")
            return Tag::AddressBook;
        if (name == u"addressbook-home-set")
            return Tag::HomeSet;
    } else if (ns == kCalendarServer) {
        if (name == u"getctag")
            return Tag::GetCtag;
    }
    return Tag::Other;
}

// "HTTP/1.1 404 Not Found" -> 404.
int statusCode(QStringView line)
{
    // A line with fewer than two words, or a second word that is not a number, gives 0, the value
    // that also stands for no status given.
    const auto parts = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

bool sameServer(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme() == u"http" ? 80 : 443;
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(defaultPort) == b.port(defaultPort);
}

class Reader
{
public:
    // The body is copied into the stream reader; the request URL becomes the base for relative
    // hrefs and the server every href must stay on.
    Reader(QByteArrayView body, const QUrl& requestUrl)
        : m_xml(body.toByteArray()), m_base(requestUrl)
    {
    }

    Multistatus read()
    {
        // Reading stops at the first failure, since fail() makes ok() false.
        while (!m_xml.atEnd() && m_out.ok()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities a server has no need for, and the way to make a
                // small answer large.
                fail(QStringLiteral("the answer declares a document type"));
                break;
            case QXmlStreamReader::StartElement:
                start();
                break;
            case QXmlStreamReader::EndElement:
                end();
                break;
            case QXmlStreamReader::Characters:
                characters();
                break;
            default:
                break;
            }
        }
        // A parse error is reported only when nothing failed before; fail() would keep the earlier
        // reason anyway.
        if (m_out.ok() && m_xml.hasError())
            fail(QStringLiteral("the answer is not XML (%1, line %2)")
                     .arg(m_xml.errorString())
                     .arg(m_xml.lineNumber()));
        if (m_out.ok() && !m_sawMultistatus)
            fail(QStringLiteral("the answer holds no multistatus"));
        // On failure the caller gets no members and no token, never part of an answer; truncated
        // and foreign stay as counted.
        if (!m_out.ok()) {
            m_out.responses.clear();
            m_out.syncToken.clear();
        }
        return std::move(m_out);
    }

private:
    void fail(const QString& why)
    {
        // Only the first reason is kept.
        if (m_out.error.isEmpty())
            m_out.error = why;
    }

    Tag parent(int up = 1) const
    {
        const qsizetype i = m_stack.size() - 1 - up;
        return i >= 0 ? m_stack.at(i) : Tag::Other;
    }

    // True when the tag is open at any depth, not only as the direct parent.
    bool under(Tag tag) const { return m_stack.contains(tag); }

    // A URL the answer names, resolved; empty for another server's.
    QUrl resolved(const QString& text)
    {
        // An href that does not form a valid URL also counts as foreign. Principal and home-set
        // hrefs are counted as well, not only members.
        const QUrl url = m_base.resolved(QUrl(text.trimmed()));
        if (!url.isValid() || !sameServer(url, m_base)) {
            ++m_out.foreign;
            return {};
        }
        return url;
    }

    void start()
    {
        // The element is not pushed, but reading ends with the failure, so the stack stays
        // unmatched harmlessly.
        if (m_stack.size() >= kMaxDepth)
            return fail(QStringLiteral("the answer is nested too deeply"));
        const Tag tag = tagOf(m_xml.namespaceUri(), m_xml.name());
        const Tag up = m_stack.isEmpty() ? Tag::Other : m_stack.last();
        m_stack.push_back(tag);
        // Text belongs to the innermost open element: starting a child discards what its parent
        // collected so far.
        m_text.clear();
        m_tooLong = false;
        // Only a multistatus as the root element counts.
        if (tag == Tag::Multistatus && m_stack.size() == 1)
            m_sawMultistatus = true;
        if (tag == Tag::Response && up == Tag::Multistatus) {
            // Checked as a new member starts: the member after kMaxResponses fails the whole
            // answer.
            if (qsizetype(m_out.responses.size()) >= kMaxResponses)
                return fail(
                    QStringLiteral("the answer lists more than %1 members").arg(kMaxResponses));
            m_response = Response{};
            m_hrefSeen = false;
        }
        if (tag == Tag::PropStat && up == Tag::Response) {
            // Each propstat starts with no properties, so one propstat's values never leak into
            // the next.
            m_pending = Response{};
            m_propStat = PropStat{};
        }
        // Names are recorded by local name only, whatever their namespace; closePropStat matches
        // them that way.
        if (up == Tag::Prop && under(Tag::PropStat))
            m_propStat.names << m_xml.name().toString();
        if (up == Tag::ResourceType && tag == Tag::Collection)
            m_pending.collection = true;
        if (up == Tag::ResourceType && tag == Tag::AddressBook)
            m_pending.addressBook = true;
        if (tag == Tag::SyncCollection && under(Tag::SupportedReportSet))
            m_pending.syncCollection = true;
    }

    void characters()
    {
        // The bound depends on the innermost element: 1 MB for address-data, 64 KiB for anything
        // else. Text may arrive in several pieces, and their sum is counted.
        const qsizetype limit = m_stack.last() == Tag::AddressData ? kMaxCardBytes : kMaxText;
        if (m_tooLong)
            return;
        // Once over the bound, the text is dropped and stays dropped until the element ends.
        if (m_text.size() + m_xml.text().size() > limit) {
            m_tooLong = true;
            m_text.clear();
            return;
        }
        m_text += m_xml.text();
    }

    void end()
    {
        const Tag tag = m_stack.last();
        m_stack.pop_back();
        const Tag up = m_stack.isEmpty() ? Tag::Other : m_stack.last();
        // An overlong href, etag, name or token fails the answer; an overlong address-data is kept
        // as tooLarge with empty data, and an overlong unknown element is ignored. Example: a 2 MB
        // card gives tooLarge; a 70,000-character href fails.
        if (m_tooLong && tag != Tag::AddressData && tag != Tag::Other)
            return fail(QStringLiteral("a value of the answer is too long"));
        switch (tag) {
        case Tag::Href:
            // Only a member's first href names it; later ones are ignored. A first href on another
            // server marks the member to be dropped when it closes.
            if (up == Tag::Response && !m_hrefSeen) {
                m_hrefSeen = true;
                m_response.href = resolved(m_text);
                m_hrefForeign = m_response.href.isEmpty();
            } else if (up == Tag::CurrentUserPrincipal) {
                m_pending.currentUserPrincipal = resolved(m_text);
            } else if (up == Tag::HomeSet) {
                if (const QUrl url = resolved(m_text); !url.isEmpty())
                    m_pending.homeSets << url;
            }
            break;
        case Tag::Status:
            // Directly under response it is the member's own status; under propstat it is that
            // propstat's.
            if (up == Tag::Response)
                m_response.status = statusCode(m_text);
            else if (up == Tag::PropStat)
                m_propStat.status = statusCode(m_text);
            break;
        case Tag::GetEtag:
            // Property values go into m_pending; whether they count is decided when the propstat's
            // status is known at its close.
            if (up == Tag::Prop)
                m_pending.etag = m_text.trimmed();
            break;
        case Tag::AddressData:
            if (up == Tag::Prop) {
                m_pending.tooLarge = m_tooLong;
                m_pending.addressData = m_tooLong ? QByteArray() : m_text.toUtf8();
            }
            break;
        case Tag::DisplayName:
            if (up == Tag::Prop)
                m_pending.displayName = m_text.trimmed();
            break;
        case Tag::GetCtag:
            if (up == Tag::Prop)
                m_pending.ctag = m_text.trimmed();
            break;
        case Tag::SyncToken:
            if (up == Tag::Prop)
                m_pending.syncToken = m_text.trimmed();
            else if (up == Tag::Multistatus)
                m_out.syncToken = m_text.trimmed();
            break;
        case Tag::PropStat:
            if (up == Tag::Response)
                closePropStat();
            break;
        case Tag::Response:
            if (up == Tag::Multistatus)
                closeResponse();
            break;
        default:
            break;
        }
        m_text.clear();
        m_tooLong = false;
    }

    void closePropStat()
    {
        // Every propstat is recorded with its status and names, failed ones too.
        m_response.propstats.push_back(m_propStat);
        if (!isSuccess(m_propStat.status))
            return;
        Response& r = m_response;
        const Response& p = m_pending;
        // Etag and card are taken only from a propstat that lists them, so a later propstat cannot
        // blank an etag or card an earlier one gave.
        if (m_propStat.names.contains(u"getetag"))
            r.etag = p.etag;
        if (m_propStat.names.contains(u"address-data")) {
            r.addressData = p.addressData;
            r.tooLarge = p.tooLarge;
        }
        // Flags are ORed and strings taken only when non-empty, so later propstats add to a member
        // and never clear it; home sets accumulate.
        r.collection = r.collection || p.collection;
        r.addressBook = r.addressBook || p.addressBook;
        r.syncCollection = r.syncCollection || p.syncCollection;
        if (!p.displayName.isEmpty())
            r.displayName = p.displayName;
        if (!p.ctag.isEmpty())
            r.ctag = p.ctag;
        if (!p.syncToken.isEmpty())
            r.syncToken = p.syncToken;
        if (!p.currentUserPrincipal.isEmpty())
            r.currentUserPrincipal = p.currentUserPrincipal;
        r.homeSets << p.homeSets;
    }

    void closeResponse()
    {
        // A 507 member marks the answer cut short and is itself never kept as a member.
        if (m_response.status == 507) {
            m_out.truncated = true;
            return;
        }
        // Members without an href or with one on another server are left out; the foreign one was
        // already counted by resolved().
        if (!m_hrefSeen || m_hrefForeign)
            return;
        m_out.responses.push_back(std::move(m_response));
    }

    QXmlStreamReader m_xml;
    QUrl m_base;
    Multistatus m_out;
    QList<Tag> m_stack;
    QString m_text;
    bool m_tooLong = false;
    bool m_sawMultistatus = false;
    Response m_response;
    bool m_hrefSeen = false;
    bool m_hrefForeign = false;
    // The properties of the propstat being read, and its status, which
    // follows them.
    Response m_pending;
    PropStat m_propStat;
};

} // namespace

bool Response::found() const
{
    // The member's own status decides when given. Otherwise one 2xx propstat is enough: 404 and
    // 200 propstats give true, no propstats give false.
    if (status != 0)
        return isSuccess(status);
    for (const PropStat& p : propstats)
        if (isSuccess(p.status))
            return true;
    return false;
}

QByteArray principalRequest()
{
    return propfind({{kDav, "current-user-principal"},
                     {kCardDav, "addressbook-home-set"},
                     {kDav, "resourcetype"}});
}

QByteArray homeSetRequest()
{
    return propfind({{kCardDav, "addressbook-home-set"}});
}

QByteArray addressBooksRequest()
{
    return propfind({{kDav, "resourcetype"},
                     {kDav, "displayname"},
                     {kCalendarServer, "getctag"},
                     {kDav, "sync-token"},
                     {kDav, "supported-report-set"}});
}

QByteArray syncCollectionRequest(const QString& token)
{
    Body body;
    body->writeStartElement(kDav, QStringLiteral("sync-collection"));
    // An empty token is still sent, as an empty element, which asks for everything.
    if (token.isEmpty())
        body->writeEmptyElement(kDav, QStringLiteral("sync-token"));
    else
        body->writeTextElement(kDav, QStringLiteral("sync-token"), token);
    body->writeTextElement(kDav, QStringLiteral("sync-level"), QStringLiteral("1"));
    body.props({{kDav, "getetag"}});
    body->writeEndElement();
    return body.done();
}

QByteArray multigetRequest(const QList<QUrl>& hrefs)
{
    Body body;
    body->writeStartElement(kCardDav, QStringLiteral("addressbook-multiget"));
    body.props({{kDav, "getetag"}, {kCardDav, "address-data"}});
    for (const QUrl& href : hrefs) {
        // Only path and query are sent, percent-encoded, never scheme, host or fragment: the
        // server reads them against itself.
        QString path = href.path(QUrl::FullyEncoded);
        if (href.hasQuery())
            path += u'?' + href.query(QUrl::FullyEncoded);
        body->writeTextElement(kDav, QStringLiteral("href"), path);
    }
    body->writeEndElement();
    return body.done();
}

QByteArray etagListRequest()
{
    return propfind({{kDav, "getetag"}, {kDav, "resourcetype"}});
}

Multistatus parseMultistatus(QByteArrayView body, const QUrl& requestUrl)
{
    // Refused before any parsing; the shift turns bytes into MB, 64 MiB giving "64 MB".
    if (body.size() > kMaxAnswerBytes) {
        Multistatus m;
        m.error = QStringLiteral("the answer is larger than %1 MB").arg(kMaxAnswerBytes >> 20);
        return m;
    }
    return Reader(body, requestUrl).read();
}

QString hrefKey(const QUrl& href)
{
    QUrl url = href.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    // "https://host:443/a" and "https://host/a" are one member.
    if ((url.scheme() == u"https" && url.port() == 443) ||
        (url.scheme() == u"http" && url.port() == 80))
        url.setPort(-1);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace zelpho::directory::carddav
