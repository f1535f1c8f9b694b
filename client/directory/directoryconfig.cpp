/*
 * Reads and writes the directory settings, an INI-like text with LDAP, vCard, Recent and EDS
 * groups and numbered CardDAV groups, and checks a CardDAV URL the user typed.
 * parseDirectoryConfig walks the lines once, tracking the current group and, inside a CardDAV
 * group, a pointer to that server in a map by group number. directoryConfigBytes writes the
 * settings back with the servers numbered from 1, passing each value through written() so that
 * valueOf reads it back unchanged. readDirectoryConfig flags a password in a file others can read;
 * writeDirectoryConfig saves atomically and makes a file holding a password readable by its owner
 * alone.
 */
#include "client/directory/directoryconfig.h"

#include "shared/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>

#include <sys/stat.h>

namespace zelpho::directory {
namespace {

// readDirectoryConfig reads at most this much; the rest of a larger file is ignored.
constexpr qint64 kMaxFile = 256 * 1024;

// The value of a line, without its comment and outer blanks.
QString valueOf(QStringView raw)
{
    const QStringView text = raw.trimmed();
    // A quoted value ends at its closing quote, and whatever follows, a comment included, is
    // ignored. A backslash takes the next character as it is; an unclosed quote takes the rest of
    // the line.
    if (text.startsWith(u'"')) {
        QString out;
        for (qsizetype i = 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\\' && i + 1 < text.size())
                out += text.at(++i);
            else if (c == u'"')
                break;
            else
                out += c;
        }
        return out;
    }
    // Unquoted, a ';' starts a comment only after a blank: "a;b" stays whole, "a ;b" gives "a".
    // Index 0 needs no check, having no character before it.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) == u';' && (text.at(i - 1) == u' ' || text.at(i - 1) == u'\t'))
            return text.first(i).trimmed().toString();
    }
    return text.toString();
}

bool isTrue(const QString& value)
{
    // Case and outer blanks do not matter; every other word, and an empty value, is false.
    const QString v = value.trimmed().toLower();
    return v == u"true" || v == u"yes" || v == u"1" || v == u"on" || v == u"ja";
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// A value as written back: quoted when reading it plain would change it, and
// whenever it holds a control character (a tab in a password is the
// password's), which inside the quotes stays as it is. Only a line break
// would end the line: it becomes a blank.
QString written(const QString& value)
{
    // Quoted when plain reading would strip outer blanks, take a leading quote as quoting, or cut
    // at a blank followed by ';'. Example: "a ;b" is written as "\"a ;b\"", which valueOf reads
    // back as "a ;b".
    bool quote = value != value.trimmed() || value.startsWith(u'"');
    for (qsizetype i = 0; i < value.size() && !quote; ++i)
        quote =
            value.at(i).category() == QChar::Other_Control ||
            (i > 0 && value.at(i) == u';' && (value.at(i - 1) == u' ' || value.at(i - 1) == u'\t'));
    // Line breaks become blanks in both forms, so a value never spans two lines.
    QString plain = value;
    for (QChar& c : plain)
        if (isLineBreak(c))
            c = u' ';
    if (!quote)
        return plain;
    QString out = QStringLiteral("\"");
    for (QChar c : plain) {
        // Quote and backslash are escaped so valueOf's backslash rule restores them.
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

bool holdsPassword(const DirectoryConfig& c)
{
    // A password of the LDAP group or of any CardDAV server.
    return !c.ldap.password.isEmpty() ||
           std::any_of(c.cardDav.begin(), c.cardDav.end(),
                       [](const CardDavConfig& s) { return !s.password.isEmpty(); });
}

// The number of a CardDAV group ("carddav" 1, "carddav 2" 2), 0 for another group.
int cardDavGroupNumber(const QString& group)
{
    if (group == u"carddav")
        return 1;
    // Group names reach here lower-cased. "carddav x", "carddav 0" and "carddav 1001" give 0, so
    // their keys are ignored. "carddav" and "carddav 1" both give 1 and fill one server.
    if (!group.startsWith(QStringLiteral("carddav ")))
        return 0;
    bool ok = false;
    const int n = group.sliced(8).trimmed().toInt(&ok);
    return ok && n >= 1 && n <= 1000 ? n : 0;
}

} // namespace

CardDavUrlCheck checkCardDavUrl(const QString& text, bool english)
{
    CardDavUrlCheck check;
    const QString trimmed = text.trimmed();
    // Fills the reason, with the trimmed text in place of %1, and returns the check with
    // acceptable still unset.
    auto refuse = [&](const char* en, const char* de) {
        const QString reason = QString::fromUtf8(english ? en : de);
        check.reason = reason.contains(u"%1") ? reason.arg(trimmed) : reason;
        return check;
    };
    if (trimmed.isEmpty())
        return refuse("No CardDAV URL is given", "Es ist keine CardDAV-Adresse angegeben");
    // Only a URL that names no scheme at all gets https; "ftp:x" keeps its own.
    const bool schemeless = !trimmed.contains(QStringLiteral("://"));
    // StrictMode refuses text QUrl would otherwise repair. "ftp:x" keeps its scheme, and since it
    // names no host it is refused as not a URL.
    const QUrl url(schemeless ? QStringLiteral("https://") + trimmed : trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return refuse("%1 is not a URL", "%1 ist keine gültige Adresse");
    if (scheme != u"https" && scheme != u"http")
        return refuse("%1: only https:// (or http:// to this computer) is used",
                      "%1: nur https:// (oder http:// zu diesem Rechner) wird verwendet");
    if (!url.userInfo().isEmpty())
        return refuse("%1: user and password belong in their own fields, not in the URL",
                      "%1: Benutzer und Passwort gehören in ihre eigenen Felder, nicht in die "
                      "Adresse");
    const QString host = url.host().toLower();
    // Plain http is accepted for any host but flagged unless it goes to this computer; the URL
    // kept is the one with https added when no scheme was given.
    const bool local = host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
    check.acceptable = true;
    check.plainHttp = scheme == u"http" && !local;
    check.url = url.toString(QUrl::FullyEncoded);
    return check;
}

DirectoryConfig parseDirectoryConfig(QByteArrayView bytes)
{
    DirectoryConfig c;
    c.present = true;
    QString text = QString::fromUtf8(bytes);
    // A leading byte-order mark would otherwise become part of the first line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QString group;
    // By group number; a group written twice is one.
    std::map<int, CardDavConfig> cardDav;
    CardDavConfig* server = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimming also drops the '\r' of a line ending in "\r\n".
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            // A header without ']' takes the rest of the line as the group name; lower-casing
            // makes "[CardDAV 2]" and "[carddav 2]" one group.
            group =
                (end < 0 ? line.sliced(1) : line.sliced(1, end - 1)).trimmed().toString().toLower();
            if (group == u"ldap")
                c.ldap.uris.clear(); // a group that is there, empty or not
            const int number = cardDavGroupNumber(group);
            // The pointer into the map stays valid when later groups add entries. Any other group
            // sets it null, so keys of unknown groups fall through every branch and are ignored.
            server = number > 0 ? &cardDav[number] : nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.first(eq).trimmed().toString().toLower();
        const QString value = valueOf(line.sliced(eq + 1));
        if (group == u"ldap") {
            if (key == u"uri")
                c.ldap.uris =
                    value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            else if (key == u"base")
                c.ldap.base = value;
            else if (key == u"binddn")
                c.ldap.bindDn = value;
            else if (key == u"password")
                c.ldap.password = value;
            else if (key == u"starttls")
                c.ldap.startTls = isTrue(value);
            else if (key == u"cafile")
                c.ldap.caFile = value;
        } else if (group == u"vcard") {
            if (key == u"files") {
                // A later Files line replaces an earlier one. Paths are split at ';', but "a ; b"
                // was already cut to "a" by valueOf as a comment; written() quotes such a list.
                c.vcardPaths.clear();
                for (const QString& p : value.split(u';', Qt::SkipEmptyParts))
                    if (!p.trimmed().isEmpty())
                        c.vcardPaths << p.trimmed();
            }
        } else if (group == u"recent") {
            if (key == u"keep")
                c.keepRecent = isTrue(value);
        } else if (group == u"eds") {
            if (key == u"enabled")
                c.edsEnabled = isTrue(value);
        } else if (server) {
            if (key == u"url")
                server->url = value.trimmed();
            else if (key == u"user")
                server->user = value;
            else if (key == u"password")
                server->password = value;
            else if (key == u"cafile")
                server->caFile = value;
        }
    }
    // Servers come out in group-number order, not file order: [CardDAV 3] written before [CardDAV]
    // still ends up second. A group without a URL is dropped.
    for (auto& [number, s] : cardDav)
        if (!s.url.isEmpty())
            c.cardDav.push_back(std::move(s));
    return c;
}

QByteArray directoryConfigBytes(const DirectoryConfig& c)
{
    QString out;
    // The LDAP group is written when it has a URI or a base; the password goes in as it is, quoted
    // only where written() needs it.
    if (c.ldap.enabled() || !c.ldap.base.isEmpty()) {
        out += QStringLiteral("[LDAP]\n");
        out += QStringLiteral("URI=%1\n").arg(written(c.ldap.uris.join(u' ')));
        out += QStringLiteral("Base=%1\n").arg(written(c.ldap.base));
        out += QStringLiteral("BindDN=%1\n").arg(written(c.ldap.bindDn));
        out += QStringLiteral("Password=%1\n").arg(written(c.ldap.password));
        out += QStringLiteral("StartTLS=%1\n").arg(c.ldap.startTls ? u"true" : u"false");
        out += QStringLiteral("CAFile=%1\n").arg(written(c.ldap.caFile));
    }
    if (!c.vcardPaths.isEmpty())
        out += QStringLiteral("[vCard]\nFiles=%1\n").arg(written(c.vcardPaths.join(u';')));
    out += QStringLiteral("[Recent]\nKeep=%1\n").arg(c.keepRecent ? u"true" : u"false");
    // Numbering skips servers with empty URLs, so servers read from groups 2 and 5 come back as
    // [CardDAV] and [CardDAV 2].
    int number = 0;
    for (const CardDavConfig& s : c.cardDav) {
        if (s.url.trimmed().isEmpty())
            continue;
        ++number;
        out += number == 1 ? QStringLiteral("[CardDAV]\n")
                           : QStringLiteral("[CardDAV %1]\n").arg(number);
        out += QStringLiteral("URL=%1\n").arg(written(s.url.trimmed()));
        out += QStringLiteral("User=%1\n").arg(written(s.user));
        out += QStringLiteral("Password=%1\n").arg(written(s.password));
        out += QStringLiteral("CAFile=%1\n").arg(written(s.caFile));
    }
    // On by default: written only when turned off.
    if (!c.edsEnabled)
        out += QStringLiteral("[EDS]\nEnabled=false\n");
    return out.toUtf8();
}

DirectoryConfig readDirectoryConfig(const SettingsFolders& folders)
{
    const QString dir = folders.folderToRead(kDirectoryFileName);
    QFile file(QDir(dir).filePath(kDirectoryFileName));
    DirectoryConfig c;
    // A file that cannot be opened gives the config as constructed, before parsing sets present
    // and folder.
    if (!file.open(QIODevice::ReadOnly))
        return c;
    c = parseDirectoryConfig(file.read(kMaxFile));
    c.folder = dir;
    // Asked of the open file, the one just read. The administrator's file
    // beside a shared installation is every user's: readable by all by design.
    struct stat st
    {
    };
    // Exempt only when the folders are separate and the file came from the program's folder.
    const bool administrators = folders.separate() && dir == folders.program;
    // Group or others read permission counts; a file without a password is never flagged.
    c.passwordReadableByOthers = holdsPassword(c) && !administrators &&
                                 ::fstat(file.handle(), &st) == 0 &&
                                 (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    return c;
}

QString passwordReadableWarning(const QString& file, bool english)
{
    return english ? QStringLiteral("The directory password in %1 can be read by other users of "
                                    "this computer. Make the file readable for you alone "
                                    "(chmod 600 %1), or save the directory once in the "
                                    "configuration dialog, which does that.")
                         .arg(file)
                   : QStringLiteral("Das Verzeichnis-Passwort in %1 ist für andere Benutzer "
                                    "dieses Rechners lesbar. Machen Sie die Datei nur für sich "
                                    "lesbar (chmod 600 %1) oder speichern Sie das Verzeichnis "
                                    "einmal im Konfigurationsdialog, der das erledigt.")
                         .arg(file);
}

bool holdsLineBreak(const QString& value)
{
    // True for a value that written() would change by turning a line break into a blank.
    return std::any_of(value.begin(), value.end(), isLineBreak);
}

bool writeDirectoryConfig(const DirectoryConfig& config, const SettingsFolders& folders,
                          QString* error)
{
    const FileAccess access = newSettingsFileAccess(folders.own, folders.program);
    // A password goes only into a file its owner alone may read, also where
    // the file was made readable to others by hand: the mode is set before
    // the first byte is written.
    const bool private_ = access == FileAccess::OwnerOnly && holdsPassword(config);
    // Nothing is saved when the own folder cannot be prepared.
    return folders.prepareOwn(error) &&
           saveFileAtomically(QDir(folders.own).filePath(kDirectoryFileName),
                              directoryConfigBytes(config), access, error, [private_](int fd) {
                                  if (private_)
                                      ::fchmod(fd, S_IRUSR | S_IWUSR);
                              });
}

QStringList expandVCardPaths(const QStringList& paths, const QString& base)
{
    QStringList files;
    for (QString path : paths) {
        // "~/" is taken from the home folder; other relative paths are resolved against `base`,
        // and absolute ones stay as they are.
        if (path.startsWith(QStringLiteral("~/")))
            path = QDir::home().filePath(path.mid(2));
        const QFileInfo info(QDir(base).filePath(path));
        if (info.isDir()) {
            const QDir dir(info.filePath());
            // A folder gives its readable .vcf and .VCF files sorted by name, without descending
            // into subfolders; anything else, a missing file too, is kept as given.
            for (const QString& name :
                 dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")},
                               QDir::Files | QDir::Readable, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << info.filePath();
        }
    }
    // A file named twice, directly or through its folder, is listed once, at its first place.
    files.removeDuplicates();
    return files;
}

} // namespace zelpho::directory
