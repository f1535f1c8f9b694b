/*
 * Turns "start with the session" on or off in one of two ways: by writing or removing the client's
 * desktop entry, or by asking the desktop portal's Background interface over D-Bus. For the entry,
 * entryText builds the text around an Exec argument from execArgument, and enable saves it in one
 * step after making the folder and removing a link in its place. For the portal, requestFromPortal
 * makes a PortalResponse that holds the callback and a time limit. It then asks
 * portalBackgroundVersion, listens for Response on the predicted request path and only then calls
 * RequestBackground.
 */
#include "client/desktop/autostart.h"

#include "shared/savefile.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

namespace zelpho::autostart {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kBackground = QStringLiteral("org.freedesktop.portal.Background");
// A request the user never answers is let go after this.
constexpr int kPortalAnswerLimitMs = 10 * 60 * 1000;

// Characters that make an Exec argument need quotes (freedesktop.org's
// desktop entry format, "The Exec key").
bool reserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

} // namespace

// Takes the portal's Response signal for one request and hands it on.
class PortalResponse : public QObject
{
    Q_OBJECT
public:
    // The timer is a child of this object, so it goes away with it. If nothing else finishes
    // first, after ten minutes it finishes with a default answer: not answered, no error text.
    PortalResponse(QObject* context, std::function<void(const PortalAnswer&)> done)
        : m_context(context), m_done(std::move(done))
    {
        QTimer::singleShot(kPortalAnswerLimitMs, this, [this] { finish(PortalAnswer{}); });
    }

    void finish(const PortalAnswer& answer)
    {
        // The limit, a failed call, a missing Background and the signal can each reach finish;
        // only the first is handed on.
        if (m_finished)
            return;
        m_finished = true;
        // m_context is a QPointer and is null once the context is destroyed, so the answer is
        // dropped then.
        if (m_context && m_done)
            m_done(answer);
        // deleteLater, not delete: finish may run inside this object's own slot or timer callback.
        deleteLater();
    }

public slots:
    // Code 0 is an answer, 1 is cancelled, anything else is refused. For example, code 2 gives
    // answered false, autostart false and error "refused"; `autostart` is read only from an
    // answer.
    void response(uint code, const QVariantMap& results)
    {
        PortalAnswer answer;
        answer.answered = code == 0;
        answer.autostart = answer.answered && results.value(QStringLiteral("autostart")).toBool();
        if (code != 0)
            answer.error = code == 1 ? QStringLiteral("cancelled") : QStringLiteral("refused");
        finish(answer);
    }

private:
    QPointer<QObject> m_context;
    std::function<void(const PortalAnswer&)> m_done;
    bool m_finished = false;
};

QString entryPath(const QString& configHome)
{
    return QDir(configHome)
        .filePath(QStringLiteral("autostart/%1.desktop").arg(QLatin1String(kDesktopId)));
}

QString entryPath()
{
    return entryPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

// Example: a\b holds a reserved backslash, so it is quoted as "a\\b", and the string-value step
// doubles each backslash again, giving "a\\\\b". 50% needs no quotes and becomes 50%%.
QString execArgument(const QString& argument)
{
    // An empty argument becomes two quote characters, so it still stands as an argument.
    if (argument.isEmpty())
        return QStringLiteral("\"\"");
    bool quote = false;
    QString arg;
    for (QChar c : argument) {
        // A control character cannot be written in the line at all; the empty result tells
        // entryText to give up.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
        quote = quote || reserved(c);
        if (c == u'%')
            arg += QStringLiteral("%%");
        else
            arg += c;
    }
    // Quoting comes after `%` has been doubled. Inside the quotes, a quote, backtick, dollar sign
    // or backslash gets a backslash before it.
    if (quote) {
        QString quoted = QStringLiteral("\"");
        for (QChar c : arg) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        arg = quoted + u'"';
    }
    // The value of a string key: a backslash is written twice.
    arg.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return arg;
}

QByteArray entryText(const QString& program)
{
    const QString exec = execArgument(program);
    if (exec.isEmpty())
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Zelpho\n"
                          "Comment=Click-to-dial, started with the session out of sight\n"
                          "Comment[de]=Wählen per Klick, mit der Sitzung im Hintergrund gestartet\n"
                          "Exec=%1 --hidden\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, QLatin1String(kIcon))
        .toUtf8();
}

bool isEnabled(const QString& path)
{
    return QFileInfo(path).isFile();
}

// `error` is written through without a check whenever this fails, so it must not be null.
bool enable(const QString& path, const QString& program, QString* error)
{
    const QByteArray text = entryText(program);
    if (text.isEmpty()) {
        *error = QStringLiteral("%1: the program's path \"%2\" cannot stand in an Exec line")
                     .arg(path, program);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: the folder cannot be made").arg(folder);
        return false;
    }
    // Only ever this file: a link in its place is taken away, not written
    // through (the save writes a link's target).
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        *error = QStringLiteral("%1: the link in its place cannot be removed").arg(path);
        return false;
    }
    return saveFileAtomically(path, text, FileAccess::Default, error);
}

