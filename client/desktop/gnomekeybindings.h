#pragma once

#include "client/desktop/registeredshortcuts.h"

#include <QString>
#include <QStringList>

#include <vector>

// The registered shortcuts as GNOME custom keybindings: GNOME's own settings
// daemon holds them and runs the client's command line (`zelpho --dial-selection`,
// ...), which hands the request to the running client. Each service has an
// entry of its own under a fixed path; the user's own keybindings in the
// same list are never touched. The reading and writing is in
// gnomesettings.h; this part is pure.
namespace zelpho {

struct GnomeKeybinding
{
    QString path;    // the entry's settings path, ending in '/'
    QString name;    // what GNOME's keyboard settings show
    QString command; // the full command line
    QString binding; // GTK accelerator form: "<Control><Super>w"
    friend bool operator==(const GnomeKeybinding&, const GnomeKeybinding&) = default;
};

// "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/zelpho-dial/", ...
QString gnomeKeybindingPath(Action action);
// True for the paths of this client's entries, and only for those.
bool isOwnGnomeKeybindingPath(const QString& path);

// "<Control><Super>w"; empty for a key GNOME's accelerators cannot name here
// (only letters A-Z and digits are registered).
QString gtkAccelerator(const KeyEquivalent& keys);

// The entries for `shortcuts`: `program` is the full path of the `zelpho`
// program, quoted for GNOME's command parser when it needs it. Shortcuts that
// may not be held system-wide, and keys with no accelerator, get no entry.
std::vector<GnomeKeybinding> gnomeKeybindings(const std::vector<GlobalShortcut>& shortcuts,
                                              const QString& program, bool english);

// The list of custom keybinding paths with this client's entries being
// exactly `own` (in `current`'s order where they are already there, new ones
// at the end); every other path stays where it is. Equal to `current` when
// nothing changes.
QStringList mergedKeybindingList(const QStringList& current,
                                 const std::vector<GnomeKeybinding>& own);

} // namespace zelpho
