// The installer's default settings file, pinned byte for byte by the golden
// files in tests/installer/golden/ (one per language the window offers).

#include "installer/defaultconfig.h"
#include "qtprint.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelpho::installer;

namespace {

// Reads the golden file for one language from the folder the build passes in ZELPHO_GOLDEN_DIR; an
// absent or unreadable file yields a marker text with no carriage returns, so the count check
// below fails with its message.
QByteArray golden(const QString& language)
{
    QFile file(QStringLiteral(ZELPHO_GOLDEN_DIR "/ZelphoConfig-%1.txt").arg(language));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no golden file>");
}

} // namespace

TEST(DefaultFile, BytesMatchTheGoldenFileInBothLanguages)
{
    for (const char* language : {"Deutsch", "English"}) {
        SCOPED_TRACE(language);
        const QByteArray expected = golden(language);
        // The golden file is expected to hold forty carriage returns; ASSERT stops this language
        // before the byte comparisons if the count differs.
        ASSERT_EQ(expected.count('\r'), 40) << "golden file damaged (line endings changed?)";
        EXPECT_EQ(defaultConfigBytes(language), expected);

        QTemporaryDir dir;
        // The temporary folder starts empty, so any message from the writer fails the test.
        WriteConfigFile(dir.path(), language, [](const QString& text) {
            ADD_FAILURE() << "unexpected message: " << text.toStdString();
        });
        QFile written(dir.filePath(QStringLiteral("ZelphoConfig.txt")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), expected);
    }
}
