#pragma once

#include "client/ui/window1.h"
#include "fakeclipboard.h"
#include "shared/settingsfile.h"
#include "shared/widgets/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real main window on its own temporary application folder, with a fake
// clipboard, started the way the program starts it.
struct Client
{
    QTemporaryDir dir;
    zelpho::Settings settings;
    FakeClipboard clipboard;
    std::unique_ptr<zelpho::Window1> window;
    QStringList messages;

    Client()
    {
        zelpho::setMessageHandler(
            [this](QWidget*, const QString& text) { messages << text; });
    }
    ~Client()
    {
        window.reset();
        zelpho::setMessageHandler({});
    }

    // Writes the settings file that the window reads when it opens.
    void writeSettings(const zelpho::Settings& file,
                       zelpho::WindowPosition pos = zelpho::WindowPosition{})
    {
        QString error;
        QVERIFY2(zelpho::writeConfigFile(file, dir.path(), pos, &error), qPrintable(error));
    }

    void open()
    {
        window = std::make_unique<zelpho::Window1>(settings, dir.path(), clipboard);
        window->Event_Open();
        window->show();
    }

    template <typename T>
    T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QLineEdit* number() const { return child<QLineEdit>("Number"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QString status() const { return child<QLabel>("Label2")->text(); }
    QString info() const { return child<QLabel>("InfoLabel")->text(); }
};

// Settings that point at a server on this machine; the user logs in with
// the configured name unless a test says otherwise.
inline zelpho::Settings serverSettings(quint16 port, const QString& primary = "127.0.0.1",
                                       const QString& backup = QString())
{
    zelpho::Settings s;
    zelpho::InitConfigData(s);
    s.pub_Orbel1 = primary;
    s.pub_Orbel2 = backup;
    s.pub_Port = QString::number(port);
    s.pub_User = "benutzer1";
    s.pub_password = "geheim";
    s.pub_OrbelLine = "201";
    s.pub_AnonymLogin = "Nein";
    s.pub_OSXuser = "Nein";
    s.pub_AKZ = "0";
    s.pub_AKZgehend1 = "0";
    return s;
}
