#include "client/desktop/gnomesettings.h"

// GIO's headers name a struct member `signals`, which Qt defines as a word.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace zelpho {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kKeyboardSchema = "org.gnome.desktop.peripherals.keyboard";
constexpr const char* kEntryKeys[] = {"name", "command", "binding"};

struct SchemaUnref
{
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct StrvFree
{
    void operator()(gchar** strv) const { g_strfreev(strv); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

// Null when the schema is not installed; never ends the process.
Schema lookup(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return Schema(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

QString stringOf(GSettings* settings, const char* key)
{
    gchar* value = g_settings_get_string(settings, key);
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Sets the key unless it holds the value already; true when it wrote.
bool setString(GSettings* settings, const char* key, const QString& value, QString* error)
{
    if (stringOf(settings, key) == value)
        return false;
    if (!g_settings_set_string(settings, key, value.toUtf8().constData()))
        *error = QStringLiteral("GNOME's setting %1 cannot be written").arg(QLatin1String(key));
    return true;
}

} // namespace

std::optional<std::chrono::milliseconds> gnomeKeyRepeatDelay()
{
    const Schema schema = lookup(kKeyboardSchema);
    if (!schema || !g_settings_schema_has_key(schema.get(), "repeat") ||
        !g_settings_schema_has_key(schema.get(), "delay"))
        return std::nullopt;
    const SettingsPtr keyboard(g_settings_new_full(schema.get(), nullptr, nullptr));
    if (!g_settings_get_boolean(keyboard.get(), "repeat"))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(g_settings_get_uint(keyboard.get(), "delay"));
}

bool gnomeKeybindingsAvailable()
{
    return lookup(kListSchema) && lookup(kEntrySchema);
}

GnomeKeybindingsResult applyGnomeKeybindings(const std::vector<GnomeKeybinding>& own)
{
    GnomeKeybindingsResult result;
    const Schema listSchema = lookup(kListSchema);
    const Schema entrySchema = lookup(kEntrySchema);
    if (!listSchema || !entrySchema)
        return result;
    result.available = true;

    const SettingsPtr list(g_settings_new_full(listSchema.get(), nullptr, nullptr));
    QStringList current;
    {
        const std::unique_ptr<gchar*, StrvFree> paths(g_settings_get_strv(list.get(), kListKey));
        for (gchar** p = paths.get(); p && *p; ++p)
            current << QString::fromUtf8(*p);
    }
    const QStringList merged = mergedKeybindingList(current, own);

    // The entries first, then the list: GNOME's daemon takes an entry up as
    // soon as the list names it.
    for (const GnomeKeybinding& binding : own) {
        const SettingsPtr entry(
            g_settings_new_full(entrySchema.get(), nullptr, binding.path.toUtf8().constData()));
        bool wrote = setString(entry.get(), "name", binding.name, &result.error);
        wrote = setString(entry.get(), "command", binding.command, &result.error) || wrote;
        wrote = setString(entry.get(), "binding", binding.binding, &result.error) || wrote;
        result.written += wrote ? 1 : 0;
    }
    if (merged != current) {
        std::vector<QByteArray> utf8;
        for (const QString& path : merged)
            utf8.push_back(path.toUtf8());
        std::vector<const gchar*> strv;
        for (const QByteArray& path : utf8)
            strv.push_back(path.constData());
        strv.push_back(nullptr);
        if (!g_settings_set_strv(list.get(), kListKey, strv.data()))
            result.error = QStringLiteral("GNOME's list of custom keybindings cannot be written");
    }
    // Entries of this client that are no longer wanted: out of the list
    // above, their own values reset here (also of one a user took out of
    // the list by hand).
    for (const Action action :
         {Action::Dial, Action::DialClipboard, Action::Answer, Action::HangUp}) {
        const QString path = gnomeKeybindingPath(action);
        bool wanted = false;
        for (const GnomeKeybinding& binding : own)
            wanted = wanted || binding.path == path;
        if (wanted)
            continue;
        if (current.contains(path))
            ++result.removed;
        const SettingsPtr entry(
            g_settings_new_full(entrySchema.get(), nullptr, path.toUtf8().constData()));
        for (const char* key : kEntryKeys) {
            if (GVariant* value = g_settings_get_user_value(entry.get(), key)) {
                g_variant_unref(value);
                g_settings_reset(entry.get(), key);
            }
        }
    }
    // A short-lived process (`--forget-shortcuts`) ends right after this.
    g_settings_sync();
    return result;
}

} // namespace zelpho
