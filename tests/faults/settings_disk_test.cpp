// The settings file on a disk that is full or read-only: the dialog says which
// file could not be written, stays open, and the previous file stays whole.
// Needs a small tmpfs of its own, so it runs where mounting is allowed (root)
// and skips elsewhere.
#include "client/settings/configdialog.h"
#include "files.h"
#include "process.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "widgettesting.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

bool run(const QString& program, const QStringList& args)
{
    return runProcess(program, args).exitCode == 0;
}

} // namespace

class SettingsDiskTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    bool m_mounted = false;
    Settings m_settings;
    QByteArray m_before;

    QString configPath() const { return QDir(m_dir.path()).filePath(kConfigFileName); }

    // Opens the dialog on the stored file, types a table too big for the disk,
    // presses Save and checks what the user is told and what stays.
    void saveMustFail(const char* reason)
    {
        MessageRecorder messages;
        ConfigEnvironment env{m_dir.path(), {}, {}};
        Config dialog(m_settings, env);
        dialog.show();
        control<QLineEdit>(&dialog, "Orbel1")->setText("127.0.0.9");
        control<QPlainTextEdit>(&dialog, "LCRTabelle")
            ->setPlainText(QString(64 * 1024, u'7') + "=1");
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        QCOMPARE(messages.messages.size(), 1);
        const QString message = messages.messages.first();
        QVERIFY2(message.contains(configPath()), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String(reason), Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(!message.contains("geheim"), "no password in a message");
        QVERIFY(dialog.isVisible());
        QCOMPARE(control<QLineEdit>(&dialog, "Orbel1")->text(), QStringLiteral("127.0.0.9"));
        QCOMPARE(m_settings.pub_Orbel1, storedSettings().pub_Orbel1);
        QCOMPARE(fileBytes(configPath()), m_before);
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("ZelphoConfig*")}, QDir::Files),
                 QStringList{kConfigFileName});
    }

private slots:
    void init()
    {
        m_mounted = run("mount", {"-t", "tmpfs", "-o", "size=48k", "tmpfs", m_dir.path()});
        if (!m_mounted)
            QSKIP("mounting a small tmpfs is not allowed here");
        QString error;
        QVERIFY2(writeConfigFile(storedSettings(), m_dir.path(), {50, 70}, &error),
                 qPrintable(error));
        m_before = fileBytes(configPath());
        m_settings = Settings();
    }
    void cleanup()
    {
        if (m_mounted)
            QVERIFY(run("umount", {m_dir.path()}));
        m_mounted = false;
    }

    void diskFull()
    {
        // Fill the disk, leaving less room than the new file needs.
        QFile filler(QDir(m_dir.path()).filePath("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        saveMustFail("No space left on device");
    }

    void readOnlyFolder()
    {
        QVERIFY(run("mount", {"-o", "remount,ro", m_dir.path()}));
        saveMustFail("not writable");
    }
};

QTEST_MAIN(SettingsDiskTest)
#include "settings_disk_test.moc"
