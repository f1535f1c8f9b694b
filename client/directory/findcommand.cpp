#include "client/directory/findcommand.h"

#include "client/directory/carddavoptions.h"
#include "client/directory/finder.h"
#include "client/directory/match.h"
#include "client/directory/recent.h"
#include "client/remote/commandline.h"
#include "shared/settingsfile.h"

#include <QEventLoop>
#include <QTimer>

namespace zelpho::directory {

QString findField(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    return remote::printable(out, -1);
}

int runFind(const QString& text, const SettingsFolders& folders, std::FILE* out, std::FILE* err,
            std::chrono::milliseconds limit)
{
    const DirectoryConfig config = readDirectoryConfig(folders);
    RecentNumbers recent(folders, config.keepRecent);
    recent.load();
    Directory directory;
    directory.addSource(std::make_unique<RecentSource>(recent), Origin::Recent);
    Settings settings;
    readSettingsFiles(settings, folders);
    // A CardDAV server is asked for its changes first; one that does not
    // answer within three quarters of the limit leaves its copy to answer.
    addConfiguredSources(directory, config, SourceContext{limit * 3 / 4, settings.isGerman()});
    // One number from two sources is one line: compared as the client would
    // dial it, with the user's settings.
    directory.setNumberKey(
        [settings](const QString& number) { return dialledNumberKey(number, settings); });

    Directory::Update last;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    directory.search(
        text,
        [&](const Directory::Update& update) {
            last = update;
            if (update.finished)
                loop.quit();
        },
        kMaxFound);
    deadline.start(limit);
    loop.exec();
    directory.cancel();

    for (const QString& error : last.errors)
        std::fprintf(err, "zelpho: %s\n", findField(error).toLocal8Bit().constData());
    if (!last.finished)
        std::fprintf(err, "zelpho: a source gave no answer within %lld ms\n",
                     static_cast<long long>(limit.count()));
    for (const Entry& e : last.entries) {
        // SOURCE: the source the name is from, then any other that listed
        // the number, separated by commas ("ldap,recent").
        QStringList sources;
        for (Origin o : entryOrigins(e))
            sources << originName(o);
        const QString line = findField(e.name) + u'\t' + findField(e.number) + u'\t' +
                             kindName(e.kind) + u'\t' + sources.join(u',') + u'\n';
        std::fputs(line.toLocal8Bit().constData(), out);
    }
    std::fflush(out);
    // "Not found" only when every source could look: a script must not
    // take a source that was too slow or failed for a name not in the book.
    if (!last.finished || !last.errors.isEmpty())
        return kSourceFailed;
    return last.entries.empty() ? kNotFound : kFound;
}

} // namespace zelpho::directory
