#pragma once

// The main window of a client whose settings point at a line server of the
// test's own, with the given files written beside the settings before it
// opens (the directory's file, an address book), the number field focused.

#include "files.h"
#include "lineserver.h"
#include "windowtesting.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QListWidget>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace zelpho::testing {

struct DirectoryWindow
{
    LineServer server;
    Client c;

    // `mode`, when given, is set on every file written.
    explicit DirectoryWindow(const QList<QPair<QString, QByteArray>>& files,
                             QFileDevice::Permissions mode = {})
    {
        QVERIFY(server.listen());
        c.writeSettings(serverSettings(server.port()));
        for (const auto& [name, bytes] : files) {
            QVERIFY(writeFile(c.dir.filePath(name), bytes));
            if (mode)
                QVERIFY(QFile::setPermissions(c.dir.filePath(name), mode));
        }
        c.open();
        c.window->activateWindow();
        c.number()->setFocus();
    }
    QListWidget* list() const { return c.child<QListWidget>("Matches"); }
    QStringList shown() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    void key(int k) { QTest::keyClick(c.number(), Qt::Key(k)); }
};

} // namespace zelpho::testing
