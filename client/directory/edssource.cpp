#include "client/directory/edssource.h"

#include "client/directory/match.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QStringList>

// Qt's keyword macros meet GLib's own names.
#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <csignal>
#include <pthread.h>

namespace zelpho::directory {

namespace {

using Clock = std::chrono::steady_clock;

// A book that could not be opened is tried again after this long; searches
// meanwhile go to the others.
constexpr auto kRetryBook = std::chrono::seconds(30);
// Words of one search sent to the books, and their length.
constexpr qsizetype kMaxWords = 8;
constexpr qsizetype kMaxWordLength = 256;
// Numbers taken from one contact.
constexpr int kMaxNumbersPerContact = 256;
// Between two looks whether the search was cancelled, while turning contacts
// into entries.
constexpr int kCancelCheckEvery = 256;

QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            if (!out.isEmpty() && !out.endsWith(u' '))
                out += u' ';
        } else {
            out += c;
        }
    }
    if (out.endsWith(u' '))
        out.chop(1);
    return out;
}

// A text of a contact, at most `chars` characters of it looked at.
QString contactText(const char* utf8, qsizetype chars)
{
    if (!utf8)
        return {};
    const QByteArrayView bytes(utf8, qsizetype(qstrnlen(utf8, size_t(chars) * 4)));
    return oneLine(QString::fromUtf8(bytes).left(chars));
}

QString contactField(EContact* contact, EContactField field)
{
    return contactText(static_cast<const char*>(e_contact_get_const(contact, field)),
                       EdsSource::kMaxNameLength);
}

// As the address book shows the contact: its full name, else given and
// family name, else the nickname, else the organisation.
QString contactName(EContact* contact)
{
    QString name = contactField(contact, E_CONTACT_FULL_NAME);
    if (name.isEmpty())
        name = (contactField(contact, E_CONTACT_GIVEN_NAME) + u' ' +
                contactField(contact, E_CONTACT_FAMILY_NAME))
                   .trimmed();
    if (name.isEmpty())
        name = contactField(contact, E_CONTACT_NICKNAME);
    if (name.isEmpty())
        name = contactField(contact, E_CONTACT_ORG);
    return name.left(EdsSource::kMaxNameLength);
}

// The kind of a number from its TYPE parameters, as the vCard reader says it.
Kind kindOf(EVCardAttribute* attr)
{
    QStringList types;
    for (GList* p = e_vcard_attribute_get_param(attr, EVC_TYPE); p; p = p->next)
        for (const QString& t : QString::fromUtf8(static_cast<const char*>(p->data)).split(u','))
            types << t.trimmed().toLower();
    auto has = [&](const char* t) { return types.contains(QLatin1String(t)); };
    if (has("cell") || has("mobile") || has("iphone"))
        return Kind::Mobile;
    if (has("fax") || has("pager") || has("x-evolution-telex") || has("x-evolution-tty"))
        return Kind::Other;
    if (has("work") || has("x-evolution-company"))
        return Kind::Work;
    if (has("home"))
        return Kind::Home;
    return Kind::Other;
}

// The number of a TEL value: the text as it stands, a tel: URI without its
// scheme and parameters.
QString telNumber(EVCardAttribute* attr)
{
    gchar* raw = e_vcard_attribute_get_value(attr);
    if (!raw)
        return {};
    QString number = contactText(raw, EdsSource::kMaxNumberLength + 1);
    g_free(raw);
    if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        number = number.sliced(4).section(u';', 0, 0);
    return number.trimmed();
}

// The query of one search: every word found in a name field (full, given,
// family name, nickname, organisation), or, a word with digits, in a number.
QByteArray bookQuery(const QString& text)
{
    QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() > kMaxWords)
        words = words.first(kMaxWords);
    std::vector<EBookQuery*> all;
    for (const QString& word : words) {
        const QByteArray w = word.left(kMaxWordLength).toUtf8();
        std::vector<EBookQuery*> any;
        for (EContactField f : {E_CONTACT_FULL_NAME, E_CONTACT_GIVEN_NAME, E_CONTACT_FAMILY_NAME,
                                E_CONTACT_NICKNAME, E_CONTACT_ORG})
            any.push_back(e_book_query_field_test(f, E_BOOK_QUERY_CONTAINS, w.constData()));
        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
            any.push_back(
                e_book_query_field_test(E_CONTACT_TEL, E_BOOK_QUERY_CONTAINS, w.constData()));
        all.push_back(e_book_query_or(int(any.size()), any.data(), TRUE));
    }
    if (all.empty())
        return {};
    EBookQuery* query =
        all.size() == 1 ? all.front() : e_book_query_and(int(all.size()), all.data(), TRUE);
    gchar* sexp = e_book_query_to_string(query);
    e_book_query_unref(query);
    QByteArray out(sexp);
    g_free(sexp);
    return out;
}

