#include "client/settings/configmodule.h"

#include "client/remote/modules.h"
#include "shared/widgets/messagebox.h"

#include <QMetaMethod>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace zelpho {
namespace {

constexpr char kConfigClass[] = "zelpho::Config";

// Set once the module has been loaded: only then can a dialog of it exist.
bool g_moduleLoaded = false;

template <typename Entry>
Entry moduleEntry(QWidget* parent, const Settings& settings, const char* symbol)
{
    QString error;
    auto entry = reinterpret_cast<Entry>(moduleSymbol(ZELPHO_SETTINGS_UI_MODULE, symbol, &error));
    if (!entry) {
        showMessage(parent,
                    settings.isEnglish()
                        ? QStringLiteral("The configuration cannot be opened: the module %1 "
                                         "cannot be loaded (%2)")
                              .arg(QStringLiteral(ZELPHO_SETTINGS_UI_MODULE), error)
                        : QStringLiteral("Die Konfiguration kann nicht geöffnet werden: das "
                                         "Modul %1 lässt sich nicht laden (%2)")
                              .arg(QStringLiteral(ZELPHO_SETTINGS_UI_MODULE), error));
        return nullptr;
    }
    g_moduleLoaded = true;
    return entry;
}

using OpenEntry = void (*)(QWidget*, Settings*, const ConfigEnvironment*);

// Calls `slot` when the dialog's shortcutsApplied() is emitted; a child of
// the context, gone with it or with the dialog.
class AppliedRelay : public QObject
{
    Q_OBJECT
public:
    AppliedRelay(std::function<void()> slot, QObject* context)
        : QObject(context), m_slot(std::move(slot))
    {
    }

public slots:
    void fire()
    {
        if (m_slot)
            m_slot();
    }

private:
    std::function<void()> m_slot;
};

constexpr char kRelayedProperty[] = "zelphoShortcutsRelayed";

} // namespace

void openConfigurationThroughModule(QWidget* parent, Settings& settings,
                                    const ConfigEnvironment& env)
{
    if (const auto open = moduleEntry<OpenEntry>(parent, settings, "zelpho_open_configuration"))
        open(parent, &settings, &env);
}

void runConfigDialogThroughModule(QWidget* parent, Settings& settings, const ConfigEnvironment& env)
{
    if (const auto run = moduleEntry<OpenEntry>(parent, settings, "zelpho_run_config_dialog"))
        run(parent, &settings, &env);
}

bool isConfigDialog(const QObject* object)
{
    // By the class's name: the module's Config and a program's own are
    // classes of their own to qobject_cast.
    return object && object->inherits(kConfigClass);
}

QWidget* configDialogOf(const QObject& window)
{
    for (QWidget* child : window.findChildren<QWidget*>())
        if (isConfigDialog(child))
            return child;
    return nullptr;
}

void onShortcutsApplied(QObject* dialog, QObject* context, std::function<void()> slot)
{
    if (!isConfigDialog(dialog) || dialog->property(kRelayedProperty).toBool())
        return;
    const QMetaObject* meta = dialog->metaObject();
    const int signal = meta->indexOfSignal("shortcutsApplied()");
    if (signal < 0)
        return;
    auto* relay = new AppliedRelay(std::move(slot), context);
    const QMetaObject* relayMeta = relay->metaObject();
    QObject::connect(dialog, meta->method(signal), relay,
                     relayMeta->method(relayMeta->indexOfSlot("fire()")));
    QObject::connect(dialog, &QObject::destroyed, relay, &QObject::deleteLater);
    dialog->setProperty(kRelayedProperty, true);
}

void setShortcutPlace(QObject* dialog, const QString& text)
{
    if (!g_moduleLoaded || !isConfigDialog(dialog))
        return;
    using Entry = void (*)(QObject*, const QString*);
    QString error;
    if (const auto set = reinterpret_cast<Entry>(
            moduleSymbol(ZELPHO_SETTINGS_UI_MODULE, "zelpho_set_shortcut_place", &error)))
        set(dialog, &text);
}

} // namespace zelpho

#include "configmodule.moc"
