// Sources made by modules of their own (client/directory/sourcemodule.h): the
// office directory's module is found beside the program that asks and makes a
// working source; a missing module or entry is a source that says why.
#include "client/directory/sourcemodule.h"
#include "coreapplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace zelpho::directory;

namespace {

// Timers and sources that answer later need an application object.
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);

// Searches once; `calledWithin` tells whether the answer came from within
// search() itself, which no source may do.
SearchResult searchOnce(Source& source, bool* calledWithin)
{
    SearchResult out;
    bool called = false;
    source.search(QStringLiteral("anna"), [&](const SearchResult& r) {
        out = r;
        called = true;
    });
    *calledWithin = called;
    QElapsedTimer t;
    t.start();
    while (!called && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(called) << "no answer within 20 s";
    return out;
}

// A port on 127.0.0.1 nobody listens on: the kernel's choice, given back.
quint16 closedPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    return server.serverPort();
}

} // namespace

TEST(SourceModule, LoadsOrSaysWhy)
{
    LdapConfig ldap;
    ldap.uris = {QStringLiteral("ldap://127.0.0.1:%1").arg(closedPort())};
    ldap.base = QStringLiteral("dc=example,dc=org");
    struct Case
    {
        const char* module;
        const char* entry;
        const char* errorHas; // in the answer's error
        bool moduleError;     // the error is the module's, not the server's
    } const cases[] = {
        // The real module: a source that tries the server, which refuses.
        {ZELPHO_LDAP_MODULE, "zelpho_ldap_source", "", false},
        {"libzelpho-nothing.so", "zelpho_ldap_source", "libzelpho-nothing.so", true},
        {ZELPHO_LDAP_MODULE, "zelpho_no_such_entry", "zelpho_no_such_entry", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.entry);
        std::unique_ptr<Source> source = sourceFromModule(c.module, c.entry, ldap);
        ASSERT_TRUE(source);
        bool within = true;
        const SearchResult result = searchOnce(*source, &within);
        EXPECT_FALSE(within);
        EXPECT_TRUE(result.entries.empty());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.errorHas)))
            << result.error.toStdString();
        EXPECT_EQ(result.error.contains(QStringLiteral("cannot be loaded")), c.moduleError)
            << result.error.toStdString();
    }
}

TEST(SourceModule, CancelledSearchNeverAnswers)
{
    std::unique_ptr<Source> source =
        sourceFromModule("libzelpho-nothing.so", "zelpho_ldap_source", LdapConfig{});
    bool called = false;
    source->search(QStringLiteral("anna"), [&](const SearchResult&) { called = true; });
    source->cancel();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(called);
}
