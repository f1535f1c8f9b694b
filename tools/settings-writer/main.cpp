// zelpho-settings: writes a settings file through the same writer the client
// and the installer use, so scripts never type out its 40 lines.
//   zelpho-settings write FILE [--defaults | --installer-defaults LANGUAGE] [KEY=VALUE ...]
//   zelpho-settings keys

#include "installer/defaultconfig.h"
#include "shared/savefile.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

using namespace zelpho;

const QString kTableKey = QStringLiteral("pub_LCRtabelle");

void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
}

int usage()
{
    print(stderr,
          QStringLiteral(
              "usage: zelpho-settings write FILE [--defaults | --installer-defaults LANGUAGE] "
              "[KEY=VALUE ...]\n"
              "       zelpho-settings keys\n"
              "Writes the settings file FILE from the client's defaults (--defaults, the "
              "default) or\nthe installer's default file for LANGUAGE, with each KEY set to "
              "VALUE. KEY is a line\nnumber 1-40 or the setting stored there (see "
              "\"zelpho-settings keys\"); flags take Ja or\nNein, passwords are given in "
              "clear, %1 takes the routing rows, one per line.")
              .arg(kTableKey));
    return 2;
}

int listKeys()
{
    for (int line = 1; line <= kStoredLines; ++line)
        print(stdout, QStringLiteral("%1 %2").arg(line).arg(storedSettingName(line)));
    print(stdout, QStringLiteral("41- %1").arg(kTableKey));
    return 0;
}

// The line a key names: its number, or the setting stored on it.
int lineOf(const QString& key)
{
    bool number = false;
    const int line = key.toInt(&number);
    if (number)
        return storedSettingName(line).isEmpty() ? 0 : line;
    return storedSettingLine(key);
}

int write(const QStringList& args)
{
    if (args.isEmpty() || args[0].startsWith(QLatin1Char('-')))
        return usage();
    const QString file = args[0];

    Settings settings;
    InitConfigData(settings);
    WindowPosition position;
    QStringList assignments;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--defaults")) {
            InitConfigData(settings);
        } else if (arg == QLatin1String("--installer-defaults")) {
            if (++i == args.size())
                return usage();
            settings = installer::defaultConfigSettings(args[i]);
        } else if (arg.contains(QLatin1Char('=')) && !arg.startsWith(QLatin1Char('-'))) {
            assignments << arg;
        } else {
            print(stderr, QStringLiteral("zelpho-settings: not KEY=VALUE: %1").arg(arg));
            return usage();
        }
    }

    for (const QString& assignment : assignments) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        const QString key = assignment.left(eq);
        const QString value = assignment.mid(eq + 1);
        if (key == kTableKey) {
            settings.pub_LCRtabelle = value;
            continue;
        }
        const int line = lineOf(key);
        if (line == 0) {
            print(stderr, QStringLiteral("zelpho-settings: no such setting: %1 "
                                         "(\"zelpho-settings keys\" lists them)")
                              .arg(key));
            return 2;
        }
        if (!setStoredSetting(settings, position, line, value)) {
            print(stderr, QStringLiteral("zelpho-settings: %1 takes Ja or Nein, not \"%2\"")
                              .arg(storedSettingName(line), value));
            return 2;
        }
    }

    QString error;
    // As the client writes it: a file that exists keeps its mode; a new one
    // is owner-only (it may hold passwords) unless it is the administrator's
    // beside the program of a shared installation (a folder that holds the
    // client, or this tool's own).
    const QString folder = QFileInfo(file).absolutePath();
    if (!saveFileAtomically(
            file, configFileBytes(settings, position),
            newSettingsFileAccess(folder, QFileInfo(folder + "/zelpho").isExecutable()
                                              ? folder
                                              : QCoreApplication::applicationDirPath()),
            &error)) {
        print(stderr, QStringLiteral("zelpho-settings: ") + error);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("write"))
        return write(args.mid(1));
    if (args.size() == 1 && args[0] == QLatin1String("keys"))
        return listKeys();
    return usage();
}
