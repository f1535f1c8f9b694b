#pragma once

class QMenuBar;
class QWidget;

// The client's two menu bars. Both carry the same items under the same object
// names ("FileQuit", "EinstellungenKonfiguration", "InfoInfo"), so the main
// window finds its handlers' items by name whichever bar it shows.
namespace zelpho {

QMenuBar* MenuBar1(QWidget* parent = nullptr); // German
QMenuBar* MenuBar2(QWidget* parent = nullptr); // English

} // namespace zelpho
