#pragma once

// Settings records and settings files that many tests start from.

#include "shared/settingsfile.h"

#include <QByteArray>
#include <QString>

namespace zelpho::testing {

// A user's stored settings, different from the defaults wherever they can be,
// with a routing table of two rules.
Settings storedSettings();

// Settings that point at a server on this machine; the user logs in with the
// configured name unless a test says otherwise.
Settings serverSettings(quint16 port, const QString& primary = QStringLiteral("127.0.0.1"),
                        const QString& backup = QString());

// The default settings file exactly as the installer writes it: forty lines of
// defaults, `language` on line 27.
QByteArray installerSettingsFile(const QByteArray& language = "Deutsch");

} // namespace zelpho::testing