struct Scored
{
    int score;
    quint64 order;
    IndexedEntry e;
};

bool better(const Scored& a, const Scored& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (const int c = QString::compare(a.e.key, b.e.key); c != 0)
        return c < 0;
    return a.order < b.order;
}

// Keeps the best kMaxResults: the best of all are the best of the best.
void keepBest(std::vector<Scored>& found)
{
    if (qsizetype(found.size()) <= EdsSource::kMaxResults)
        return;
    std::partial_sort(found.begin(), found.begin() + EdsSource::kMaxResults, found.end(), better);
    found.resize(size_t(EdsSource::kMaxResults));
}

QString errorText(const GError* error)
{
    return error && error->message ? oneLine(QString::fromUtf8(error->message))
                                   : QStringLiteral("unknown error");
}

} // namespace

struct EdsSearch
{
    EdsSearch() : cancellable(g_cancellable_new()) {}
    ~EdsSearch() { g_object_unref(cancellable); }
    EdsSearch(const EdsSearch&) = delete;
    EdsSearch& operator=(const EdsSearch&) = delete;
    bool cancelled() const { return g_cancellable_is_cancelled(cancellable); }

    QString text;
    qsizetype maxNumbers = EdsSource::kMaxNumbers;
    GCancellable* cancellable;

    // Who hears the answers: cleared, under the lock, when the search ends
    // or is cancelled on the caller's side.
    std::mutex mutex;
    EdsSource* owner = nullptr;
    quint64 generation = 0;

    // The rest only on the books' thread.
    Query query;
    QByteArray sexp;
    int pending = 0; // books still to answer
    std::vector<Scored> found;
    qsizetype numbers = 0;
    quint64 order = 0; // entries found so far
    bool partial = false;
    QStringList errors;
};

namespace {

// The process's one thread for the address books, with its GLib main context,
// the registry and a client per book. Made once, never ended.
class Books
{
public:
    // Null where no thread could be made.
    static Books* instance()
    {
        static Books* books = make();
        return books;
    }

    // Runs `f` on the books' thread, from any thread.
    void post(std::function<void()> f)
    {
        GSource* idle = g_idle_source_new();
        g_source_set_priority(idle, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(f)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(idle, m_context);
        g_source_unref(idle);
    }

    // The rest on the books' thread only.

    // Opens the registry and the books before the first search needs them.
    void prepare()
    {
        if (m_registry)
            connectAll();
        else
            openRegistry();
    }

    void start(const std::shared_ptr<EdsSearch>& search)
    {
        std::erase_if(m_waiting, [](const auto& s) { return s->cancelled(); });
        if (search->cancelled())
            return;
        search->query = Query::parse(search->text);
        search->sexp = bookQuery(search->text);
        if (search->sexp.isEmpty()) {
            deliver(search, true);
            return;
        }
        if (m_registry) {
            run(search);
        } else {
            m_waiting.push_back(search);
            openRegistry();
        }
    }

private:
    struct Book
    {
        QString name;
        EBookClient* client = nullptr;
        bool connecting = false;
        bool failed = false;
        Clock::time_point failedAt;
        std::vector<std::shared_ptr<EdsSearch>> waiting;
    };

    static Books* make()
    {
        GMainContext* context = g_main_context_new();
        try {
            std::thread([context] {
                // Nothing here is meant for a signal of the process.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                g_main_context_push_thread_default(context);
                GMainLoop* loop = g_main_loop_new(context, FALSE);
                g_main_loop_run(loop);
            }).detach();
        } catch (const std::system_error&) {
            g_main_context_unref(context);
            return nullptr;
        }
        return new Books(context);
    }
    explicit Books(GMainContext* context) : m_context(context) {}

    void openRegistry()
    {
        if (m_registry || m_opening)
            return;
        m_opening = true;
        e_source_registry_new(
            nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
                g_clear_error(&error);
                static_cast<Books*>(data)->registryOpened(registry);
            },
            this);
    }

    void registryOpened(ESourceRegistry* registry)
    {
        m_opening = false;
        m_registry = registry;
        std::vector<std::shared_ptr<EdsSearch>> waiting;
        waiting.swap(m_waiting);
        for (const auto& search : waiting) {
            // The registry went away since the client looked: nothing is
            // said, the session has no address books now.
            if (!m_registry)
                deliver(search, true);
            else if (!search->cancelled())
                run(search);
        }
        if (m_registry)
            connectAll();
    }

