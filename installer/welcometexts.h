#pragma once

#include <QString>

namespace zelpho::installer {

// The welcome texts of the installer window, as rich text.
inline const QString kWelcomeGerman = QStringLiteral(
    "<p>Vielen Dank, dass Sie Zelpho installieren.</p>"
    "<p>Mit Zelpho starten Sie einen Telefonanruf direkt aus Ihren macOS-Programmen. "
    "Zelpho erweitert dazu das Dienste-Menü und das Adressbuch.</p>"
    "<p>Zelpho benötigt einen laufenden Orbel Server. Beim ersten Start fragt Zelpho nach der "
    "Netzwerkadresse dieses Servers.</p>"
    "<p>Ihr Administrator muss Ihren macOS-Benutzer dem Orbel Server bekannt machen und ihm die "
    "Rechte für eine Telefonnummer geben.</p>");

inline const QString kWelcomeEnglish = QStringLiteral(
    "<p>Thank you for installing Zelpho. Zelpho lets your macOS applications start a telephone "
    "call; it extends the Services menu.</p>"
    "<p>Zelpho needs a running Orbel server. Your administrator must make your macOS user known "
    "to the Orbel server, with rights for a telephone number.</p>");

} // namespace zelpho::installer
