#pragma once

class QMainWindow;

namespace zelpho::installer {

// The installer's German menu bar: "Ablage" with the quit item and
// "Bearbeiten" with the standard edit items, which act on the focused text.
void buildMenuBar1(QMainWindow* window);

} // namespace zelpho::installer
