// The desktop's search, timed as the desktop meets it: on a session bus of
// the bench's own whose activation file starts `zelpho --search-provider`.
//
//   search_bench [rounds]
//
// 1. GetInitialResultSet over an address book of 10,000 cards, once the book
//    is read: the round trip of one call, median and 90th percentile (goal:
//    median <= 5 ms).
// 2. From nothing running to the first answer through D-Bus activation,
//    beside a bare Qt Core program's start to its end (bare_core), medians
//    (goal: <= 1.5 x), and beside the floors of a D-Bus service started the
//    same way: any QtDBus service (search_bench_floor: Qt Core and QtDBus,
//    one answer) and any service at all (search_bench_wirefloor: the bus's
//    protocol spoken on the socket, no library of the bus).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("org.zelpho.Zelpho.SearchProvider");
const QString kPath = QStringLiteral("/org/zelpho/Zelpho/SearchProvider");
const QString kInterface = QStringLiteral("org.gnome.Shell.SearchProvider2");
const QString kBareName = QStringLiteral("org.zelpho.Bench.Bare");
const QString kFloorName = QStringLiteral("org.zelpho.Bench.Floor");
const QString kWireName = QStringLiteral("org.zelpho.Bench.WireFloor");
constexpr int kBareNames = 200;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile90(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray book(int cards)
{
    const char* first[] = {"Anna", "Jörg", "Maria", "Peter", "Ömer", "Lena",
                           "Paul", "Sven", "Clara", "Jonas", "Eva",  "Hans"};
    const char* last[] = {"Müller", "Schmidt", "Schneider", "Fischer",  "Weber", "Meyer",
                          "Wagner", "Becker",  "Schulz",    "Hoffmann", "Koch",  "Richter"};
    QByteArray out;
    QRandomGenerator random(42);
    for (int i = 0; i < cards; ++i) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:";
        out += first[random.bounded(12)];
        out += ' ';
        out += last[random.bounded(12)];
        out += QByteArray::number(i);
        out += "\r\nTEL;TYPE=work:+49 30 " + QByteArray::number(1000000 + i) + "\r\nEND:VCARD\r\n";
    }
    return out;
}

class Bench
{
public:
    bool start(const QString& folder)
    {
        m_folder = folder;
        QDir().mkpath(folder + "/services");
        QDir().mkpath(folder + "/app");
        QFile::copy(QStringLiteral(ZELPHO_PROGRAM), folder + "/app/zelpho");
        QFile(folder + "/app/zelpho")
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The yardstick started the same way: bare_core, which says it runs
        // with a line to the bench's port.
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        // A name of its own for each round: the bus keeps a name whose
        // program ended without taking it as a failed activation for a while.
        for (int i = 0; i < kBareNames; ++i) {
            const QString name = kBareName + QString::number(i);
            if (!write(folder + "/services/" + name + ".service",
                       "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" BARE_CORE_PROGRAM " " +
                           QByteArray::number(ntohs(address.sin_port)) + "\n"))
                return false;
        }
        if (!write(folder + "/services/" + kFloorName + ".service",
                   "[D-BUS Service]\nName=" + kFloorName.toUtf8() + "\nExec=" FLOOR_PROGRAM " " +
                       kFloorName.toUtf8() + "\n"))
            return false;
        if (!write(folder + "/services/" + kWireName + ".service",
                   "[D-BUS Service]\nName=" + kWireName.toUtf8() +
                       "\nExec=" WIRE_FLOOR_PROGRAM " " + kWireName.toUtf8() + "\n"))
            return false;
        if (!write(folder + "/services/" + kName + ".service",
                   "[D-BUS Service]\nName=" + kName.toUtf8() +
                       "\nExec=" + (folder + "/app/zelpho").toUtf8() + " --search-provider\n"))
            return false;
        const QByteArray config =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=" +
            folder.toUtf8() + "</listen><servicedir>" + folder.toUtf8() +
            "/services</servicedir><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n";
        if (!write(folder + "/bus.conf", config))
            return false;
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments(
            {"--config-file=" + folder + "/bus.conf", "--nofork", "--print-address=1"});
        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start();
        if (!m_bus.waitForReadyRead(10000))
            return false;
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        return !m_address.isEmpty();
    }