    // The enabled address books, each with its uid and name.
    template <typename Each> void forEachBook(Each each)
    {
        GList* sources =
            e_source_registry_list_enabled(m_registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
        std::vector<QString> uids;
        for (GList* l = sources; l; l = l->next) {
            ESource* source = E_SOURCE(l->data);
            const QString uid = QString::fromUtf8(e_source_get_uid(source));
            uids.push_back(uid);
            Book& book = m_books[uid];
            book.name = contactText(e_source_get_display_name(source), 256);
            each(source, uid, book);
        }
        g_list_free_full(sources, g_object_unref);
        // Books removed or turned off since: their clients go.
        for (auto it = m_books.begin(); it != m_books.end();) {
            if (std::find(uids.begin(), uids.end(), it->first) == uids.end() &&
                !it->second.connecting) {
                g_clear_object(&it->second.client);
                it = m_books.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool mayConnect(const Book& book) const
    {
        return !book.client && !book.connecting &&
               (!book.failed || Clock::now() - book.failedAt >= kRetryBook);
    }

    void connectAll()
    {
        forEachBook([this](ESource* source, const QString& uid, Book& book) {
            if (mayConnect(book))
                connectBook(source, uid, book);
        });
    }

    void run(const std::shared_ptr<EdsSearch>& search)
    {
        std::vector<QString> ready;
        forEachBook([&](ESource* source, const QString& uid, Book& book) {
            if (book.client) {
                ready.push_back(uid);
            } else if (book.connecting || mayConnect(book)) {
                // A book that takes long to open does not gather the
                // searches given up meanwhile.
                std::erase_if(book.waiting, [](const auto& s) { return s->cancelled(); });
                book.waiting.push_back(search);
                ++search->pending;
                if (!book.connecting)
                    connectBook(source, uid, book);
            }
        });
        search->pending += int(ready.size());
        for (const QString& uid : ready)
            query(search, uid);
        if (search->pending == 0)
            deliver(search, true);
    }

    void connectBook(ESource* source, const QString& uid, Book& book)
    {
        book.connecting = true;
        struct Call
        {
            Books* self;
            QString uid;
        };
        // -1: the book is used as it is, without waiting for a remote one to
        // go online (it answers from its copy meanwhile).
        e_book_client_connect(
            source, guint32(-1), nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* error = nullptr;
                EClient* client = e_book_client_connect_finish(result, &error);
                call->self->connected(call->uid, client ? E_BOOK_CLIENT(client) : nullptr, error);
                g_clear_error(&error);
            },
            new Call{this, uid});
    }

    void connected(const QString& uid, EBookClient* client, const GError* error)
    {
        Book& book = m_books[uid];
        book.connecting = false;
        book.client = client;
        book.failed = !client;
        book.failedAt = Clock::now();
        std::vector<std::shared_ptr<EdsSearch>> waiting;
        waiting.swap(book.waiting);
        for (const auto& search : waiting) {
            if (client && !search->cancelled()) {
                query(search, uid);
                continue;
            }
            if (!client)
                search->errors
                    << QStringLiteral("%1 cannot be opened: %2").arg(book.name, errorText(error));
            bookDone(search);
        }
    }

    void query(const std::shared_ptr<EdsSearch>& search, const QString& uid)
    {
        struct Call
        {
            Books* self;
            std::shared_ptr<EdsSearch> search;
            QString uid;
        };
        e_book_client_get_contacts(
            m_books[uid].client, search->sexp.constData(), search->cancellable,
            [](GObject* client, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GSList* contacts = nullptr;
                GError* error = nullptr;
                e_book_client_get_contacts_finish(E_BOOK_CLIENT(client), result, &contacts, &error);
                call->self->answered(call->search, call->uid, contacts, error);
                g_slist_free_full(contacts, g_object_unref);
                g_clear_error(&error);
            },
            new Call{this, search, uid});
    }

    void answered(const std::shared_ptr<EdsSearch>& search, const QString& uid, GSList* contacts,
                  const GError* error)
    {
        if (error) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                auto it = m_books.find(uid);
                const QString name = it != m_books.end() ? it->second.name : uid;
                search->errors << QStringLiteral("%1: %2").arg(name, errorText(error));
                // A book whose factory went away is opened anew next time.
                if (it != m_books.end())
                    g_clear_object(&it->second.client);
            }
            bookDone(search);
            return;
        }
        int seen = 0;
        for (GSList* l = contacts; l; l = l->next) {
            if (++seen % kCancelCheckEvery == 0 && search->cancelled())
                break;
            take(*search, E_CONTACT(l->data));
            if (search->numbers >= search->maxNumbers && l->next) {
                search->partial = true;
                break;
            }
        }
        bookDone(search);
    }

    static void take(EdsSearch& search, EContact* contact)
    {
        const QString name = contactName(contact);
        const QString key = foldForSearch(name);
        GList* numbers = e_contact_get_attributes(contact, E_CONTACT_TEL);
        int taken = 0;
        for (GList* a = numbers; a; a = a->next) {
            if (search.numbers >= search.maxNumbers || taken >= kMaxNumbersPerContact) {
                search.partial = true;
                break;
            }
            auto* attr = static_cast<EVCardAttribute*>(a->data);
            const QString number = telNumber(attr);
            if (number.isEmpty() || number.size() > EdsSource::kMaxNumberLength)
                continue;
            ++taken;
            ++search.numbers;
            IndexedEntry e{Entry{name, number, kindOf(attr), Origin::Eds}, key,
                           numberDigits(number)};
            // The book matched it; a match in the organisation or nickname,
            // which the name does not show, comes last.
            const int score = std::max(matchScore(search.query, e), 1);
            search.found.push_back({score, search.order++, std::move(e)});
            if (qsizetype(search.found.size()) >= 4 * EdsSource::kMaxResults)
                keepBest(search.found);
        }
        g_list_free_full(numbers, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    }

    void bookDone(const std::shared_ptr<EdsSearch>& search)
    {
        --search->pending;
        deliver(search, search->pending <= 0);
    }

    // What the search has so far, to the caller's thread.
    static void deliver(const std::shared_ptr<EdsSearch>& search, bool last)
    {
        if (search->cancelled())
            return;
        keepBest(search->found);
        std::sort(search->found.begin(), search->found.end(), better);
        SearchResult result;
        result.entries.reserve(search->found.size());
        for (const Scored& s : search->found)
            result.entries.push_back(s.e.entry);
        result.error = search->errors.join(QStringLiteral("; "));
        // Matches beyond the best kMaxResults were left out.
        result.partial = search->partial || search->order > quint64(EdsSource::kMaxResults);
        std::lock_guard lock(search->mutex);
        if (EdsSource* owner = search->owner)
            QMetaObject::invokeMethod(
                owner,
                [owner, generation = search->generation, result = std::move(result), last] {
                    owner->answered(generation, result, last);
                },
                Qt::QueuedConnection);
    }

    GMainContext* m_context;
    ESourceRegistry* m_registry = nullptr;
    bool m_opening = false;
    std::vector<std::shared_ptr<EdsSearch>> m_waiting; // for the registry
    std::map<QString, Book> m_books;                   // by the book's uid
};

} // namespace

EdsSource::EdsSource(std::chrono::milliseconds timeLimit, qsizetype maxNumbers, QObject* parent)
    : QObject(parent), m_timeLimit(timeLimit), m_maxNumbers(maxNumbers)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &EdsSource::onDeadline);
    if (Books* books = Books::instance())
        books->post([books] { books->prepare(); });
}