bool disable(const QString& path, QString* error)
{
    QFile file(path);
    // A dangling link reports exists() false, so isSymLink is checked too, and such a link is
    // still removed. A missing entry counts as already disabled.
    if (!QFileInfo(path).isSymLink() && !file.exists())
        return true;
    if (file.remove())
        return true;
    *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

Way chooseWay(bool sandboxed, uint backgroundVersion)
{
    // Example: sandboxed with version 0 (no portal) still gets Way::Entry.
    return sandboxed && backgroundVersion >= 1 ? Way::Portal : Way::Entry;
}

bool runsSandboxed()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

void portalBackgroundVersion(const QDBusConnection& bus, QObject* context,
                             std::function<void(uint)> done)
{
    if (!bus.isConnected()) {
        // Deferred through the event loop, so `done` never runs inside the caller, just as with a
        // real reply. It is dropped if `context` is gone.
        QTimer::singleShot(0, context, [done] { done(0); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << kBackground << QStringLiteral("version");
    // The watcher is a child of `context` and goes with it. An error, including the five-second
    // timeout, reports version 0.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), context);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                     [done](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *w;
                         done(reply.isError() ? 0u : reply.value().variant().toUInt());
                     });
}

void requestFromPortal(const QDBusConnection& bus, bool autostart, const QStringList& commandline,
                       const QString& reason, QObject* context,
                       std::function<void(const PortalAnswer&)> done)
{
    // The response has no parent and deletes itself in finish. It is the context of the version
    // query, so that query's answer is dropped once the response is gone.
    auto* response = new PortalResponse(context, std::move(done));
    QDBusConnection connection = bus;
    // `mutable` lets the captured copy of the connection call its non-const connect.
    portalBackgroundVersion(bus, response, [=](uint version) mutable {
        if (version < 1) {
            PortalAnswer none;
            none.error = QStringLiteral("the desktop portal offers no Background");
            response->finish(none);
            return;
        }
        // The request's object path is known before the call, so the answer
        // cannot come before its signal is listened to.
        const QString token =
            QStringLiteral("zelpho%1").arg(QRandomGenerator::global()->generate());
        // Example: the unique name ":1.42" becomes "1_42", giving the path
        // /org/freedesktop/portal/desktop/request/1_42/zelpho followed by the random number.
        QString sender = connection.baseService().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
        connection.connect(kPortal, path, QStringLiteral("org.freedesktop.portal.Request"),
                           QStringLiteral("Response"), response, SLOT(response(uint, QVariantMap)));
        QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("reason"), reason},
                            {QStringLiteral("autostart"), autostart},
                            {QStringLiteral("commandline"), commandline},
                            {QStringLiteral("dbus-activatable"), false}};
        QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kBackground,
                                                           QStringLiteral("RequestBackground"));
        call << QString() << options;
        // A successful reply carries only the request handle; the answer itself comes through
        // Response, so only an error finishes here.
        auto* pending = new QDBusPendingCallWatcher(connection.asyncCall(call, 10000), response);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, response,
                         [response](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             if (w->isError()) {
                                 PortalAnswer failed;
                                 failed.error = w->error().message();
                                 response->finish(failed);
                             }
                         });
    });
}

} // namespace zelpho::autostart

#include "autostart.moc"