    ~Bench()
    {
        if (m_listener >= 0)
            close(m_listener);
        stopProvider();
        stopProvider(kFloorName);
        stopProvider(kWireName);
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void setBook(const QByteArray& cards)
    {
        write(m_folder + "/app/book.vcf", cards);
        write(m_folder + "/app/ZelphoDirectory.conf",
              "[vCard]\nFiles=book.vcf\n[EDS]\nEnabled=false\n");
    }

    QDBusConnection bus()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("bench"));
    }

    // The ids of one call, with its round trip in ms.
    QStringList ask(const QString& text, double* ms, const QString& name = kName)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(name, kPath, kInterface,
                                                           QStringLiteral("GetInitialResultSet"));
        call << QStringList(text.split(u' '));
        QElapsedTimer timer;
        timer.start();
        const QDBusMessage reply = bus().call(call, QDBus::Block, 20000);
        if (ms)
            *ms = timer.nsecsElapsed() / 1e6;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "search_bench: %s\n", qPrintable(reply.errorMessage()));
            return {};
        }
        return reply.arguments().value(0).toStringList();
    }

    void stopProvider(const QString& name = kName)
    {
        QDBusConnection b = bus();
        const QDBusReply<uint> pid = b.interface()->servicePid(name);
        if (!pid.isValid())
            return;
        ::kill(pid_t(pid.value()), SIGTERM);
        for (int i = 0; i < 500 && b.interface()->isServiceRegistered(name).value(); ++i)
            QThread::msleep(10);
        // Its process gone too, not only its name.
        for (int i = 0; i < 500 && ::kill(pid_t(pid.value()), 0) == 0; ++i)
            QThread::msleep(10);
    }

    // From asking the bus to start bare_core to its line at the bench's port.
    double bareByActivationMs()
    {
        if (m_bareRound >= kBareNames)
            return -1;
        const QString name = kBareName + QString::number(m_bareRound++);
        QDBusConnection b = bus();
        QElapsedTimer timer;
        timer.start();
        // A call to its name starts it, as a call to the provider's does.
        const QDBusPendingCall pending = b.asyncCall(QDBusMessage::createMethodCall(
            name, QStringLiteral("/"), QStringLiteral("org.zelpho.Bench"),
            QStringLiteral("Start")));
        pollfd p{m_listener, POLLIN, 0};
        int ready = -1;
        // A child of QProcess that ends interrupts the wait: waited again.
        while (ready != 1 && timer.elapsed() < 10000) {
            ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                break;
        }
        if (ready != 1)
            return -1;
        const int peer = accept(m_listener, nullptr, nullptr);
        char line[16];
        const bool got = peer >= 0 && read(peer, line, sizeof line) > 0;
        const double ms = timer.nsecsElapsed() / 1e6;
        if (peer >= 0)
            close(peer);
        return got ? ms : -1;
    }

private:
    int m_listener = -1;
    int m_bareRound = 0;
    QString m_folder;
    QProcess m_bus;
    QString m_address;
};

