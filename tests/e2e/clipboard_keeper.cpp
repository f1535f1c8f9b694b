// A stand-in for a desktop clipboard manager that refuses an empty clipboard:
// it reacts to the clipboard's change signal the moment it comes, remembers
// the last text it saw there and puts it back as soon as the clipboard is
// emptied. Prints "watching" once ready and "restored <text>" for each put-back.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString last;
    QObject::connect(clipboard, &QClipboard::changed, [&](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        const QString text = clipboard->text(QClipboard::Clipboard);
        if (!text.isEmpty()) {
            last = text;
            return;
        }
        if (last.isEmpty())
            return;
        clipboard->setText(last, QClipboard::Clipboard);
        std::printf("restored %s\n", qPrintable(last));
        std::fflush(stdout);
    });
    std::printf("watching\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
