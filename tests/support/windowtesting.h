#pragma once

#include "client/ui/window1.h"
#include "fakeclipboard.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "widgettesting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real main window on its own temporary application folder, with a fake
// clipboard (or the system's), started the way the program starts it.
struct Client
{
    QTemporaryDir dir;
    zelpho::Settings settings;
    FakeClipboard clipboard;
    zelpho::Clipboard* realClipboard = nullptr; // the system's, where a test sets it
    zelpho::testing::MessageRecorder recorder;
    QStringList& messages = recorder.messages;
    std::unique_ptr<zelpho::Window1> window; // goes first, while messages are still recorded

    // Writes the settings file that the window reads when it opens.
    void writeSettings(const zelpho::Settings& file,
                       zelpho::WindowPosition pos = zelpho::WindowPosition{})
    {
        QString error;
        QVERIFY2(zelpho::writeConfigFile(file, dir.path(), pos, &error), qPrintable(error));
    }

    void open()
    {
        window = std::make_unique<zelpho::Window1>(settings, dir.path(),
                                                   realClipboard ? *realClipboard : clipboard);
        window->Event_Open();
        window->show();
    }

    template <typename T> T* child(const char* name) const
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

using zelpho::testing::serverSettings;
