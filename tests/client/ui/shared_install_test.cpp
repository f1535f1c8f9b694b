// The client on a shared installation: the program's folder holds the
// administrator's files and is never written; the user's files go to a folder
// of their own.
#include "client/settings/configdialog.h"
#include "client/ui/window1.h"
#include "fakeclipboard.h"
#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"
#include "shared/widgets/messagebox.h"
#include "windowtesting.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelpho;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

QMap<QString, QByteArray> filesIn(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(root).relativeFilePath(path)] = bytesOf(path);
    }
    return files;
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Rejects the first modal window that opens and remembers its class.
struct ModalWatch
{
    QString className;
    QTimer poll;
    ModalWatch()
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll.stop();
                className = QString::fromLatin1(modal->metaObject()->className());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
        });
        poll.start();
    }
};

struct SharedInstall
{
    QTemporaryDir tmp;
    SettingsFolders folders{tmp.filePath("program"), tmp.filePath("home/.config/Zelpho")};
    Settings settings;
    FakeClipboard clipboard;
    std::unique_ptr<Window1> window;
    QStringList messages;

    explicit SharedInstall(bool adminFile)
    {
        QDir().mkpath(folders.program);
        QDir().mkpath(tmp.filePath("home"));
        if (adminFile) {
            QString error;
            Settings admin = serverSettings(5104);
            admin.pub_User = "aus-der-zentrale";
            if (!writeConfigFile(admin, folders.program, {60, 80}, &error))
                qFatal("%s", qPrintable(error));
        }
        setMessageHandler([this](QWidget*, const QString& text) { messages << text; });
    }
    ~SharedInstall()
    {
        window.reset();
        setMessageHandler({});
    }
    void open()
    {
        window = std::make_unique<Window1>(settings, folders, clipboard);
        window->Event_Open();
        window->show();
    }
};

} // namespace

class SharedInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void administratorsSettingsStartTheClientAndQuitWritesOnlyTheUsersFolder()
    {
        SharedInstall inst(true);
        const auto programBefore = filesIn(inst.folders.program);
        ModalWatch modal;
        inst.open();
        QCOMPARE(modal.className, QString()); // complete settings: no dialog
        QCOMPARE(inst.settings.pub_User, QString("aus-der-zentrale"));
        QCOMPARE(inst.window->pos(), QPoint(50, 70)); // no screen file yet

        inst.window->move(210, 230);
        const QPoint at = inst.window->pos();
        inst.window->close();
        QCOMPARE(inst.messages, QStringList());
        QCOMPARE(bytesOf(inst.folders.own + "/ZelphoScreen.txt"),
                 screenFileBytes({at.x(), at.y()}));
        QCOMPARE(modeOf(inst.folders.own), 0700);
        QVERIFY(!QFileInfo::exists(inst.folders.own + "/ZelphoConfig.txt"));
        QCOMPARE(filesIn(inst.folders.program), programBefore);

        // The next start takes the administrator's settings and the user's place.
        inst.window.reset();
        inst.settings = Settings{};
        inst.open();
        QCOMPARE(inst.settings.pub_User, QString("aus-der-zentrale"));
        QCOMPARE(inst.window->pos(), at);
    }

    void firstSaveWritesTheUsersOwnFileAndLeavesTheAdministratorsAlone()
    {
        SharedInstall inst(true);
        const QByteArray adminBefore = bytesOf(inst.folders.program + "/ZelphoConfig.txt");
        inst.open();
        Config dialog(inst.settings, inst.window->configEnvironment(), inst.window.get());
        auto* server = dialog.findChild<QLineEdit*>("Orbel1");
        auto* user = dialog.findChild<QLineEdit*>("User");
        QVERIFY(server && user);
        QCOMPARE(user->text(), QString("aus-der-zentrale")); // the starting point
        server->setText("own.example");
        dialog.btnSpeichern_Action();

        QCOMPARE(inst.messages.size(), 1); // "saved", nothing else
        QCOMPARE(inst.settings.pub_Orbel1, QString("own.example"));
        Settings own;
        readConfigFile(own, inst.folders.own);
        QVERIFY(own.pub_ConfigReadOK);
        QCOMPARE(own.pub_Orbel1, QString("own.example"));
        QCOMPARE(own.pub_User, QString("aus-der-zentrale"));
        QCOMPARE(modeOf(inst.folders.own), 0700);
        QCOMPARE(modeOf(inst.folders.own + "/ZelphoConfig.txt"), 0600);
        QCOMPARE(bytesOf(inst.folders.program + "/ZelphoConfig.txt"), adminBefore);

        // A dialog opened afterwards shows the user's own file.
        Config again(inst.settings, inst.window->configEnvironment(), inst.window.get());
        QCOMPARE(again.findChild<QLineEdit*>("Orbel1")->text(), QString("own.example"));
    }

    void withoutAnyFileTheDialogOpensAndTheProgramFolderStaysEmpty()
    {
        SharedInstall inst(false);
        ModalWatch modal;
        inst.open();
        QCOMPARE(modal.className, QString("zelpho::Config"));
        inst.window->close();
        QCOMPARE(filesIn(inst.folders.program), (QMap<QString, QByteArray>{}));
        QVERIFY(QFileInfo::exists(inst.folders.own + "/ZelphoScreen.txt"));
    }

    // The administrator's file is there but closed to this user: the user is
    // told so rather than finding an empty set-up without a word. Root reads
    // every file, so as root the test acts as the user nobody meanwhile.
    void anAdministratorsFileTheUserCannotReadIsNamed()
    {
        SharedInstall inst(true);
        const QString adminFile = inst.folders.program + "/ZelphoConfig.txt";
        QFile::setPermissions(adminFile, QFile::ReadOwner | QFile::WriteOwner);
        struct AsUser
        {
            bool root = ::geteuid() == 0;
            ~AsUser()
            {
                if (root)
                    (void)!::seteuid(0);
            }
        } asUser;
        if (asUser.root) {
            QFile::setPermissions(inst.tmp.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther);
            QVERIFY(::chown(QFile::encodeName(inst.tmp.filePath("home")).constData(), 65534,
                            65534) == 0);
            QVERIFY(::seteuid(65534) == 0);
        } else {
            QFile::setPermissions(adminFile, {});
        }
        ModalWatch modal;
        inst.open();
        QCOMPARE(inst.messages.size(), 1);
        QVERIFY2(inst.messages[0].contains(adminFile), qPrintable(inst.messages[0]));
        QVERIFY2(inst.messages[0].contains("nicht lesbar"), qPrintable(inst.messages[0]));
        QCOMPARE(modal.className, QString("zelpho::Config"));
        inst.window->close();
    }

    void aUserFolderThatCannotBeMadeIsReportedAtQuit()
    {
        SharedInstall inst(true);
        QFile blocker(inst.tmp.filePath("home/.config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        inst.open();
        inst.window->close();
        QCOMPARE(inst.messages.size(), 1);
        QVERIFY2(inst.messages[0].contains(inst.tmp.filePath("home/.config")),
                 qPrintable(inst.messages[0]));
    }
};

QTEST_MAIN(SharedInstallTest)
#include "shared_install_test.moc"
