// A stand-in for a desktop clipboard manager that refuses an empty clipboard:
// it reacts to the clipboard's change signal the moment it comes, remembers
// the last text it saw there and puts it back when the clipboard is emptied,
// at once or, with --delay SECONDS, that long after (if it is still empty
// then). A line "copy <text>" on its standard input puts the text on the
// clipboard as the manager's own (as when the user picks an entry of its
// history): the manager knows it then, however fast another program empties
// the clipboard. Prints "watching" once ready and "restored <text>" for each
// put-back.
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int delayMs = 0;
    if (argc == 3 && std::strcmp(argv[1], "--delay") == 0)
        delayMs = int(std::atof(argv[2]) * 1000);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString last;
    auto restore = [&] {
        if (last.isEmpty() || !clipboard->text(QClipboard::Clipboard).isEmpty())
            return;
        clipboard->setText(last, QClipboard::Clipboard);
        std::printf("restored %s\n", qPrintable(last));
        std::fflush(stdout);
    };
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, restore);
    QObject::connect(clipboard, &QClipboard::changed, [&](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        const QString text = clipboard->text(QClipboard::Clipboard);
        if (!text.isEmpty()) {
            last = text;
            return;
        }
        if (delayMs == 0)
            restore();
        else if (!later.isActive())
            later.start(delayMs);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("copy ", 0) == 0) {
                last = QString::fromStdString(line.substr(5));
                clipboard->setText(last, QClipboard::Clipboard);
            }
        }
    });
    std::printf("watching\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}
