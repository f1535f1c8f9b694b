/*
 * Stores each domain's entries as a JSON object in its own file under a per-user folder, loads and
 * replaces those files, and prints values as old-style property list text. A domain name turns
 * into a path only through domainFile, which does not check it, so isValidDomain must pass first.
 * loadDomain and saveDomain both refuse links, non-files and files over 1 MiB through isPlainFile,
 * and saveDomain replaces the file through QSaveFile so a failed write leaves the old one whole.
 * formatValue recurses into nested objects, four spaces deeper per level.
 */
#include "preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace defaults {

QString preferencesFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    // cleanPath drops doubled or trailing slashes, e.g. "/tmp/cfg/" gives
    // "/tmp/cfg/zelpho/defaults".
    return QDir::cleanPath(base + QStringLiteral("/zelpho/defaults"));
}

bool isValidDomain(const QString& domain)
{
    // Anchored at both ends of the whole text: "$" alone would also match
    // before a final line break and let "name\n" through.
    static const QRegularExpression allowed(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.\\-]*")));
    // The pattern allows dots but no slash, so a name cannot leave the folder; the ".." check also
    // refuses names such as "a..b" that the pattern alone accepts.
    return allowed.match(domain).hasMatch() && !domain.contains(QStringLiteral(".."));
}

QString domainFile(const QString& domain)
{
    return preferencesFolder() + QLatin1Char('/') + domain + QStringLiteral(".json");
}

namespace {

// A preferences file is a plain file of its own: a link could make a write
// replace the file it points to, and a device or FIFO would never end.
constexpr qint64 kMaxDomainBytes = 1024 * 1024;

bool isPlainFile(const QFileInfo& info, QString* error)
{
    // Checked before isFile, which follows a link and would report the target.
    if (info.isSymLink()) {
        *error = QStringLiteral("%1 is a link; it is neither read nor written through")
                     .arg(info.filePath());
        return false;
    }
    if (!info.isFile() || info.size() > kMaxDomainBytes) {
        *error = QStringLiteral("%1 is not a preferences file").arg(info.filePath());
        return false;
    }
    return true;
}

} // namespace

bool loadDomain(const QString& domain, QJsonObject* out, QString* error)
{
    *out = {};
    QFile file(domainFile(domain));
    const QFileInfo info(file.fileName());
    // A dangling link does not "exist" but is still a link, so it goes on to isPlainFile and is
    // refused instead of reading as an empty domain.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!isPlainFile(info, error))
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QJsonParseError parseError;
    // Reads at most the size limit, even if the file has grown since the size check.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxDomainBytes), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("cannot read %1: not a preferences file").arg(file.fileName());
        return false;
    }
    *out = doc.object();
    return true;
}

bool saveDomain(const QString& domain, const QJsonObject& content, QString* error)
{
    const QString path = domainFile(domain);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot write %1: cannot create its folder").arg(path);
        return false;
    }
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !isPlainFile(info, error))
        return false;
    QSaveFile file(path);
    // Without a fallback, a file that cannot be replaced through a temporary file is not written
    // in place either: the old file stays whole or is fully replaced.
    file.setDirectWriteFallback(false);
    const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Indented);
    // A short write counts as a failure; commit is what puts the new bytes in place of the old
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

namespace {

QString quoted(const QString& text)
{
    // Only names of letters, digits, '_' and '.' go bare; anything else, including the empty text,
    // is quoted, e.g. say "hi" becomes "say \"hi\"".
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_.]+$"));
    if (bare.match(text).hasMatch())
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString formatValue(const QJsonValue& value, int indent)
{
    if (!value.isObject()) {
        const QString text = value.toString();
        // A dictionary given as text is shown as it was given.
        return text.trimmed().startsWith(QLatin1Char('{')) ? text : quoted(text);
    }
    const QJsonObject object = value.toObject();
    // Entries sit four spaces deeper than their closing brace: {"k":"v"} at indent 0 prints "{\n
    // k = v;\n}".
    const QString pad(indent + 4, QLatin1Char(' '));
    QString out = QStringLiteral("{\n");
    for (auto it = object.begin(); it != object.end(); ++it)
        out += pad + quoted(it.key()) + QStringLiteral(" = ") +
               formatValue(it.value(), indent + 4) + QStringLiteral(";\n");
    out += QString(indent, QLatin1Char(' ')) + QLatin1Char('}');
    return out;
}

} // namespace defaults