EdsSource::~EdsSource()
{
    cancel();
}

void EdsSource::search(const QString& text, Done done)
{
    cancel();
    m_done = std::move(done);
    m_sofar = {};
    Books* books = Books::instance();
    if (!books || text.trimmed().isEmpty()) {
        SearchResult result;
        if (!books)
            result.error = QStringLiteral("The address books cannot be searched: no thread");
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_generation, result] {
                if (generation == m_generation)
                    finish(result);
            },
            Qt::QueuedConnection);
        return;
    }
    auto search = std::make_shared<EdsSearch>();
    search->text = text;
    search->maxNumbers = m_maxNumbers;
    search->owner = this;
    search->generation = m_generation;
    m_search = search;
    books->post([books, search] { books->start(search); });
    m_deadline.start(m_timeLimit);
}

void EdsSource::cancel()
{
    detach();
    m_deadline.stop();
    m_done = nullptr;
    ++m_generation;
}

void EdsSource::detach()
{
    if (!m_search)
        return;
    {
        std::lock_guard lock(m_search->mutex);
        m_search->owner = nullptr;
    }
    // The books' thread sees it at its next step; the queries sent end.
    g_cancellable_cancel(m_search->cancellable);
    m_search.reset();
}

void EdsSource::answered(quint64 generation, const SearchResult& result, bool last)
{
    if (generation != m_generation || !m_done)
        return;
    m_sofar = result;
    if (last)
        finish(result);
}

void EdsSource::onDeadline()
{
    if (!m_done)
        return;
    SearchResult result = std::move(m_sofar);
    const QString late = QStringLiteral("The address books did not answer within %1 s")
                             .arg(double(m_timeLimit.count()) / 1000.0);
    result.error = result.error.isEmpty() ? late : result.error + QLatin1String("; ") + late;
    result.partial = true;
    finish(std::move(result));
}

void EdsSource::finish(SearchResult result)
{
    detach();
    m_deadline.stop();
    Done done = std::move(m_done);
    m_done = nullptr;
    ++m_generation;
    if (done)
        done(result);
}

} // namespace zelpho::directory