double bareStartMs()
{
    QProcess bare;
    QElapsedTimer timer;
    timer.start();
    bare.start(QStringLiteral(BARE_CORE_PROGRAM), QStringList());
    bare.waitForFinished(10000);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 3, 200) : 15;
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    QDir().mkpath(dir.path() + "/run");
    QFile(dir.path() + "/run")
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (dir.path() + "/run").toUtf8());
    Bench bench;
    if (!bench.start(dir.path())) {
        std::fprintf(stderr, "search_bench: no private bus (dbus-daemon)\n");
        return 1;
    }

    // 1. Questions over 10,000 cards, once they are read.
    bench.setBook(book(10000));
    double ms = 0;
    QElapsedTimer ready;
    ready.start();
    while (bench.ask(QStringLiteral("Anna Mü"), &ms).isEmpty() && ready.elapsed() < 20000)
        QThread::msleep(20);
    const char* words[] = {"an",  "jö",   "mari", "pet", "öm",  "lena", "pau", "sv",  "cla", "jon",
                           "mül", "schm", "schn", "fis", "web", "mey",  "wag", "bec", "sch", "hof"};
    std::vector<double> times;
    int found = 0;
    for (int i = 0; i < rounds * 20; ++i) {
        QString text = QString::fromUtf8(words[i % 20]);
        if (i % 3 == 1)
            text += QStringLiteral(" ") + QString::fromUtf8(words[(i * 7) % 20]);
        if (i % 5 == 4)
            text = QStringLiteral("030 10") + QString::number(i % 100);
        found += bench.ask(text, &ms).size();
        times.push_back(ms);
    }
    std::printf("GetInitialResultSet over 10,000 cards: median %.2f ms, 90th percentile %.2f ms "
                "(%zu calls, %d results) [goal: median <= 5 ms]\n",
                median(times), percentile90(times), times.size(), found);

    // 2. Started by activation to its first answer, beside bare_core.
    bench.setBook("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Müller\r\nTEL:+49 30 1234-56\r\n"
                  "END:VCARD\r\n");
    std::vector<double> activated, bare, bareActivated, floorActivated, wireActivated;
    // Each start from the same rest: a start that follows another at once
    // finds the processor awake and its caches warm, and runs a millisecond
    // or two sooner than one after the waits of stopProvider() (the bare
    // program's start right after bareStartMs() did, and looked faster than
    // it is).
    const auto rest = [] { QThread::msleep(30); };
    for (int i = 0; i < rounds; ++i) {
        bench.stopProvider();
        rest();
        bench.ask(QStringLiteral("anna"), &ms);
        activated.push_back(ms);
        bench.stopProvider(kFloorName);
        rest();
        bench.ask(QStringLiteral("anna"), &ms, kFloorName);
        floorActivated.push_back(ms);
        bench.stopProvider(kWireName);
        rest();
        bench.ask(QStringLiteral("anna"), &ms, kWireName);
        wireActivated.push_back(ms);
        rest();
        bare.push_back(bareStartMs());
        rest();
        bareActivated.push_back(bench.bareByActivationMs());
    }
    bench.stopProvider();
    bench.stopProvider(kFloorName);
    bench.stopProvider(kWireName);
    const double a = median(activated), b = median(bare), ba = median(bareActivated),
                 f = median(floorActivated), w = median(wireActivated);
    std::printf("Started by activation to its first answer: median %.1f ms (fastest %.1f)\n", a,
                *std::min_element(activated.begin(), activated.end()));
    std::printf("bare Qt Core program, start to exit: median %.1f ms; started by activation to "
                "its line at a port: median %.1f ms (fastest %.1f)\n",
                b, ba, *std::min_element(bareActivated.begin(), bareActivated.end()));
    std::printf("ratio to the bare start: %.2f; to the bare start by activation: %.2f "
                "[goal: <= 1.5]\n",
                b > 0 ? a / b : 0, ba > 0 ? a / ba : 0);
    std::printf("the floor of any QtDBus service (Qt Core and QtDBus, one answer) started by "
                "activation to its answer: median %.1f ms (fastest %.1f), %.2f x the bare start "
                "by activation; the provider %.2f x the floor\n",
                f, *std::min_element(floorActivated.begin(), floorActivated.end()),
                ba > 0 ? f / ba : 0, f > 0 ? a / f : 0);
    std::printf("the floor of any D-Bus service (the protocol spoken on the socket, no library of "
                "the bus, one answer) started by activation to its answer: median %.1f ms "
                "(fastest %.1f), %.2f x the bare start by activation\n",
                w, *std::min_element(wireActivated.begin(), wireActivated.end()),
                ba > 0 ? w / ba : 0);
    return 0;
}
