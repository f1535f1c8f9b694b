#include "testca.h"

#include "files.h"
#include "process.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace zelpho::testing {

bool makeTestCertificates(const QString& folder, const QString& caName,
                          const QString& subjectAltName, bool signedByCa, QString* error)
{
    const QString d = folder + '/';
    auto openssl = [&](const QStringList& args) {
        const ProcessRun run = runProcess(QStringLiteral("openssl"), args,
                                          QProcessEnvironment::systemEnvironment(), 20000);
        if (run.exitCode != 0)
            *error = QStringLiteral("openssl %1: %2").arg(args.join(' '), run.err);
        return run.exitCode == 0;
    };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};
    const QString san = QStringLiteral("subjectAltName=") + subjectAltName;
    if (!openssl(QStringList{"req", "-x509"} + ec +
                 QStringList{"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
                             "/CN=" + caName}))
        return false;
    if (signedByCa) {
        writeFile(d + "ext.cnf", san.toUtf8() + "\n");
        return openssl(QStringList{"req"} + ec +
                       QStringList{"-keyout", d + "server.key", "-out", d + "server.csr", "-subj",
                                   "/CN=127.0.0.1"}) &&
               openssl({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
                        d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days", "2",
                        "-extfile", d + "ext.cnf"});
    }
    // Right name, but signed by itself: the authority above never saw it.
    return openssl(QStringList{"req", "-x509"} + ec +
                   QStringList{"-keyout", d + "server.key", "-out", d + "server.pem", "-days", "2",
                               "-subj", "/CN=127.0.0.1", "-addext", san});
}

} // namespace zelpho::testing
