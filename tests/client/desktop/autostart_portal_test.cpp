// "Start with the session" in a sandbox: the desktop portal's Background asked
// without blocking, on a private session bus (run under dbus-run-session) with
// a portal of the test's own on a connection of its own. What it is given
// (autostart, the command line with --hidden, the reason, the request's
// token) and each way it can answer: allowed, cancelled by the user, no
// portal, no Background, the asker gone before the answer.
#include "client/desktop/autostart.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace zelpho;

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

// The desktop's side: org.freedesktop.portal.Background, answering each
// request on its Request object after a moment, as a dialog would.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Background")
    Q_PROPERTY(uint version READ version)
public:
    FakePortal(uint version, uint response) : m_version(version), m_response(response)
    {
        static int n = 0;
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("portal%1").arg(++n));
    }
    ~FakePortal() override { QDBusConnection::disconnectFromBus(m_bus.name()); }
    bool publish()
    {
        return m_bus.registerObject(kPortalPath, this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(kPortal);
    }
    uint version() const { return m_version; }

    QVariantMap options;
    QString requestPath;

public slots:
    QDBusObjectPath RequestBackground(const QString& parent, const QVariantMap& given,
                                      const QDBusMessage& message)
    {
        Q_UNUSED(parent);
        options = given;
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        requestPath = QStringLiteral("%1/request/%2/%3")
                          .arg(kPortalPath, sender, given.value("handle_token").toString());
        QTimer::singleShot(200, this, [this, given] {
            QDBusMessage response = QDBusMessage::createSignal(
                requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            response << m_response
                     << QVariantMap{
                            {"background", m_response == 0},
                            {"autostart", m_response == 0 && given.value("autostart").toBool()}};
            m_bus.send(response);
        });
        return QDBusObjectPath(requestPath);
    }

private:
    QDBusConnection m_bus{QString()};
    uint m_version;
    uint m_response;
};

class AutostartPortalTest : public QObject
{
    Q_OBJECT

    QDBusConnection m_client{QString()};
    bool m_returnedAtOnce = false;

    // Asks, checks that the call returned before the answer, and waits for
    // the answer (none: the deadline passed).
    std::optional<autostart::PortalAnswer> ask(bool enable, QObject* context, int waitMs = 5000)
    {
        std::optional<autostart::PortalAnswer> got;
        QElapsedTimer t;
        t.start();
        autostart::requestFromPortal(
            m_client, enable, {"/usr/lib/zelpho/zelpho", "--hidden"}, "the reason", context,
            [&got](const autostart::PortalAnswer& answer) { got = answer; });
        // Never waits: the answer comes through the event loop.
        m_returnedAtOnce = !got && t.elapsed() < 100;
        (void)QTest::qWaitFor([&] { return got.has_value(); }, waitMs);
        return got;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus of its own (run under dbus-run-session)");
        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
        QVERIFY(m_client.isConnected());
    }

    void init() { QTRY_VERIFY(!m_client.interface()->isServiceRegistered(kPortal)); }

    void anAllowedRequestSaysAutostartAndCarriesTheCommand()
    {
        FakePortal portal(1, 0);
        QVERIFY(portal.publish());
        QObject context;
        const auto answer = ask(true, &context);
        QVERIFY(m_returnedAtOnce);
        QVERIFY(answer);
        QVERIFY(answer->answered);
        QVERIFY(answer->autostart);
        QCOMPARE(portal.options.value("autostart").toBool(), true);
        QCOMPARE(portal.options.value("commandline").toStringList(),
                 QStringList({"/usr/lib/zelpho/zelpho", "--hidden"}));
        QCOMPARE(portal.options.value("reason").toString(), QString("the reason"));
        QCOMPARE(portal.options.value("dbus-activatable").toBool(), false);
        QVERIFY(!portal.options.value("handle_token").toString().isEmpty());

        // Turned off: asked with autostart false.
        const auto off = ask(false, &context);
        QVERIFY(off);
        QVERIFY(off->answered);
        QVERIFY(!off->autostart);
        QCOMPARE(portal.options.value("autostart").toBool(), false);
    }

    void aCancelledRequestIsNoAutostart()
    {
        FakePortal portal(2, 1);
        QVERIFY(portal.publish());
        QObject context;
        const auto answer = ask(true, &context);
        QVERIFY(answer);
        QVERIFY(!answer->answered);
        QVERIFY(!answer->autostart);
        QCOMPARE(answer->error, QString("cancelled"));
    }

    void aPortalWithoutBackgroundIsNoPortal()
    {
        FakePortal portal(0, 0);
        QVERIFY(portal.publish());
        QObject context;
        const auto answer = ask(true, &context);
        QVERIFY(answer);
        QVERIFY(!answer->answered);
        QVERIFY(portal.options.isEmpty());
    }

    // The dialog may be gone when the user answers: nothing is called then.
    void anAskerGoneBeforeTheAnswerHearsNothing()
    {
        FakePortal portal(1, 0);
        QVERIFY(portal.publish());
        bool called = false;
        {
            QObject context;
            autostart::requestFromPortal(
                m_client, true, {"zelpho", "--hidden"}, "r", &context,
                [&called](const autostart::PortalAnswer&) { called = true; });
            QTRY_VERIFY(!portal.requestPath.isEmpty());
        }
        QTest::qWait(500);
        QVERIFY(!called);
    }

    // Last: the bus starts Debian's real portal frontend when it is installed
    // (it has no Background without a desktop's backend), which then holds
    // the portal's name.
    void withoutBackgroundTheAnswerSaysSo()
    {
        QObject context;
        const auto answer = ask(true, &context);
        QVERIFY(m_returnedAtOnce);
        QVERIFY(answer);
        QVERIFY(!answer->answered);
        QVERIFY2(answer->error.contains("Background"), qPrintable(answer->error));
    }
};

QTEST_GUILESS_MAIN(AutostartPortalTest)
#include "autostart_portal_test.moc"
