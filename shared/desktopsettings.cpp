#include "shared/desktopsettings.h"

#include "shared/savefile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <optional>

namespace zelpho {
namespace {

constexpr qint64 kMaxFile = 64 * 1024;
const QString kNotificationsGroup = QStringLiteral("notifications");
const QString kEnabledKey = QStringLiteral("enabled");

std::optional<bool> boolean(QStringView value)
{
    const QString v = value.trimmed().toString().toLower();
    if (v == u"true" || v == u"yes" || v == u"1" || v == u"on" || v == u"ja")
        return true;
    if (v == u"false" || v == u"no" || v == u"0" || v == u"off" || v == u"nein")
        return false;
    return std::nullopt;
}

QStringList linesOf(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool isComment(QStringView line)
{
    return line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#');
}

// The group a "[...]" line opens, in lower case; empty for another line.
std::optional<QString> groupOf(QStringView line)
{
    if (!line.startsWith(u'['))
        return std::nullopt;
    const qsizetype end = line.indexOf(u']');
    return (end < 0 ? line.sliced(1) : line.sliced(1, end - 1)).trimmed().toString().toLower();
}

// The key of a "key=value" line in lower case, and its value.
std::optional<std::pair<QString, QStringView>> entryOf(QStringView line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return std::pair{line.first(eq).trimmed().toString().toLower(), line.sliced(eq + 1)};
}

} // namespace

DesktopSettings parseDesktopSettings(QByteArrayView bytes)
{
    DesktopSettings s;
    QString group;
    for (const QString& raw : linesOf(bytes)) {
        const QStringView line = QStringView(raw).trimmed();
        if (isComment(line))
            continue;
        if (const auto g = groupOf(line)) {
            group = *g;
            continue;
        }
        const auto entry = entryOf(line);
        if (!entry || group != kNotificationsGroup || entry->first != kEnabledKey)
            continue;
        if (const auto value = boolean(entry->second))
            s.notifications = *value;
    }
    return s;
}

QByteArray desktopSettingsBytes(const DesktopSettings& settings, QByteArrayView previous)
{
    const QString enabled =
        QStringLiteral("Enabled=%1").arg(settings.notifications ? u"true" : u"false");
    QStringList out;
    QString group;
    bool written = false;
    for (const QString& raw : linesOf(previous)) {
        const QStringView line = QStringView(raw).trimmed();
        if (const auto g = groupOf(line)) {
            // The group ends without the key: it goes at its end.
            if (group == kNotificationsGroup && !written) {
                out << enabled;
                written = true;
            }
            group = *g;
        } else if (!isComment(line) && group == kNotificationsGroup) {
            if (const auto entry = entryOf(line); entry && entry->first == kEnabledKey) {
                // The first is the one that counts; a repeated one goes.
                if (!written)
                    out << enabled;
                written = true;
                continue;
            }
        }
        out << raw;
    }
    if (!written) {
        if (group != kNotificationsGroup)
            out << QStringLiteral("[Notifications]");
        out << enabled;
    }
    return (out.join(u'\n') + u'\n').toUtf8();
}

DesktopSettings readDesktopSettings(const SettingsFolders& folders)
{
    QFile file(QDir(folders.folderToRead(kDesktopFileName)).filePath(kDesktopFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseDesktopSettings(file.read(kMaxFile));
}

bool writeDesktopSettings(const DesktopSettings& settings, const SettingsFolders& folders,
                          QString* error)
{
    const QString path = QDir(folders.own).filePath(kDesktopFileName);
    QByteArray previous;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        previous = file.read(kMaxFile);
    file.close();
    return folders.prepareOwn(error) &&
           saveFileAtomically(path, desktopSettingsBytes(settings, previous),
                              newSettingsFileAccess(folders.own, folders.program), error);
}

} // namespace zelpho
