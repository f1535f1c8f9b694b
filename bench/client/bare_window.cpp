// The reference for the client's start-up figures: a bare Qt window of the
// main window's size and title, nothing else; with --text it also shows one
// line of text, so the font set-up every window with text pays is included.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zelpho"));
    window.setFixedSize(378, 159);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("Zelpho"), &window))->move(20, 20);
    window.show();
    return QApplication::exec();
}
