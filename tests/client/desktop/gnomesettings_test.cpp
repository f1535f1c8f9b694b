// GNOME's custom keybindings written through the real GSettings with GNOME's
// installed schemas, into a settings file of the test's own (GIO's keyfile
// store): the user's own entry survives, a second run writes nothing, a
// switched-off registration and "forget" take out only this client's; the
// key repeat delay as GNOME's accessibility settings leave it.
#include "client/desktop/gnomesettings.h"
#include "qtprint.h"

#include <QTemporaryDir>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zelpho;

namespace {

const char* const kList = "org.gnome.settings-daemon.plugins.media-keys";
const char* const kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const QString kFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

QStringList listed()
{
    GSettings* settings = g_settings_new(kList);
    gchar** paths = g_settings_get_strv(settings, "custom-keybindings");
    QStringList out;
    for (gchar** p = paths; *p; ++p)
        out << QString::fromUtf8(*p);
    g_strfreev(paths);
    g_object_unref(settings);
    return out;
}

QString value(const QString& path, const char* key)
{
    GSettings* settings = g_settings_new_with_path(kEntry, path.toUtf8().constData());
    gchar* text = g_settings_get_string(settings, key);
    const QString out = QString::fromUtf8(text);
    g_free(text);
    g_object_unref(settings);
    return out;
}

void setValue(const QString& path, const char* key, const char* text)
{
    GSettings* settings = g_settings_new_with_path(kEntry, path.toUtf8().constData());
    g_settings_set_string(settings, key, text);
    g_object_unref(settings);
}

// Before GIO picks its settings store: a file of this program's own, for
// all its tests (GIO keeps the store it picked first).
void useOwnSettingsStore()
{
    static QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
}

TEST(GnomeSettings, WritesOnlyItsOwnEntries)
{
    useOwnSettingsStore();
    if (!gnomeKeybindingsAvailable())
        GTEST_SKIP() << "GNOME's keybinding schemas are not installed (gnome-settings-daemon)";

    // The user's own shortcut, made as GNOME's settings make them.
    const QString own = kFolder + "custom0/";
    setValue(own, "name", "Terminal");
    setValue(own, "command", "gnome-terminal");
    setValue(own, "binding", "<Super>Return");
    {
        GSettings* settings = g_settings_new(kList);
        const gchar* paths[] = {
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", nullptr};
        g_settings_set_strv(settings, "custom-keybindings", paths);
        g_object_unref(settings);
    }

    const std::vector<GlobalShortcut> installer{
        {Action::Dial, {ModControl | ModSuper, U'W'}},
        {Action::DialClipboard, {ModControl | ModSuper, U'Z'}},
        {Action::Answer, {ModControl | ModSuper, U'A'}},
        {Action::HangUp, {ModControl | ModSuper, U'T'}},
    };
    const std::vector<GnomeKeybinding> four = gnomeKeybindings(installer, "/opt/z/zelpho", true);
    GnomeKeybindingsResult r = applyGnomeKeybindings(four);
    EXPECT_TRUE(r.available);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.written, 4);
    const QString dial = kFolder + "zelpho-dial/", hangup = kFolder + "zelpho-hangup/";
    EXPECT_EQ(listed(), QStringList({own, dial, kFolder + "zelpho-dial-clipboard/",
                                     kFolder + "zelpho-answer/", hangup}));
    EXPECT_EQ(value(dial, "command"), "/opt/z/zelpho --dial-selection");
    EXPECT_EQ(value(dial, "binding"), "<Control><Super>w");
    EXPECT_EQ(value(hangup, "name"), "Zelpho: hang up");

    // A second start writes nothing.
    r = applyGnomeKeybindings(four);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(listed().size(), 5);

    // Hang-up switched off: its entry goes, its values too.
    r = applyGnomeKeybindings({four[0], four[1], four[2]});
    EXPECT_EQ(r.removed, 1);
    EXPECT_FALSE(listed().contains(hangup));
    EXPECT_EQ(value(hangup, "command"), "");

    // A changed key is written over.
    std::vector<GnomeKeybinding> changed{four[0]};
    changed[0].binding = "<Control><Super>q";
    r = applyGnomeKeybindings(changed);
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(value(dial, "binding"), "<Control><Super>q");

    // Forget: only the user's own stays, untouched.
    r = forgetGnomeKeybindings();
    EXPECT_EQ(r.removed, 1);
    EXPECT_EQ(listed(), QStringList({own}));
    EXPECT_EQ(value(dial, "command"), "");
    EXPECT_EQ(value(own, "command"), "gnome-terminal");
    EXPECT_EQ(value(own, "binding"), "<Super>Return");
}

TEST(GnomeSettings, ReadsTheKeyRepeatDelay)
{
    useOwnSettingsStore();
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(
                                           source, "org.gnome.desktop.peripherals.keyboard", TRUE)
                                     : nullptr;
    if (!schema)
        GTEST_SKIP() << "GNOME's keyboard schema is not installed (gsettings-desktop-schemas)";
    g_settings_schema_unref(schema);

    GSettings* keyboard = g_settings_new("org.gnome.desktop.peripherals.keyboard");
    EXPECT_EQ(gnomeKeyRepeatDelay(), std::chrono::milliseconds(500)) << "GNOME's default";
    g_settings_set_uint(keyboard, "delay", 1200);
    EXPECT_EQ(gnomeKeyRepeatDelay(), std::chrono::milliseconds(1200));
    g_settings_set_boolean(keyboard, "repeat", FALSE);
    EXPECT_EQ(gnomeKeyRepeatDelay(), std::chrono::milliseconds(0)) << "keys that do not repeat";
    g_settings_reset(keyboard, "repeat");
    g_settings_reset(keyboard, "delay");
    g_object_unref(keyboard);
}

} // namespace
