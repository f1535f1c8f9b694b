// The installer's administrator check and the `defaults` stand-in as an
// ordinary user would try to fool them: a fake `id` first on PATH, a domain
// name with a line break, a domain file that is a link.
#include "installer/scripts.h"
#include "process.h"
#include "qtprint.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelpho::installer;

namespace {

void writeExecutable(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                     QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
}

// A fake `id` that claims root and the group sudo, and sets PATH so it comes
// first, for as long as it lives.
struct FakeIdFirstOnPath
{
    QTemporaryDir dir;
    QByteArray oldPath = qgetenv("PATH");
    FakeIdFirstOnPath()
    {
        writeExecutable(dir.filePath("id"),
                        "#!/bin/sh\ncase \"$1\" in -u) echo 0 ;; *) echo sudo ;; esac\n");
        qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    }
    ~FakeIdFirstOnPath() { qputenv("PATH", oldPath); }
};

InstallContext contextIn(const QTemporaryDir& tmp, const QString& resources)
{
    InstallContext ctx;
    ctx.home = tmp.filePath("home");
    ctx.installDir = tmp.filePath("install");
    ctx.resourcesDir = resources;
    QDir().mkpath(ctx.home);
    QDir().mkpath(ctx.resourcesDir);
    return ctx;
}

} // namespace

TEST(InstallerTrust, ScriptsRunWithAFixedPath)
{
    FakeIdFirstOnPath fake;
    QTemporaryDir tmp;
    const InstallContext ctx = contextIn(tmp, tmp.filePath("Resources"));
    writeExecutable(ctx.resourcesDir + "/AdminRight",
                    "#!/bin/sh\necho \"$PATH|$(command -v id)\"\n");
    EXPECT_EQ(AdminRight(ctx), "/usr/bin:/bin:/usr/sbin:/sbin|/usr/bin/id");
}

// The real script, run as an ordinary user (nobody, when the test runs as
// root) with the fake `id` first on PATH: the system's answer counts.
TEST(InstallerTrust, AdminRightAsksTheSystemNotThePath)
{
    FakeIdFirstOnPath fake;
    const QString script = QStringLiteral(ZELPHO_BIN_DIR "/Resources/AdminRight");
    QProcess process;
    if (::geteuid() == 0) {
        if (!QFileInfo::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "no setpriv to run the check as an ordinary user";
        // The build folder may not be readable by nobody: run a copy.
        QTemporaryDir copy;
        QFile::setPermissions(copy.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        const QString runnable = copy.filePath("AdminRight");
        ASSERT_TRUE(QFile::copy(script, runnable));
        QFile::setPermissions(runnable, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                            QFile::ExeOther);
        QFile::setPermissions(fake.dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther);
        process.start("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                           "/bin/sh", "-c", "cd / && exec \"$0\"", runnable});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.readAllStandardOutput().trimmed(), "FAIL");
        return;
    }
    process.start(script, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    // Whatever this user is, the fake cannot make it root.
    QProcess id;
    id.start("/usr/bin/id", {"-Gn"});
    id.waitForFinished(10000);
    const QList<QByteArray> groups = id.readAllStandardOutput().trimmed().split(' ');
    const bool admin =
        groups.contains("sudo") || groups.contains("admin") || groups.contains("wheel");
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), admin ? "PASS" : "FAIL");
}

namespace {

zelpho::testing::ProcessRun defaultsTool(const QStringList& args, const QString& configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome);
    return zelpho::testing::runProcess(DEFAULTS_TOOL, args, env);
}

} // namespace

TEST(DefaultsTrust, DomainNamesAreCheckedWholeAndLinksAreNeverWrittenThrough)
{
    const struct
    {
        const char* name;
        QString domain;
        const char* place; // what lies at the domain's file beforehand
        int exitCode;
    } cases[] = {
        {"plain domain", "pbs", "", 0},
        {"trailing line break", "nl\n", "", 1},
        {"line break inside", "a\nb", "", 1},
        {"leaving the folder", "../x", "", 1},
        {"a link to another file", "pbs", "link", 1},
        {"a dangling link", "pbs", "dangling", 1},
        {"a link to /dev/zero", "pbs", "devzero", 1},
        {"a FIFO", "pbs", "fifo", 1},
    };
    for (const auto& c : cases) {
        QTemporaryDir home;
        const QString folder = home.filePath("zelpho/defaults");
        QDir().mkpath(folder);
        const QString file = folder + "/pbs.json";
        const QString target = home.filePath("target.txt");
        {
            QFile t(target);
            ASSERT_TRUE(t.open(QIODevice::WriteOnly));
            t.write("precious");
        }
        const QByteArray place = c.place;
        if (place == "link")
            QFile::link(target, file);
        else if (place == "dangling")
            QFile::link(home.filePath("nothing-here"), file);
        else if (place == "devzero")
            QFile::link("/dev/zero", file);
        else if (place == "fifo") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        }

        const zelpho::testing::ProcessRun run = defaultsTool(
            {"write", c.domain, "NSServicesStatus", "-dict-add", "k", "v"}, home.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_EQ(t.readAll(), "precious") << c.name;
        EXPECT_FALSE(QFileInfo::exists(home.filePath("nothing-here"))) << c.name;
        const QStringList written = QDir(folder).entryList(QDir::Files | QDir::System);
        if (c.exitCode == 0) {
            EXPECT_EQ(written, QStringList{"pbs.json"}) << c.name;
        } else if (place.isEmpty()) {
            EXPECT_TRUE(written.isEmpty()) << c.name << ": " << written.join(",").toStdString();
        }
    }
}
