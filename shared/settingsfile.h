#pragma once

#include "shared/savefile.h"
#include "shared/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The settings file "ZelphoConfig.txt" and the window-position file
// "ZelphoScreen.txt", both in the application folder. Lines 1-40 of the
// settings file hold one value each, identified by line number alone, each
// followed by CR; the least-cost-routing rows follow from line 41 on. Both files
// are Mac OS Roman.
namespace zelpho {

inline const QString kConfigFileName = QStringLiteral("ZelphoConfig.txt");
inline const QString kScreenFileName = QStringLiteral("ZelphoScreen.txt");
inline constexpr int kStoredLines = 40;

// The largest files that are read. The settings file holds the routing table,
// and 100,000 rows of up to 160 characters fit; the screen file holds two
// numbers. A larger file (or a link to a device) counts as unreadable.
inline constexpr qint64 kMaxConfigFileBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxScreenFileBytes = 4 * 1024;

// Reads the file at `path` only when it is a regular file (a link to one is
// fine) of at most `maxBytes`. A FIFO, a device, a folder or a larger file
// gives false at once: opening never waits for a writer, and reading never
// takes more than `maxBytes`.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes);

// The same test without reading: a regular file of at most `maxBytes`.
bool isRegularFileWithin(const QString& path, qint64 maxBytes);

struct WindowPosition
{
    int left = 50;
    int top = 70;
};

// Puts the defaults into the stored settings. Screen values and run-time
// flags keep what they hold.
void InitConfigData(Settings& s);

// Loads the settings file and, when that was read, the screen file. A missing
// settings file gives the defaults and pub_ConfigReadOK false. Never fails.
void readConfigFile(Settings& s, const QString& appDir);

// Loads only the screen file; false, and the window position untouched, when
// there is none to read.
bool readScreenFile(Settings& s, const QString& appDir);

// The same reading rules on bytes already in memory (pub_ConfigReadOK is the
// caller's business).
void readConfigBytes(Settings& s, const QByteArray& bytes);
void readScreenBytes(Settings& s, const QByteArray& bytes);

// The exact bytes of the settings file for these settings and window position.
QByteArray configFileBytes(const Settings& s, WindowPosition pos);
QByteArray screenFileBytes(WindowPosition pos);

// The record's member stored on `line` (1-40), such as "pub_User" for line 1;
// empty for any other line number.
QString storedSettingName(int line);
// The line (1-40) that stores the member of that name; 0 when none does.
int storedSettingLine(const QString& name);
// Sets what `line` (1-40) stores from its value in clear: a flag takes "Ja"
// or "Nein", a password is given unencoded, lines 15 and 16 set the window
// position that the file is written with. False, and nothing set, for another
// line number or a flag value that is neither "Ja" nor "Nein".
bool setStoredSetting(Settings& s, WindowPosition& pos, int line, const QString& value);

// Write the files atomically; on failure return false with the reason (naming
// the file) in `error`, and leave any earlier file whole. A file that exists
// keeps its mode. A new settings file gets `newFile` (it holds passwords:
// owner-only unless it is the administrator's, see newSettingsFileAccess).
bool writeConfigFile(const Settings& s, const QString& appDir, WindowPosition pos, QString* error,
                     FileAccess newFile = FileAccess::OwnerOnly);
bool writeScreenFile(const QString& appDir, WindowPosition pos, QString* error);

// Encodes one line of values (lines 1-40) as the files store them: each value
// followed by CR, in Mac OS Roman.
QByteArray encodeLines(const QStringList& values);

// Passwords are stored as Base64 of their UTF-8 bytes, on one line.
QString encodePassword(const QString& password);
QString decodePassword(const QString& line);

} // namespace zelpho
