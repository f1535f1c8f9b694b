// A small `defaults` for systems without one. It understands the two forms
// the products use:
//   defaults write DOMAIN KEY -dict-add ENTRY VALUE [ENTRY VALUE ...]
//   defaults read DOMAIN [KEY]
// and keeps the entries in a per-user file for each domain.

#include "preferences.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

void printErr(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

int usage()
{
    printErr(
        QStringLiteral("usage: defaults write DOMAIN KEY -dict-add ENTRY VALUE [ENTRY VALUE ...]\n"
                       "       defaults read DOMAIN [KEY]"));
    return 1;
}

// Loads a domain's entries; says why on stderr when the name or the file is bad.
bool openDomain(const QString& domain, QJsonObject* content)
{
    if (!defaults::isValidDomain(domain)) {
        printErr(QStringLiteral("defaults: not a domain name: %1").arg(domain));
        return false;
    }
    QString error;
    if (!defaults::loadDomain(domain, content, &error)) {
        printErr(QStringLiteral("defaults: ") + error);
        return false;
    }
    return true;
}

int writeEntries(const QStringList& args)
{
    // args: write DOMAIN KEY -dict-add ENTRY VALUE ...
    if (args.size() < 6 || args[3] != QLatin1String("-dict-add") || (args.size() - 4) % 2 != 0)
        return usage();
    const QString& domain = args[1];
    const QString& key = args[2];
    QJsonObject content;
    if (!openDomain(domain, &content))
        return 1;
    QJsonObject dict = content.value(key).toObject();
    for (qsizetype i = 4; i + 1 < args.size(); i += 2)
        dict.insert(args[i], args[i + 1]);
    content.insert(key, dict);
    QString error;
    if (!defaults::saveDomain(domain, content, &error)) {
        printErr(QStringLiteral("defaults: ") + error);
        return 1;
    }
    return 0;
}

int readEntries(const QStringList& args)
{
    // args: read DOMAIN [KEY]
    if (args.size() < 2 || args.size() > 3)
        return usage();
    const QString& domain = args[1];
    QJsonObject content;
    if (!openDomain(domain, &content))
        return 1;
    QJsonValue value = content;
    if (args.size() == 3) {
        if (!content.contains(args[2])) {
            printErr(QStringLiteral("The domain/default pair of (%1, %2) does not exist")
                         .arg(domain, args[2]));
            return 1;
        }
        value = content.value(args[2]);
    } else if (content.isEmpty()) {
        printErr(QStringLiteral("Domain %1 does not exist").arg(domain));
        return 1;
    }
    const QByteArray out = (defaults::formatValue(value, 0) + QLatin1Char('\n')).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    if (args[0] == QLatin1String("write"))
        return writeEntries(args);
    if (args[0] == QLatin1String("read"))
        return readEntries(args);
    return usage();
}
