#include "xandikos.h"

#include "process.h"
#include "radicale.h"
#include "slapd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace zelpho::testing {
namespace {

QString root(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("root"));
}

QString books(const QTemporaryDir& dir)
{
    return root(dir) + QStringLiteral("/user/contacts");
}

bool git(const QString& repository, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("git"), QStringList{"-C", repository} + args);
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

bool Xandikos::available()
{
    for (const char* tool : {"xandikos", "git", "curl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

Xandikos::~Xandikos()
{
    stop();
}

QString Xandikos::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QList<QByteArray> Xandikos::numberedCards(const QString& prefix, int count)
{
    // The cards Radicale::addCards writes, so both servers hold the same books.
    QList<QByteArray> cards;
    for (int i = 1; i <= count; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        cards << Radicale::card(prefix.toLower() + n, prefix + u' ' + n,
                                {QStringLiteral("+49 30 5") + n});
    }
    return cards;
}

bool Xandikos::addBook(const QString& book, const QString& displayName,
                       const QList<QByteArray>& cards)
{
    const QString repository = books(m_dir) + u'/' + book;
    if (!QDir().mkpath(repository) ||
        !git(repository, {"init", "-q", "--bare", "--initial-branch=master"}) ||
        !git(repository, {"config", "xandikos.type", "addressbook"}) ||
        !git(repository, {"config", "xandikos.displayname", displayName}))
        return false;
    if (cards.isEmpty())
        return true;
    // All cards in one commit, as a book that has been in use a while.
    QByteArray stream = "commit refs/heads/master\ncommitter Test <test@127.0.0.1> 1700000000 "
                        "+0000\ndata 5\ncards\n";
    for (const QByteArray& card : cards) {
        const int at = card.indexOf("UID:") + 4;
        const QByteArray uid = card.mid(at, card.indexOf('\r', at) - at);
        stream += "M 100644 inline " + uid + ".vcf\ndata " + QByteArray::number(card.size()) +
                  '\n' + card + '\n';
    }
    return git(repository, {"fast-import", "--quiet"}, stream);
}

bool Xandikos::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QDir().mkpath(books(m_dir));
    // The port is free when asked and taken a moment later: a port another
    // test took meanwhile is tried again with the next one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        m_port = freeLoopbackPort(); // Xandikos takes no port 0
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("xandikos.log")));
#ifdef __linux__
        // A test that dies of a fatal error takes its server with it.
        m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        m_process->start(QStringLiteral("xandikos"),
                         {"-d", root(m_dir), "--autocreate", "--current-user-principal", "/user/",
                          "-l", "127.0.0.1", "-p", QString::number(m_port)});
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
            int status = 0;
            if (curl({"-X", "PROPFIND", "-H", "Depth: 0", url() + QStringLiteral("user/")},
                     &status) &&
                status == 207)
                return true;
            QThread::msleep(50);
        }
    }
    QFile log(m_dir.filePath(QStringLiteral("xandikos.log")));
    log.open(QIODevice::ReadOnly);
    *error =
        QStringLiteral("xandikos did not start: ") + QString::fromUtf8(log.readAll().right(2000));
    stop();
    return false;
}

void Xandikos::stop()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

bool Xandikos::curl(const QStringList& args, int* status)
{
    const ProcessRun run = runProcess(
        QStringLiteral("curl"), QStringList{"-s", "-o", "/dev/null", "-w", "%{http_code}"} + args,
        QProcessEnvironment::systemEnvironment(), 20000);
    *status = run.out.trimmed().toInt();
    return run.exitCode == 0;
}

bool Xandikos::put(const QString& book, const QString& uid, const QByteArray& card)
{
    const QString file = m_dir.filePath(QStringLiteral("put.vcf"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(card) != card.size())
        return false;
    f.close();
    int status = 0;
    return curl({"-X", "PUT", "-H", "Content-Type: text/vcard; charset=utf-8", "--data-binary",
                 "@" + file, url() + QStringLiteral("user/contacts/") + book + u'/' + uid + ".vcf"},
                &status) &&
           status >= 200 && status < 300;
}

bool Xandikos::remove(const QString& book, const QString& uid)
{
    int status = 0;
    return curl({"-X", "DELETE",
                 url() + QStringLiteral("user/contacts/") + book + u'/' + uid + ".vcf"},
                &status) &&
           status >= 200 && status < 300;
}

} // namespace zelpho::testing
