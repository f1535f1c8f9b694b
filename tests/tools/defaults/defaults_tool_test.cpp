#include "process.h"
#include "qtprint.h"
#include "shared/shortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

using ToolRun = zelpho::testing::ProcessRun;
using zelpho::testing::runProcess;

// Runs one command line through /bin/sh, with the stand-in first on PATH
// and its preferences under `configHome`.
ToolRun shell(const QString& line, const QString& configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", QFileInfo(DEFAULTS_TOOL).absolutePath() + ":" + env.value("PATH"));
    env.insert("XDG_CONFIG_HOME", configHome);
    return runProcess("/bin/sh", {"-c", line}, env);
}

QString registration(const char* workflow, const char* modifiers, const char* code)
{
    return ShortCutCommand(serviceIdentifier(workflow), modifiers, code);
}

QString entryKey(const char* workflow)
{
    return QStringLiteral("\"(null) - %1 - runWorkflowAsService\"").arg(workflow);
}

QJsonObject stored(const QString& configHome, const QString& domain)
{
    QFile file(configHome + "/zelpho/defaults/" + domain + ".json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class DefaultsTool : public ::testing::Test
{
protected:
    QTemporaryDir home;
};

TEST_F(DefaultsTool, KeepsWhatTheShortcutCommandsRegister)
{
    const struct
    {
        const char* workflow;
        const char* modifiers;
        const char* code;
    } services[] = {
        {"ZelphoWaehlen", "^@", "57"},
        {"ZelphoAbheben", "@", "41"},
        {"ZelphoTrennen", "^", "54"},
        {"ZelphoClipboard", "^@", "5A"},
    };
    for (const auto& s : services) {
        const ToolRun run = shell(registration(s.workflow, s.modifiers, s.code), home.path());
        ASSERT_EQ(run.exitCode, 0) << s.workflow << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    // The entry and its value reach the file exactly as the shell passes them.
    const QJsonObject status = stored(home.path(), "pbs").value("NSServicesStatus").toObject();
    ASSERT_EQ(status.size(), 4);
    EXPECT_EQ(status.value(entryKey("ZelphoWaehlen")).toString(),
              "{ \"key_equivalent\" =\"^@\\U0057\"; }");
    EXPECT_EQ(status.value(entryKey("ZelphoTrennen")).toString(),
              "{ \"key_equivalent\" =\"^\\U0054\"; }");

    const ToolRun read = shell("defaults read pbs NSServicesStatus", home.path());
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.contains(
        R"("\"(null) - ZelphoAbheben - runWorkflowAsService\"" = { "key_equivalent" ="@\U0041"; };)"))
        << read.out.toStdString();
    EXPECT_TRUE(read.out.startsWith("{\n")) << read.out.toStdString();

    const ToolRun whole = shell("defaults read pbs", home.path());
    ASSERT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(whole.out.contains("NSServicesStatus = {")) << whole.out.toStdString();
}

TEST_F(DefaultsTool, AddingAnEntryAgainReplacesOnlyThatEntry)
{
    ASSERT_EQ(shell(registration("ZelphoWaehlen", "^@", "57"), home.path()).exitCode, 0);
    ASSERT_EQ(shell(registration("ZelphoAbheben", "^@", "41"), home.path()).exitCode, 0);
    ASSERT_EQ(shell(registration("ZelphoWaehlen", "@", "42"), home.path()).exitCode, 0);
    // Another key of the domain is a dictionary of its own.
    ASSERT_EQ(shell("defaults write pbs Other -dict-add a b", home.path()).exitCode, 0);

    const QJsonObject domain = stored(home.path(), "pbs");
    const QJsonObject status = domain.value("NSServicesStatus").toObject();
    EXPECT_EQ(status.size(), 2);
    EXPECT_EQ(status.value(entryKey("ZelphoWaehlen")).toString(),
              "{ \"key_equivalent\" =\"@\\U0042\"; }");
    EXPECT_EQ(status.value(entryKey("ZelphoAbheben")).toString(),
              "{ \"key_equivalent\" =\"^@\\U0041\"; }");
    EXPECT_EQ(domain.value("Other").toObject().value("a").toString(), "b");

    // Nothing but the domain's file is left behind.
    EXPECT_EQ(QDir(home.path() + "/zelpho/defaults").entryList(QDir::Files | QDir::Hidden),
              QStringList{"pbs.json"});
}

TEST_F(DefaultsTool, RefusesWhatItDoesNotUnderstand)
{
    const struct
    {
        const char* name;
        const char* line;
        const char* err;
    } cases[] = {
        {"no arguments", "defaults", "usage:"},
        {"unknown verb", "defaults delete pbs NSServicesStatus", "usage:"},
        {"write without -dict-add", "defaults write pbs NSServicesStatus value", "usage:"},
        {"entry without value", "defaults write pbs NSServicesStatus -dict-add entry", "usage:"},
        {"odd pairs", "defaults write pbs K -dict-add a b c", "usage:"},
        {"read with too much", "defaults read pbs K extra", "usage:"},
        {"domain leaving the folder", "defaults write ../evil K -dict-add a b", "not a domain"},
        {"domain with a slash", "defaults read a/b", "not a domain"},
        {"missing key", "defaults read pbs NSServicesStatus", "does not exist"},
        {"missing domain", "defaults read pbs", "does not exist"},
    };
    for (const auto& c : cases) {
        const ToolRun run = shell(c.line, home.path());
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.err.contains(c.err)) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/zelpho")) << "nothing was written";
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/evil.json"));
}

TEST_F(DefaultsTool, AFileItCannotWriteOrReadIsAnError)
{
    // The preferences folder's place is taken by a file.
    QFile blocker(home.path() + "/zelpho");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ToolRun run = shell(registration("ZelphoWaehlen", "^@", "57"), home.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("cannot write")) << run.err.toStdString();
    ASSERT_TRUE(QFile::remove(home.path() + "/zelpho"));

    // A damaged preferences file is reported and left as it is.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/zelpho/defaults"));
    QFile damaged(home.path() + "/zelpho/defaults/pbs.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not json");
    damaged.close();
    run = shell(registration("ZelphoWaehlen", "^@", "57"), home.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("not a preferences file")) << run.err.toStdString();
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("{ not json"));
}

TEST_F(DefaultsTool, WithoutXdgConfigHomeItUsesTheHomeConfigFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_CONFIG_HOME");
    env.insert("HOME", home.path());
    EXPECT_EQ(runProcess(DEFAULTS_TOOL, {"write", "pbs", "K", "-dict-add", "a", "b"}, env).exitCode,
              0);
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/.config/zelpho/defaults/pbs.json"));
}

} // namespace
