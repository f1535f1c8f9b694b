// The `zelpho` program. It decides what to do before it loads any window
// code: a request for the running client (or a second plain start) is
// forwarded over the local channel and the process ends; only the process
// that becomes the client loads the client module with the widget stack.
#include "client/remote/channel.h"
#include "client/remote/commandline.h"
#include "shared/coredumps.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

using namespace zelpho::remote;

namespace {

constexpr std::chrono::milliseconds kStartLimit{10000};
// The time the running client has to take a request; past it the client
// never acts on it, so "nothing was sent" holds. Once taken, the action's own
// limits bound the wait for its answer (4 s per server tried, more for a
// connection that goes away under a line); kAnswerLimit only guards against
// a client that hangs.
constexpr std::chrono::milliseconds kReplyLimit{15000};

// Everything said comes through here escaped: a reply carries text from the
// clipboard, a link or the server.
void say(const QString& line)
{
    std::fputs(("zelpho: " + printable(line, -1) + '\n').toLocal8Bit().constData(), stderr);
}

#if defined(RTLD_DEEPBIND) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) &&                       \
    !__has_feature(memory_sanitizer)
#define ZELPHO_MODULE_DEEPBIND
#endif
#else
#define ZELPHO_MODULE_DEEPBIND
#endif
#endif

// A module and the libraries it brings (the whole widget stack for the
// client) look their symbols up among themselves first and then in the
// program's own libraries: the other way round each of their thousands of
// lookups first passed the 18 libraries of Qt Core's that the program links
// (2.6 M instructions of a client's start of 65 M). The program defines no
// symbol of its own for them. Not where a library was put in front of all
// others to take their calls (LD_PRELOAD, /etc/ld.so.preload: an allocator
// or a tracer of its own), nor in a sanitizer's build: the module's
// libraries would bypass it, and memory from one allocator would be freed
// by the other.
int moduleFlags()
{
    int flags = RTLD_LAZY | RTLD_LOCAL;
#ifdef ZELPHO_MODULE_DEEPBIND
    const char* preload = std::getenv("LD_PRELOAD");
    if ((!preload || !*preload) && access("/etc/ld.so.preload", F_OK) != 0)
        flags |= RTLD_DEEPBIND;
#endif
    return flags;
}

// The client module (and those of --find and --forget-shortcuts): in modules/ of the
// program's folder (an installation folder, the package's /usr/lib/zelpho),
// beside the program (the build's output folder), or in the build's output
// folder (a copy of a program of the build, as tests make). Tried by
// full path: a sanitizer's interceptor of dlopen hides the program's own
// library path from the loader.
void* loadModule(const char* argv0, const char* name)
{
    const QByteArray self = ownExecutable(argv0);
    const QByteArray dir = self.left(self.lastIndexOf('/') + 1);
    const int flags = moduleFlags();
    for (const QByteArray& folder :
         {dir + "modules/", dir, QByteArray(ZELPHO_BUILD_MODULE_DIR "/")}) {
        if (void* module = dlopen(folder + name, flags))
            return module;
    }
    return nullptr;
}

// The entry `symbol` of the module `name` (loaded lazily, as the linker
// binds a program's own libraries), or null after saying why, naming the
// module as `what`.
template <typename Entry>
Entry moduleEntry(const char* argv0, const char* name, const char* symbol, const char* what)
{
    void* module = loadModule(argv0, name);
    Entry entry = module ? reinterpret_cast<Entry>(dlsym(module, symbol)) : nullptr;
    if (!entry) {
        const char* why = dlerror();
        say(QStringLiteral("cannot load the %1 module %2: %3")
                .arg(QLatin1String(what), QString::fromUtf8(name),
                     why ? QString::fromLocal8Bit(why) : QStringLiteral("not found")));
    }
    return entry;
}

// `channelError`: why other programs cannot reach this client (empty when
// they can); the window says so.
int runClient(int argc, char* argv[], int listenFd, const QString& channelError)
{
    using Entry = int (*)(int, char**, int, const char*);
    const Entry entry =
        moduleEntry<Entry>(argv[0], ZELPHO_CLIENT_MODULE, "zelpho_run_client", "client");
    if (!entry)
        return 1;
    return entry(argc, argv, listenFd, channelError.toUtf8().constData());
}

// A plain start: become the client, or bring the running one to the front.
// Only the holder of the lock is ever a client: without the channel's folder
// or lock, a second client could start beside the first and both would act
// on every clipboard command and shortcut, so the start says why and ends.
// `hidden` (--hidden, the session's autostart): a client that runs already
// is left as it is.
int start(int argc, char* argv[], bool hidden)
{
    QString error;
    const std::optional<ChannelPaths> paths = channelPathsForThisUser(&error);
    if (!paths) {
        say(QStringLiteral("cannot start: no private folder for the lock that keeps Zelpho to "
                           "one client (%1)")
                .arg(error));
        return 1;
    }
    // A client that quits between our look at the lock and our request is
    // followed by one more round.
    for (int round = 0; round < 3; ++round) {
        bool heldElsewhere = false;
        const int lock = takeClientLock(*paths, &heldElsewhere, &error);
        if (lock >= 0) {
            // The lock stays ours until the process ends, however it ends.
            const int listenFd = listenOnChannel(*paths, &error);
            if (listenFd < 0)
                say(QStringLiteral("other programs cannot reach this client: %1").arg(error));
            return runClient(argc, argv, listenFd, listenFd < 0 ? error : QString());
        }
        if (!heldElsewhere) {
            say(QStringLiteral("cannot start: the lock that keeps Zelpho to one client cannot "
                               "be taken (%1)")
                    .arg(error));
            return 1;
        }
        if (hidden)
            return 0;
        const ForwardResult r = forwardOrStart(*paths, Request{Request::Kind::Show, {}}, {}, true,
                                               kStartLimit, kReplyLimit);
        if (r.kind == ForwardResult::Kind::Replied)
            return 0;
        if (r.kind == ForwardResult::Kind::Failed || r.kind == ForwardResult::Kind::Unknown) {
            say(r.error);
            return 1;
        }
    }
    say(QStringLiteral("the running client cannot be reached"));
    return 1;
}

// `zelpho --find`: answered from the user's settings folder, with or without
// a running client, by a module of its own, so that a request does not load
// the directory's sources and OpenLDAP with the program.
int findNumbers(int argc, char* argv[], const QString& text)
{
    QCoreApplication application(argc, argv);
    using Entry = int (*)(const char*, const char*);
    const Entry entry = moduleEntry<Entry>(argv[0], ZELPHO_FIND_MODULE, "zelpho_find", "directory");
    if (!entry)
        return 1;
    return entry(text.toUtf8().constData(),
                 QCoreApplication::applicationDirPath().toUtf8().constData());
}

// Takes the shortcuts this client wrote into the desktop's settings out
// again. GNOME's settings are reached through a module of their own, so
// neither a request nor this loads GIO or any window code with the program.
int forgetShortcuts(const char* argv0)
{
#ifdef ZELPHO_SHORTCUTS_MODULE
    using Entry = int (*)();
    const Entry entry =
        moduleEntry<Entry>(argv0, ZELPHO_SHORTCUTS_MODULE, "zelpho_forget_shortcuts", "shortcuts");
    return entry ? entry() : 1;
#else
    (void)argv0;
    say(QStringLiteral("the system's own services hold the shortcuts here: nothing to take out"));
    return 0;
#endif
}

// `zelpho --search-provider`: the desktop's search on the session bus, by a
// module of its own (QtDBus and the directory's sources, no window code).
int searchProvider(int argc, char* argv[])
{
#ifdef ZELPHO_SEARCH_MODULE
    QCoreApplication application(argc, argv);
    using Entry = int (*)(const char*, const char*);
    const Entry entry = moduleEntry<Entry>(argv[0], ZELPHO_SEARCH_MODULE, "zelpho_search_provider",
                                           "search provider");
    if (!entry)
        return 1;
    return entry(QCoreApplication::applicationDirPath().toUtf8().constData(),
                 ownExecutable(argv[0]).constData());
#else
    (void)argc;
    (void)argv;
    say(QStringLiteral("the desktop's search is not served on this system"));
    return 1;
#endif
}

int request(const Invocation& inv, const char* argv0)
{
    QString error;
    const std::optional<ChannelPaths> paths = channelPathsForThisUser(&error);
    if (!paths) {
        say(QStringLiteral("nothing was sent: %1").arg(error));
        // No channel: no client can be reached, which --no-start callers
        // take as their cue for their own way.
        return inv.noStart ? kNoClientRunning : 1;
    }
    const ForwardResult r = forwardOrStart(*paths, inv.request, ownExecutable(argv0), inv.noStart,
                                           kStartLimit, kReplyLimit);
    const RequestOutcome outcome = requestOutcome(r, inv.noStart, isatty(STDERR_FILENO) == 1);
    if (!outcome.message.isEmpty())
        say(outcome.message);
    return outcome.status;
}

} // namespace

int main(int argc, char* argv[])
{
    zelpho::disableCoreDumps();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Invocation inv = parseCommandLine(arguments);
    switch (inv.mode) {
    case Invocation::Mode::Help:
        std::fputs(usageText(QStringLiteral("zelpho")).toLocal8Bit().constData(), stdout);
        return 0;
    case Invocation::Mode::Version:
        std::fputs("Zelpho " ZELPHO_VERSION "\n", stdout);
        return 0;
    case Invocation::Mode::UsageError:
        say(inv.error + QStringLiteral(" (zelpho --help shows the usage)"));
        return 2;
    case Invocation::Mode::Request:
        return request(inv, argv[0]);
    case Invocation::Mode::Find:
        return findNumbers(argc, argv, inv.findText);
    case Invocation::Mode::ForgetShortcuts:
        return forgetShortcuts(argv[0]);
    case Invocation::Mode::SearchProvider:
        return searchProvider(argc, argv);
    case Invocation::Mode::Start:
        break;
    }
    return start(argc, argv, inv.hidden);
}
