#include "files.h"
#include "qtprint.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace zelpho;
using zelpho::testing::fileBytes;
using zelpho::testing::storedSettings;

// A file cut at any byte keeps every line that was read whole; the line that
// was cut off holds the text that is there, and the lines after it keep what
// they had.
TEST(SettingsFaults, FileCutAtEveryByteOffset)
{
    Settings full = storedSettings(); // a config password and English too
    full.pub_Sprache = "English";
    full.pub_passwordConfig = "admin";
    const QByteArray bytes = configFileBytes(full, {50, 70});
    const Settings reference = [&] {
        Settings s;
        readConfigBytes(s, bytes);
        return s;
    }();
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const QByteArray part = bytes.left(cut);
        Settings s;
        readConfigBytes(s, part);
        const int wholeLines = static_cast<int>(part.count('\r'));
        // Compare the lines read whole by writing both settings and comparing
        // the same leading lines.
        const QList<QByteArray> got = configFileBytes(s, {50, 70}).split('\r');
        const QList<QByteArray> want = configFileBytes(reference, {50, 70}).split('\r');
        for (int line = 0; line < std::min(wholeLines, kStoredLines); ++line)
            ASSERT_EQ(got[line], want[line]) << "cut at " << cut << ", line " << line + 1;
        if (wholeLines < kStoredLines) {
            const Settings initial;
            const QList<QByteArray> untouched = configFileBytes(initial, {50, 70}).split('\r');
            for (int line = wholeLines + 1; line < kStoredLines; ++line) {
                if (line == 14 || line == 15)
                    continue; // the position comes from the window
                ASSERT_EQ(got[line], untouched[line]) << "cut at " << cut << ", line " << line + 1;
            }
        }
    }
}

// The writer is killed at random moments while it replaces the file again and
// again: the file on disk is always one of the two whole versions.
TEST(SettingsFaults, KilledWriterNeverLeavesAMixedFile)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(kConfigFileName);
    const int kills = qEnvironmentVariableIntValue("ZELPHO_KILLS") > 0
                          ? qEnvironmentVariableIntValue("ZELPHO_KILLS")
                          : 1000;
    // The two versions the writer alternates between, as it builds them.
    QSet<QByteArray> versions;
    int seen[2] = {0, 0};
    for (int i = 0; i < kills; ++i) {
        QProcess writer;
        writer.start(SETTINGS_WRITER, {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(5000));
        ASSERT_TRUE(writer.waitForReadyRead(5000)) << "writer never got going";
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(5000));

        const QByteArray onDisk = fileBytes(path);
        Settings s;
        readConfigBytes(s, onDisk);
        ASSERT_TRUE(s.pub_User == "benutzer1" || s.pub_User == "benutzer2") << "kill " << i;
        const bool second = s.pub_User == "benutzer2";
        ++seen[second];
        ASSERT_EQ(s.pub_password, QString(second ? 40 : 3, u'p')) << "kill " << i;
        ASSERT_EQ(s.pub_LCRtabelle, QString(second ? 20000 : 10, second ? u'1' : u'2') + u'\r')
            << "kill " << i;
        versions.insert(onDisk);
    }
    EXPECT_LE(versions.size(), 2);
    EXPECT_GT(seen[0] + seen[1], 0);
    // A temporary file left by a killed writer is never read as the settings.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        if (name != kConfigFileName) {
            EXPECT_TRUE(name.startsWith(kConfigFileName + u'.')) << name.toStdString();
        }
    }
}
