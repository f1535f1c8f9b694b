#pragma once

#include <QJsonObject>
#include <QString>

// One user's preferences, one file per domain: each key holds a dictionary of
// entries whose values are kept as the text they were given in.
namespace defaults {

// <XDG_CONFIG_HOME or ~/.config>/zelpho/defaults
QString preferencesFolder();

// A domain names a file in that folder, so it may not leave it.
bool isValidDomain(const QString& domain);

QString domainFile(const QString& domain);

// An absent file is an empty domain. False with `error` set when the file
// exists but cannot be read or is not a preferences file.
bool loadDomain(const QString& domain, QJsonObject* out, QString* error);

// Replaces the domain's file in one step.
bool saveDomain(const QString& domain, const QJsonObject& content, QString* error);

// The old-style property list text that `read` prints.
QString formatValue(const QJsonValue& value, int indent);

} // namespace defaults
