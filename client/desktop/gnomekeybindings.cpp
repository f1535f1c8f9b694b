#include "client/desktop/gnomekeybindings.h"

#include <QRegularExpression>

namespace zelpho {
namespace {

const QString kListFolder =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

struct Entry
{
    Action action;
    const char* id;
    const char* argument;
    const char* nameEnglish;
    const char* nameGerman;
};

constexpr Entry kEntries[] = {
    {Action::Dial, "zelpho-dial", "--dial-selection", "Zelpho: dial the selected number",
     "Zelpho: markierte Nummer wählen"},
    {Action::DialClipboard, "zelpho-dial-clipboard", "--dial-clipboard",
     "Zelpho: dial the clipboard", "Zelpho: Zwischenablage wählen"},
    {Action::Answer, "zelpho-answer", "--answer", "Zelpho: answer", "Zelpho: abheben"},
    {Action::HangUp, "zelpho-hangup", "--hangup", "Zelpho: hang up", "Zelpho: trennen"},
};

const Entry& entryFor(Action action)
{
    for (const Entry& entry : kEntries) {
        if (entry.action == action)
            return entry;
    }
    return kEntries[0];
}

// GNOME splits the command as a shell would (g_shell_parse_argv): a path with
// blanks or quotes goes in single quotes, a quote inside as '\''.
QString shellWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString gnomeKeybindingPath(Action action)
{
    return kListFolder + QString::fromLatin1(entryFor(action).id) + QLatin1Char('/');
}

bool isOwnGnomeKeybindingPath(const QString& path)
{
    for (const Entry& entry : kEntries) {
        if (path == gnomeKeybindingPath(entry.action))
            return true;
    }
    return false;
}

QString gtkAccelerator(const KeyEquivalent& keys)
{
    const char32_t key = keys.key;
    const bool letter = (key >= U'A' && key <= U'Z') || (key >= U'a' && key <= U'z');
    const bool digit = key >= U'0' && key <= U'9';
    if (!letter && !digit)
        return {};
    QString accel;
    if (keys.modifiers & ModControl)
        accel += QStringLiteral("<Control>");
    if (keys.modifiers & ModAlt)
        accel += QStringLiteral("<Alt>");
    if (keys.modifiers & ModShift)
        accel += QStringLiteral("<Shift>");
    if (keys.modifiers & ModSuper)
        accel += QStringLiteral("<Super>");
    accel += QChar(char16_t(key)).toLower();
    return accel;
}

std::vector<GnomeKeybinding> gnomeKeybindings(const std::vector<GlobalShortcut>& shortcuts,
                                              const QString& program, bool english)
{
    std::vector<GnomeKeybinding> out;
    for (const GlobalShortcut& shortcut : shortcuts) {
        if (!mayHoldSystemWide(shortcut.keys))
            continue;
        const QString binding = gtkAccelerator(shortcut.keys);
        if (binding.isEmpty())
            continue;
        const Entry& entry = entryFor(shortcut.action);
        const QString path = gnomeKeybindingPath(shortcut.action);
        bool seen = false;
        for (const GnomeKeybinding& done : out)
            seen = seen || done.path == path;
        if (seen)
            continue;
        out.push_back({path, QString::fromUtf8(english ? entry.nameEnglish : entry.nameGerman),
                       shellWord(program) + QLatin1Char(' ') + QLatin1String(entry.argument),
                       binding});
    }
    return out;
}

QStringList mergedKeybindingList(const QStringList& current,
                                 const std::vector<GnomeKeybinding>& own)
{
    auto wanted = [&own](const QString& path) {
        for (const GnomeKeybinding& binding : own) {
            if (binding.path == path)
                return true;
        }
        return false;
    };
    QStringList merged;
    for (const QString& path : current) {
        if (isOwnGnomeKeybindingPath(path) && (!wanted(path) || merged.contains(path)))
            continue;
        merged << path;
    }
    for (const GnomeKeybinding& binding : own) {
        if (!merged.contains(binding.path))
            merged << binding.path;
    }
    return merged;
}

} // namespace zelpho
