// "Mit der Sitzung starten" on the configuration dialog: the box shows
// whether the autostart entry exists, Save writes it (running the program of
// the installation folder with --hidden) or removes it, and nothing of it goes
// into the settings file. `writeEntryFor` is the user's click for a script:
// with APP_DIR set it checks the box for that installation folder and leaves
// the entry (gnome_tray.sh then runs the entry's command).
#include "client/desktop/autostart.h"
#include "client/settings/configdialog.h"
#include "files.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "widgettesting.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

QString execLine(const QString& entryPath)
{
    for (const QByteArray& line : fileBytes(entryPath).split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

// Opens the dialog on `appDir`, sets the box and saves; the box's state as
// the dialog opened.
bool saveWithBox(Settings& settings, const QString& appDir, bool checked, QStringList* messages)
{
    MessageRecorder recorder;
    Config dialog(settings, ConfigEnvironment{appDir, {}, {}});
    auto* box = control<QCheckBox>(&dialog, "CheckSessionStart");
    const bool before = box->isChecked();
    box->setChecked(checked);
    QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
    *messages << recorder.messages;
    return before;
}

} // namespace

class SessionStartTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config; // $XDG_CONFIG_HOME
    QTemporaryDir m_app;    // the installation folder, the user's own
    Settings m_settings;

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("APP_DIR"))
            qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void theBoxWritesAndRemovesTheEntry()
    {
        if (!qEnvironmentVariableIsEmpty("APP_DIR"))
            QSKIP("the script's run: only writeEntryFor");
        QString error;
        QVERIFY(writeConfigFile(storedSettings(), m_app.path(), {50, 70}, &error));
        const QString program = QDir(m_app.path()).filePath("zelpho");
        QVERIFY(writeFile(program, "#!/bin/sh\n", true));
        const QString entry = autostart::entryPath();
        QCOMPARE(entry, m_config.filePath("autostart/org.zelpho.Zelpho.desktop"));
        const QString other = m_config.filePath("autostart/other.desktop");
        QVERIFY(writeFile(other, "[Desktop Entry]\nExec=other\n"));

        QStringList messages;
        QVERIFY(!saveWithBox(m_settings, m_app.path(), true, &messages));
        QVERIFY(QFileInfo::exists(entry));
        QCOMPARE(execLine(entry), program + " --hidden");
        QCOMPARE(fileBytes(entry), autostart::entryText(program));
        const QByteArray settingsFile = fileBytes(m_app.filePath(kConfigFileName));

        // The box shows the entry; saved unchanged, all stays as it is.
        QVERIFY(saveWithBox(m_settings, m_app.path(), true, &messages));
        QCOMPARE(fileBytes(entry), autostart::entryText(program));

        // Unchecked: the entry is gone, the other program's stays, and the
        // settings file is the same byte for byte either way.
        QVERIFY(saveWithBox(m_settings, m_app.path(), false, &messages));
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(fileBytes(other), QByteArray("[Desktop Entry]\nExec=other\n"));
        QCOMPARE(fileBytes(m_app.filePath(kConfigFileName)), settingsFile);
        QVERIFY(!saveWithBox(m_settings, m_app.path(), false, &messages));
        for (const QString& m : messages)
            QVERIFY2(!m.contains("Sitzung"), qPrintable(m));
    }

    // A folder that cannot take the entry: said, and the box's state is the
    // truth the next time.
    void anEntryThatCannotBeWrittenIsSaid()
    {
        if (!qEnvironmentVariableIsEmpty("APP_DIR"))
            QSKIP("the script's run: only writeEntryFor");
        QString error;
        QVERIFY(writeConfigFile(storedSettings(), m_app.path(), {50, 70}, &error));
        // A file where the autostart folder would be.
        QDir(m_config.filePath("autostart")).removeRecursively();
        QVERIFY(writeFile(m_config.filePath("autostart"), "not a folder"));
        QStringList messages;
        saveWithBox(m_settings, m_app.path(), true, &messages);
        QVERIFY2(messages.join('|').contains("Mit der Sitzung starten konnte nicht"),
                 qPrintable(messages.join('|')));
        QVERIFY(!autostart::isEnabled(autostart::entryPath()));
        QVERIFY(QFile::remove(m_config.filePath("autostart")));
    }

    void writeEntryFor()
    {
        const QString appDir = qEnvironmentVariable("APP_DIR");
        if (appDir.isEmpty())
            QSKIP("run by gnome_tray.sh with APP_DIR");
        QStringList messages;
        saveWithBox(m_settings, appDir, true, &messages);
        QCOMPARE(execLine(autostart::entryPath()), QDir(appDir).filePath("zelpho") + " --hidden");
    }
};

QTEST_MAIN(SessionStartTest)
#include "session_start_test.moc"
