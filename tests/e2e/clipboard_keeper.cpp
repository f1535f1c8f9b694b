// A stand-in for a desktop clipboard manager that refuses an empty clipboard:
// it looks at the clipboard every 50 ms, remembers the last text it saw there
// and, once the clipboard has been empty for --delay SECONDS (0: at its next
// look), puts that text back. A line "copy <text>" on its standard input puts
// the text on the clipboard as the manager's own (as when the user picks an
// entry of its history): the manager knows it then, however fast another
// program empties the clipboard. Prints "watching" once ready and
// "restored <text>" for each put-back.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    qint64 delayMs = 0;
    if (argc == 3 && std::strcmp(argv[1], "--delay") == 0)
        delayMs = qint64(std::atof(argv[2]) * 1000);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString last;
    QElapsedTimer emptyFor; // invalid while the clipboard holds text
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const QString text = clipboard->text(QClipboard::Clipboard);
        if (!text.isEmpty()) {
            last = text;
            emptyFor.invalidate();
            return;
        }
        if (!emptyFor.isValid())
            emptyFor.start();
        if (last.isEmpty() || emptyFor.elapsed() < delayMs)
            return;
        clipboard->setText(last, QClipboard::Clipboard);
        emptyFor.invalidate();
        std::printf("restored %s\n", qPrintable(last));
        std::fflush(stdout);
    });
    look.start(50);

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
