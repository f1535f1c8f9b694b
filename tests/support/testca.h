#pragma once

#include <QString>

// Certificates for the tests' TLS servers (slapd, Radicale), made with
// openssl in `folder`: an authority of the test's own (ca.key, ca.pem) and
// the server's key and certificate (server.key, server.pem) for 127.0.0.1,
// with `subjectAltName` (e.g. "IP:127.0.0.1"). With `signedByCa` false the
// server's certificate has the right name but signs itself, so the
// authority never saw it. False with openssl's complaint in `error`.
namespace zelpho::testing {

bool makeTestCertificates(const QString& folder, const QString& caName,
                          const QString& subjectAltName, bool signedByCa, QString* error);

} // namespace zelpho::testing
