/*
 * Tests the client's phone directory from end to end. It covers the vCard reader on whole texts,
 * on lines fed in pieces and on files, and the query matching and ranking that merge one number
 * from several sources into one row. It also covers the directory configuration file and its
 * permissions, the private recent-numbers file (including links, FIFOs and two writers at once),
 * the sources combined by Directory with cancelling and off-thread matching, and the find
 * command's printed lines and exit status. The helpers at the top pump the Qt event loop, because
 * sources answer later through it. One test starts this same test binary twice as child processes
 * to run a disabled test as a concurrent writer, passing the shared folder and a number prefix in
 * environment variables.
 */
#include "client/directory/directoryconfig.h"
#include "client/directory/findcommand.h"
#include "client/directory/finder.h"
#include "client/directory/match.h"
#include "client/directory/recent.h"
#include "client/directory/vcard.h"
#include "client/directory/vcardsource.h"
#include "coreapplication.h"
#include "files.h"
#include "qtprint.h"
#include "shared/savefile.h"
#include "shared/settingsfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace zelpho;
using namespace zelpho::directory;
using zelpho::testing::fileBytes;
using zelpho::testing::writeFile;

namespace {

// Timers and sources that answer later need an application object.
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);

// Joins a file name to the fixture folder. FIXTURES must be a string literal at compile time,
// since it is glued to "/" by literal concatenation: fixture("ios.vcf") gives FIXTURES "/ios.vcf".
QString fixture(const char* name)
{
    return QStringLiteral(FIXTURES "/") + QString::fromUtf8(name);
}

// Polls done() while pumping the event loop, each round waiting at most 20 ms for an event, so
// queued timers and answers from worker threads are delivered between checks. done() is asked once
// more after the deadline, so a condition that became true in the last round still counts.
template <typename F> bool waitFor(F done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Runs one search and returns its answer. It fails the test if the source answers synchronously or
// not within waitFor's five seconds; in the latter case the result is default-constructed.
SearchResult searchOnce(Source& source, const QString& text)
{
    SearchResult out;
    bool called = false;
    source.search(text, [&](const SearchResult& r) {
        out = r;
        called = true;
    });
    // Checked right after search() returns: a source must deliver through the event loop, so
    // called must still be false here.
    EXPECT_FALSE(called) << "answered from within search()";
    EXPECT_TRUE(waitFor([&] { return called; }));
    return out;
}

struct Expected
{
    const char* name;
    const char* number;
    Kind kind;
};

// Compares entries pairwise in the order given, each also required to come from Origin::VCard.
// ASSERT_EQ on the size returns from this helper only, so the loop never indexes past the end of
// got, while the calling test goes on.
void expectEntries(const std::vector<Entry>& got, std::initializer_list<Expected> want,
                   const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t i = 0;
    for (const Expected& w : want) {
        EXPECT_EQ(got[i].name, QString::fromUtf8(w.name)) << what << " #" << i;
        EXPECT_EQ(got[i].number, QString::fromUtf8(w.number)) << what << " #" << i;
        EXPECT_EQ(got[i].kind, w.kind) << what << " #" << i;
        EXPECT_EQ(got[i].origin, Origin::VCard);
        ++i;
    }
}

} // namespace

// Address books as Thunderbird (4.0), Evolution and Google (3.0), iOS (3.0
// with a photo) and an old 2.1 export write them.
TEST(VCardReader, ReadsTheExportsOfAddressBooks)
{
    {
        // Several numbers on one card give one entry each, with the card's name repeated, so three
        // entries come from the two cards counted below.
        const VCardResult r = readVCardFile(fixture("thunderbird.vcf"));
        expectEntries(r.entries,
                      {{"Anna Müller", "+49 30 1234-56", Kind::Work},
                       {"Anna Müller", "+49-170-555-0101", Kind::Mobile},
                       {"Jörg Schön", "+49-89-5550-2 ext. 12", Kind::Home}},
                      "thunderbird");
        // cards counts the vCards read, not the numbers.
        EXPECT_EQ(r.cards, 2);
        EXPECT_EQ(r.problems, "");
    }
    {
        const VCardResult r = readVCardFile(fixture("evolution.vcf"));
        expectEntries(r.entries,
                      {{"Peter Schmidt", "030 98765-4", Kind::Work},
                       {"Peter Schmidt", "0171 2233445", Kind::Mobile},
                       {"Peter Schmidt", "030 98765-99", Kind::Other},
                       {"Pizza Roma", "+49 30 4711", Kind::Work}},
                      "evolution");
        EXPECT_EQ(r.problems, "");
    }
    {
        const VCardResult r = readVCardFile(fixture("google.vcf"));
        expectEntries(r.entries,
                      {{"Lena Weiß", "+49 40 3333 77", Kind::Other},
                       {"Lena Weiß", "+49 152 0000 1111", Kind::Mobile}},
                      "google");
    }
    {
        const VCardResult r = readVCardFile(fixture("ios.vcf"));
        expectEntries(r.entries,
                      {{"Minh Ng", "+1 (415) 555-0199", Kind::Other},
                       {"Minh Ng", "+1 415 555 0123", Kind::Mobile}},
                      "ios");
        EXPECT_EQ(r.problems, "") << "a photo is no problem, only skipped";
    }
    {
        const VCardResult r = readVCardFile(fixture("outlook21.vcf"));
        expectEntries(r.entries,
                      {{"Jürgen König", "+49 (0)30 555 66", Kind::Work},
                       {"Jürgen König", "0160 9988776", Kind::Mobile}},
                      "2.1");
        EXPECT_EQ(r.problems, "");
    }
}

// Each case is one card yielding exactly one number, whose name, number and kind show how one
// detail of the format is decoded. For N without FN, the parts family;given;additional;prefix come
// out as prefix given additional family. Escaped comma, semicolon and backslash lose their
// backslash, and \n turns into a blank.
TEST(VCardReader, NamesAndNumbersFromTheDetailsOfTheFormat)
{
    // A folded line begins with a tab or blank that is dropped when joined, so "Ann" plus "a"
    // gives "Anna". Property names are matched without regard to case, and a group prefix such as
    // "A." is ignored. A tel: URI has %20 decoded and ;ext=9 shown as " ext. 9". A
    // quoted-printable value ending in "=" continues on the next line, and a leading byte order
    // mark is skipped.
    struct Case
    {
        const char* what;
        QByteArray text;
        const char* name;
        const char* number;
        Kind kind;
    } cases[] = {
        {"N when there is no FN", "BEGIN:VCARD\nN:Doe;John;Q.;Dr.;\nTEL:1\nEND:VCARD\n",
         "Dr. John Q. Doe", "1", Kind::Other},
        {"escapes in FN", "BEGIN:VCARD\nFN:A\\, B\\; C\\\\D\\nE\nTEL:1\nEND:VCARD\n",
         "A, B; C\\D E", "1", Kind::Other},
        {"folded with a tab", "BEGIN:VCARD\nFN:Ann\n\ta\nTEL:+1\n 23\nEND:VCARD\n", "Anna", "+123",
         Kind::Other},
        {"lower-case names and group", "begin:vcard\nfn:x\nA.tel;type=work:5\nend:vcard\n", "x",
         "5", Kind::Work},
        {"2.1 bare types", "BEGIN:VCARD\nFN:x\nTEL;HOME;VOICE:5\nEND:VCARD\n", "x", "5",
         Kind::Home},
        {"quoted type list", "BEGIN:VCARD\nFN:x\nTEL;TYPE=\"voice,work\":5\nEND:VCARD\n", "x", "5",
         Kind::Work},
        {"tel: URI, escaped", "BEGIN:VCARD\nFN:x\nTEL:tel:+49%2030;ext=9\nEND:VCARD\n", "x",
         "+49 30 ext. 9", Kind::Other},
        {"quoted-printable UTF-8 soft break",
         "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BC=\nller\nTEL:1\n"
         "END:VCARD\n",
         "Müller", "1", Kind::Other},
        {"windows-1252", "BEGIN:VCARD\nFN;CHARSET=windows-1252:Andr\xe9\nTEL:1\nEND:VCARD\n",
         "André", "1", Kind::Other},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\nFN:x\nTEL:1\nEND:VCARD\n",
         "x", "1", Kind::Other},
    };
    // ASSERT_EQ ends the whole test at the first case not giving exactly one entry, so entries[0]
    // below is read only when it exists.
    for (const Case& c : cases) {
        const VCardResult r = parseVCard(c.text);
        ASSERT_EQ(r.entries.size(), 1u) << c.what;
        EXPECT_EQ(r.entries[0].name, QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(r.entries[0].number, QString::fromUtf8(c.number)) << c.what;
        EXPECT_EQ(r.entries[0].kind, c.kind) << c.what;
        EXPECT_EQ(r.problems, "") << c.what;
    }
}

// What cannot be read is named in one line; what can is used.
TEST(VCardReader, BrokenFilesGiveWhatIsReadableAndOneLine)
{
    // Broken input still gives whatever can be read, and problems sums up what was skipped, with
    // counts. A card cut off by the end of the text or by another BEGIN keeps its numbers and
    // counts as a card without END. A 40000-byte name exceeds the default limit for one property,
    // yet the card's number is still listed, while a 500-digit number is dropped as too long to
    // dial. Lines without a colon and unknown X- properties are ignored silently, and a colon
    // inside a quoted parameter value is not taken as the start of the value.
    struct Case
    {
        const char* what;
        QByteArray text;
        size_t entries;
        const char* problems;
    } cases[] = {
        {"card without END", "BEGIN:VCARD\nFN:a\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nFN:b\nTEL:2\n", 2,
         "1 card without END (read as far as it goes)"},
        {"BEGIN inside a card", "BEGIN:VCARD\nFN:a\nTEL:1\nBEGIN:VCARD\nFN:b\nTEL:2\nEND:VCARD\n",
         2, "1 card without END (read as far as it goes)"},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0\x89PNG\r\n\x1a\n\0\0",
                    20),
         0, "3 lines outside any card skipped"},
        {"overlong name", "BEGIN:VCARD\nFN:" + QByteArray(40000, 'x') + "\nTEL:1\nEND:VCARD\n", 1,
         "1 overlong name or number skipped"},
        {"overlong number", "BEGIN:VCARD\nFN:a\nTEL:" + QByteArray(500, '1') + "\nEND:VCARD\n", 0,
         "1 number too long to dial skipped"},
        {"no colon, unknown lines",
         "BEGIN:VCARD\nFN:a\ngarbage\nX-FOO;BAR=\"a:b\":c\nTEL:1\nEND:VCARD\n", 1, ""},
    };
    for (const Case& c : cases) {
        const VCardResult r = parseVCard(c.text);
        EXPECT_EQ(r.entries.size(), c.entries) << c.what;
        EXPECT_EQ(r.problems, QString::fromUtf8(c.problems)) << c.what;
        // However many problems there are, the summary stays one line; several are joined with ";
        // ", as the size-capped read further down shows.
        EXPECT_FALSE(r.problems.contains(u'\n')) << c.what;
    }

    // More numbers than the reader keeps.
    QByteArray many;
    // Fifty cards of one number each against a limit of ten: entries stops at ten, and problems
    // names the limit.
    for (int i = 0; i < 50; ++i)
        many += "BEGIN:VCARD\nFN:n" + QByteArray::number(i) + "\nTEL:" + QByteArray::number(i) +
                "\nEND:VCARD\n";
    VCardLimits limits;
    limits.maxEntries = 10;
    const VCardResult r = parseVCard(many, limits);
    EXPECT_EQ(r.entries.size(), 10u);
    EXPECT_EQ(r.problems, "more than 10 numbers, the rest left out");
}

// Where cards and values end: a BEGIN inside an open card, a quoted-printable
// soft line break before a card's END or BEGIN or under lower-case parameters,
// lower-case hex and upper-case \N, and a skipped value that goes on.
TEST(VCardReader, CardsAndValuesEndWhereTheyShould)
{
    // Further cases: a skipped quoted-printable NOTE continues over the line TEL:0301111, so that
    // number belongs to the note and only TEL:2 is listed. Upper-case \N and a CR inside a line
    // both become blanks. Lower-case hex digits and lower-case charset and encoding parameters
    // decode like upper-case ones.
    struct Card
    {
        const char* name;
        const char* number;
    };
    // A quoted-printable value ending in "=" would swallow the following line, but a line that is
    // END:VCARD (in any case, with trailing blanks or CRLF) or BEGIN:VCARD ends the value instead,
    // while END:VCARDS is joined into the name as ordinary text. A card's name comes only from its
    // own lines, so a card cut short by BEGIN before its FN stays unnamed.
    struct Case
    {
        const char* what;
        QByteArray text;
        std::vector<Card> entries;
        const char* problems;
    } cases[] = {
        {"BEGIN inside a card: each keeps its own numbers",
         "BEGIN:VCARD\nFN:Anna\nTEL:1\nBEGIN:VCARD\nFN:Bert\nTEL:2\nEND:VCARD\n",
         {{"Anna", "1"}, {"Bert", "2"}},
         "1 card without END (read as far as it goes)"},
        {"BEGIN inside a card before its name: the next name is not taken",
         "BEGIN:VCARD\nTEL:1\nBEGIN:VCARD\nFN:Bert\nTEL:2\nEND:VCARD\n",
         {{"", "1"}, {"Bert", "2"}},
         "1 card without END (read as far as it goes)"},
        {"soft break before END",
         "BEGIN:VCARD\nVERSION:2.1\nTEL:1\nFN;ENCODING=QUOTED-PRINTABLE:Eve=\nEND:VCARD\n"
         "BEGIN:VCARD\nFN:Next\nTEL:2\nEND:VCARD\n",
         {{"Eve", "1"}, {"Next", "2"}},
         ""},
        {"soft break before END in lower case, CRLF, blanks after it",
         "BEGIN:VCARD\r\nTEL:1\r\nFN;QUOTED-PRINTABLE:Eve=\r\nend:vcard \t\r\n",
         {{"Eve", "1"}},
         ""},
        {"soft break before BEGIN: the next card's number is its own",
         "BEGIN:VCARD\nTEL:1\nFN;ENCODING=QUOTED-PRINTABLE:Eve=\nBEGIN:VCARD\nFN:Next\nTEL:2\n"
         "END:VCARD\n",
         {{"Eve", "1"}, {"Next", "2"}},
         "1 card without END (read as far as it goes)"},
        {"soft break before a line that only starts like END",
         "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Eve=\nEND:VCARDS\nTEL:1\nEND:VCARD\n",
         {{"EveEND:VCARDS", "1"}},
         ""},
        {"lower-case hex and parameters, soft break",
         "BEGIN:VCARD\nFN;charset=utf-8;encoding=quoted-printable:J=c3=a4=\nger\nTEL:1\n"
         "END:VCARD\n",
         {{"Jäger", "1"}},
         ""},
        {"upper-case \\N is a line break",
         "BEGIN:VCARD\nFN:Anna\\NM\\nX\nTEL:1\nEND:VCARD\n",
         {{"Anna M X", "1"}},
         ""},
        {"a skipped quoted-printable NOTE goes on after its soft break",
         "BEGIN:VCARD\nFN:Anna\nNOTE;ENCODING=QUOTED-PRINTABLE:call=0D=0A=\nTEL:0301111\nTEL:2\n"
         "END:VCARD\n",
         {{"Anna", "2"}},
         ""},
        {"a CR inside a line is a blank in a name",
         "BEGIN:VCARD\nFN:Eve\r9999\nTEL:1\nEND:VCARD\n",
         {{"Eve 9999", "1"}},
         ""},
    };
    // Entries are compared by name and number only; kind is not checked in this table.
    for (const Case& c : cases) {
        const VCardResult r = parseVCard(c.text);
        ASSERT_EQ(r.entries.size(), c.entries.size()) << c.what;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(r.entries[i].name, QString::fromUtf8(c.entries[i].name))
                << c.what << " #" << i;
            EXPECT_EQ(r.entries[i].number, QString::fromUtf8(c.entries[i].number))
                << c.what << " #" << i;
        }
        EXPECT_EQ(r.problems, QString::fromUtf8(c.problems)) << c.what;
    }
}

// Every line cut into pieces of every size, as a reader with a small buffer
// hands them on, gives what the lines give whole; so does the file read.
TEST(VCardReader, PiecesOfAnySizeGiveWhatTheWholeGives)
{
    // Texts where a cut could change the result: a CR inside a line, a CR before the line end,
    // soft breaks before END and BEGIN, a long skipped note, and property names longer than 256
    // bytes. Each is parsed whole and then fed line by line in pieces of 1 to 12 bytes. Entries
    // and problems must match exactly, both under the 256-byte property limit and under the
    // defaults.
    const QByteArray texts[] = {
        "FN:Eve\r9999",
        "BEGIN:VCARD\nFN:Eve\r9999\nTEL:1\r\nEND:VCARD\n",
        "BEGIN:VCARD\r\nTEL:\r\r1\r\nFN;ENCODING=QUOTED-PRINTABLE:Eve=\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Eve=\nEND:VCARDS\nTEL:1\nEND:VCARD\n",
        "BEGIN:VCARD\nTEL:1\nFN;QUOTED-PRINTABLE:A=\nBEGIN:VCARD\nFN:b\nTEL:2\n",
        "BEGIN:VCARD\nNOTE;ENCODING=QUOTED-PRINTABLE:" + QByteArray(300, 'x') +
            "=\nTEL:0301111\nTEL:2\nEND:VCARD\n",
        "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:A=\nEND:VCARD" + QByteArray(300, ' ') +
            "\nTEL:3\nEND:VCARD\n",
        // A name that ends only after the bytes a name may take.
        "BEGIN:VCARD\nTEL" + QByteArray(300, ' ') + ":1\nEND:VCARD\n",
        "BEGIN:VCARD\nF" + QByteArray(258, '\xff') + ".TEL:+49\nEND:VCARD\n",
    };
    VCardLimits small;
    small.maxProperty = 256;
    for (const VCardLimits& limits : {small, VCardLimits{}})
        for (const QByteArray& text : texts) {
            const VCardResult whole = parseVCard(text, limits);
            for (qsizetype size = 1; size <= 12; ++size) {
                VCardParser parser(limits);
                // Splitting at LF and dropping one trailing CR mirrors a line reader that strips
                // CRLF; a CR elsewhere in the line stays in the bytes fed.
                for (const QByteArray& piece : text.split('\n')) {
                    QByteArrayView line = piece;
                    if (line.endsWith('\r'))
                        line.chop(1);
                    // feed's second argument is true for every piece after the first of a line,
                    // marking it as the same line going on. With size 5, "FN:Eve\r9999" goes in as
                    // "FN:Ev", "e\r999" and "9" with false, true, true. The at == 0 term lets an
                    // empty line go in once as an empty piece, so the parser still sees that line.
                    for (qsizetype at = 0; at < line.size() || at == 0; at += size) {
                        parser.feed(line.sliced(at, std::min(size, line.size() - at)), at > 0);
                        if (line.isEmpty())
                            break;
                    }
                }
                // finish() closes any open card and returns what was read, which must equal the
                // result of parsing the text whole.
                const VCardResult cut = parser.finish();
                EXPECT_EQ(cut.entries, whole.entries)
                    << text.toStdString() << " in pieces of " << size;
                EXPECT_EQ(cut.problems, whole.problems)
                    << text.toStdString() << " in pieces of " << size;
            }
        }

    // The file reader's buffer ends within a line, right after a CR.
    QTemporaryDir dir;
    // The first FN line ends in an extra CR before its CRLF, and the second has a CR before "9".
    // Read from the file and parsed whole, they must agree, and here the entry's name is the
    // second FN's value, with the inner CR turned into a blank.
    VCardLimits wide;
    wide.maxProperty = 1024 * 1024;
    const QByteArray longName(64 * 1024 - 4, 'x');
    const QByteArray file = "BEGIN:VCARD\r\nFN:" + longName + "\r\r\n" + "FN:" + longName + "\r" +
                            "9\r\nTEL:1\r\nEND:VCARD\r\n";
    ASSERT_TRUE(writeFile(dir.filePath("long.vcf"), file));
    const VCardResult read = readVCardFile(dir.filePath("long.vcf"), wide);
    EXPECT_EQ(read.entries, parseVCard(file, wide).entries);
    ASSERT_EQ(read.entries.size(), 1u);
    // Compared as a whole, shown by its end: a CR inside the line is a blank.
    EXPECT_TRUE(read.entries[0].name == QString::fromLatin1(longName + " 9"))
        << "ends with " << read.entries[0].name.right(4).toStdString();
}

// A 100 MB file of nothing readable (sparse: no disk is filled) and a card
// whose photo runs for megabytes: one pass, the card before and after kept.
TEST(VCardReader, HugeFilesAreSteppedThrough)
{
    QTemporaryDir dir;
    const QString zeros = dir.filePath("zeros.vcf");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize makes a sparse file of 100 MiB of zero bytes. Having no line feed, it is a single
        // line outside any card, and reading it must still finish.
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }
    const VCardResult z = readVCardFile(zeros);
    EXPECT_TRUE(z.entries.empty());
    EXPECT_EQ(z.problems, "1 line outside any card skipped");

    const QString photo = dir.filePath("photo.vcf");
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nFN:Before\r\nTEL:1\r\nPHOTO;ENCODING=b:");
        // The photo value is folded over 100,000 continuation lines of 77 bytes each, about 7.7
        // MB. The reader steps over it as one property, so TEL:2 after it still belongs to the
        // first card, and the second card ends without END.
        const QByteArray line = "\r\n " + QByteArray(74, 'A');
        for (int i = 0; i < 100000; ++i)
            f.write(line);
        f.write("\r\nTEL:2\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:After\r\nTEL:3\r\n");
    }
    const VCardResult p = readVCardFile(photo);
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[1].number, "2");
    EXPECT_EQ(p.entries[2].name, "After");
    EXPECT_EQ(p.problems, "1 card without END (read as far as it goes)");

    // A link to a device that never stops, and the cap on what one file gives.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.vcf")));
    EXPECT_EQ(readVCardFile(dir.filePath("zero.vcf")).problems, "not a regular file, not read");
    VCardLimits small;
    // With files capped at 1 MiB, reading stops inside the photo. Only the first number is kept,
    // the open card counts as without END, and the size note follows after "; ".
    small.maxFileBytes = 1024 * 1024;
    const VCardResult capped = readVCardFile(photo, small);
    ASSERT_EQ(capped.entries.size(), 1u);
    EXPECT_EQ(capped.problems, "1 card without END (read as far as it goes); the file is larger "
                               "than 1 MiB, the rest left out");

    // A file that cannot be opened gives no entries and a problem starting with "cannot be read",
    // followed by the system's reason in brackets, as the later tests print it.
    const VCardResult missing = readVCardFile(dir.filePath("none.vcf"));
    EXPECT_TRUE(missing.problems.startsWith("cannot be read")) << missing.problems.toStdString();
}

// foldForSearch lowercases and strips accents, and sharp s folds to the same as "ss". matchScore
// is 0 when any query word fails to match, and positive otherwise. It is higher for a match at the
// start of a word than for one inside a word.
TEST(Matching, FoldsCaseAndAccentsAndRanksWordStarts)
{
    EXPECT_EQ(foldForSearch("Müller"), "muller");
    EXPECT_EQ(foldForSearch("WEISS"), foldForSearch("Weiß"));
    // Builds a Query from the typed text and an indexed Work entry from the name and number, so
    // each line below compares one text against one entry.
    auto score = [](const char* text, const char* name, const char* number = "") {
        return matchScore(
            Query::parse(QString::fromUtf8(text)),
            IndexedEntry::make(Entry{QString::fromUtf8(name), QString::fromUtf8(number), Kind::Work,
                                     Origin::VCard}));
    };
    EXPECT_GT(score("Anna M", "Anna Müller"), 0);
    EXPECT_GT(score("mull", "Anna Müller"), 0);
    EXPECT_EQ(score("Anna X", "Anna Müller"), 0);
    EXPECT_GT(score("anna", "Anna Müller"), score("anna", "Marianna Kurz"));
    EXPECT_GT(score("mül", "Anna Müller"), score("ller", "Anna Müller"));
    // Typed digits are matched against a number's digits with separators left out: "3012" is found
    // in the digits 4930123456, and a match at their start ("4930") scores above one further in.
    EXPECT_GT(score("3012", "", "+49 30 1234-56"), 0);
    EXPECT_GT(score("4930", "", "+49 30 1234-56"), score("3012", "", "+49 30 1234-56"));
    EXPECT_EQ(score("999", "", "+49 30 1234-56"), 0);

    // unsafeNumber flags two # in a row, a tab, or an escape character. Blanks, brackets, dashes,
    // a leading + and a single # pass.
    EXPECT_TRUE(unsafeNumber("030##1"));
    EXPECT_TRUE(unsafeNumber(QStringLiteral("030\t1")));
    EXPECT_TRUE(unsafeNumber(QStringLiteral("030\x1b[2J")));
    EXPECT_FALSE(unsafeNumber("+49 (0)30 1234-56 #"));
}

TEST(Ranking, BestFirstRecentFirstForDigitsOnceEach)
{
    // Without a key function, rank treats entries as one number only when their number strings
    // agree, so the three copies of +49 30 1234-56 from Ldap, VCard and Recent become one row.
    std::vector<Entry> entries{
        {"Marianna Kurz", "+49 30 9", Kind::Work, Origin::Ldap},
        {"Anna Müller", "+49 30 1234-56", Kind::Work, Origin::Ldap},
        {"Anna Müller", "+49 30 1234-56", Kind::Work, Origin::VCard},
        {"", "+49 30 1234-56", Kind::Other, Origin::Recent},
        {"Zoe Anna", "+1", Kind::Home, Origin::VCard},
    };
    // rank returns at most the limit of rows, best match first.
    const std::vector<Entry> byName = Directory::rank("anna", entries, 20);
    // The same number from three sources once, named from the address book.
    ASSERT_EQ(byName.size(), 5u - 2u);
    EXPECT_EQ(byName[0].name, "Anna Müller");
    // The address-book entry names the merged row ahead of the directory entry; entryOrigins lists
    // the naming source first, then the others.
    EXPECT_EQ(byName[0].origin, Origin::VCard);
    EXPECT_EQ(entryOrigins(byName[0]),
              std::vector<Origin>({Origin::VCard, Origin::Ldap, Origin::Recent}));
    // A word that starts with the typed text ranks above one that only contains it.
    EXPECT_EQ(byName[1].name, "Zoe Anna");
    EXPECT_EQ(byName[2].name, "Marianna Kurz");
    // alsoFrom is zero for a row that comes from one source only.
    EXPECT_EQ(byName[2].alsoFrom, 0u);

    // The number dialled last first, under its name.
    const std::vector<Entry> byDigits = Directory::rank("030", entries, 2);
    ASSERT_EQ(byDigits.size(), 2u);
    EXPECT_EQ(byDigits[0].name, "Anna Müller");
    EXPECT_EQ(entryOrigins(byDigits[0]).back(), Origin::Recent);
}

TEST(DirectoryConfigFile, ReadsWritesAndTurnsSourcesOff)
{
    // Sections are in brackets, with key=value lines, and lines starting with ; or # are comments.
    // URI holds several URIs separated by blanks and drops a trailing ; comment. A quoted Password
    // keeps its semicolon, escaped quotes and trailing blank. Files splits at ";", and here the
    // text after " ; " is not taken as a file.
    const DirectoryConfig c = parseDirectoryConfig(
        "; the office\n[LDAP]\nURI=ldap://a.example.org  ldaps://b.example.org   ; two\n"
        "Base=ou=people,dc=example,dc=org\nBindDN=cn=reader,dc=example,dc=org\n"
        "Password=\"se;cret \\\"x\\\" \"\nStartTLS=TRUE\nCAFile=\n"
        "[vCard]\nFiles=/home/anna/all.vcf;team ; folder too\n# done\n");
    // present is set for this parsed text, and keepRecent stays on without a [Recent] section.
    EXPECT_TRUE(c.present);
    EXPECT_EQ(c.ldap.uris, QStringList({"ldap://a.example.org", "ldaps://b.example.org"}));
    EXPECT_EQ(c.ldap.base, "ou=people,dc=example,dc=org");
    EXPECT_EQ(c.ldap.bindDn, "cn=reader,dc=example,dc=org");
    EXPECT_EQ(c.ldap.password, "se;cret \"x\" ");
    EXPECT_TRUE(c.ldap.startTls);
    EXPECT_EQ(c.vcardPaths, QStringList({"/home/anna/all.vcf", "team"}));
    EXPECT_TRUE(c.keepRecent);

    // What is written reads back the same.
    DirectoryConfig again = parseDirectoryConfig(directoryConfigBytes(c));
    // directoryConfigBytes writes the configuration back as text, and parsing that text must give
    // an equal configuration, quoted password included.
    EXPECT_EQ(again, c);

    const DirectoryConfig vcardOnly =
        parseDirectoryConfig("[vCard]\nFiles=a.vcf\n[Recent]\nKeep=false\n");
    // ldap.enabled() needs at least one URI, so a Base alone leaves LDAP off; Keep=false under
    // [Recent] turns the recent list off.
    EXPECT_FALSE(vcardOnly.ldap.enabled());
    EXPECT_FALSE(vcardOnly.keepRecent);
    EXPECT_FALSE(parseDirectoryConfig("[LDAP]\nBase=x\n").ldap.enabled());
    // The desktop's address books are on unless [EDS] turns them off.
    EXPECT_TRUE(c.edsEnabled);
    EXPECT_TRUE(vcardOnly.edsEnabled);
    const DirectoryConfig edsOff =
        parseDirectoryConfig("[vCard]\nFiles=a.vcf\n[EDS]\nEnabled=false\n");
    EXPECT_FALSE(edsOff.edsEnabled);
    EXPECT_EQ(parseDirectoryConfig(directoryConfigBytes(edsOff)), edsOff);
}

TEST(DirectoryConfigFile, UsersFileIsPrivateAdministratorsReadableByAll)
{
    // Checks the permissions of the two places a directory file lives: the administrator's beside
    // the program and the user's in the user's own folder.
    QTemporaryDir dir;
    const QString program = dir.filePath("program");
    const QString own = dir.filePath("home/.config/zelpho");
    QDir().mkpath(program);
    DirectoryConfig c;
    c.ldap.uris = {"ldap://127.0.0.1:1"};
    c.ldap.password = "secret";
    // A umask of 022 leaves new files readable by others, yet the user's file must still come out
    // as 0600.
    const mode_t old = ::umask(022);

    // The administrator's, beside the program.
    QString error;
    ASSERT_TRUE(writeDirectoryConfig(c, SettingsFolders::inProgramFolder(program), &error))
        << error.toStdString();
    const QString adminFile = QDir(program).filePath(kDirectoryFileName);
    // Made as the settings file is made there.
    const bool forAll = newSettingsFileAccess(program, program) == FileAccess::ReadableByAll;
    EXPECT_EQ(bool(QFile::permissions(adminFile) & QFileDevice::ReadOther), forAll);

    // A user without a file of their own reads it; their own save is theirs alone.
    const SettingsFolders user{program, own};
    // With no file in the own folder, the program folder's file is read. folder records where it
    // came from, and relative vCard paths are resolved against it, as the Sources tests show.
    DirectoryConfig read = readDirectoryConfig(user);
    EXPECT_EQ(read.ldap.password, "secret");
    EXPECT_EQ(read.folder, program);
    read.vcardPaths = {"mine.vcf"};
    // Saving for the user writes into the own folder, not over the administrator's file, and
    // afterwards that copy is the one read.
    ASSERT_TRUE(writeDirectoryConfig(read, user, &error)) << error.toStdString();
    const QString ownFile = QDir(own).filePath(kDirectoryFileName);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(ownFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readDirectoryConfig(user).vcardPaths, QStringList{"mine.vcf"});
    EXPECT_EQ(readDirectoryConfig(user).folder, own);
    ::umask(old);

    // A program folder that does not exist gives a configuration with present false.
    EXPECT_FALSE(
        readDirectoryConfig(SettingsFolders::inProgramFolder(dir.filePath("none"))).present);
}

TEST(RecentNumbersFile, KeepsTwentyNewestFirstPrivatelyAndForgets)
{
    QTemporaryDir dir;
    const SettingsFolders folders{dir.filePath("program"), dir.filePath("own")};
    // The second constructor argument switches keeping on; the later case with false keeps
    // nothing.
    RecentNumbers recent(folders, true);
    QString error;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Twenty-five calls with numbers 100 to 124, one second apart; only the 20 newest survive, 124
    // down to 105.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(recent.add({QString::number(100 + i), {}, Kind::Other, t0.addSecs(i)}, &error))
            << error.toStdString();
    // Dialling 105 again moves it to the top instead of adding a second row. The name is cleaned:
    // the tab becomes a blank and the trailing line feed goes.
    ASSERT_TRUE(recent.add({"105", "Anna\tMüller\n", Kind::Work, t0.addSecs(99)}, &error));
    ASSERT_EQ(recent.calls().size(), 20u);
    EXPECT_EQ(recent.calls()[0].number, "105"); // dialled again: at the top, once
    EXPECT_EQ(recent.calls()[0].name, "Anna Müller");
    EXPECT_EQ(recent.calls()[1].number, "124");
    EXPECT_EQ(std::count_if(recent.calls().begin(), recent.calls().end(),
                            [](const RecentCall& c) { return c.number == "105"; }),
              1);

    const QString file = QDir(folders.own).filePath(kRecentFileName);
    // Neither group nor others may read the file.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // A second object loading the same folders reads back exactly the same calls.
    RecentNumbers reread(folders, true);
    reread.load();
    EXPECT_EQ(reread.calls(), recent.calls());

    // With keeping off, load() shows nothing although the file exists, and add() succeeds without
    // adding.
    RecentNumbers off(folders, false);
    off.load();
    EXPECT_TRUE(off.calls().empty());
    ASSERT_TRUE(off.add({"999", {}, Kind::Other, t0}, &error));
    EXPECT_TRUE(off.calls().empty());

    // clear() removes the file as well as the list in memory.
    ASSERT_TRUE(reread.clear(&error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(reread.calls().empty());
}

// True when `work` ends within `ms`. Work that waits on the FIFO at `fifo`
// is let go (a writer comes and goes) before this returns false.
template <typename F> bool endsWithin(F work, const QString& fifo, int ms = 5000)
{
    // work runs on its own thread, so a call blocked opening a FIFO cannot hold up this one. The
    // thread is joined before returning, since work and done are captured by reference.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Whether it finished in time is taken before any release, so work let go by the writer below
    // still counts as late.
    const bool inTime = done;
    // Opening a FIFO for writing lets a reader blocked on opening it go on. With O_NONBLOCK that
    // open fails at once while no reader is there, so it is retried every 10 ms until work ends.
    while (!done) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker.join();
    return inTime;
}

// The file in the user's folder is the list's own: a link put there is
// replaced, never written through, and a FIFO never holds up a reading.
TEST(RecentNumbersFile, ReplacesALinkAndNeverWaitsOnAFifo)
{
    QTemporaryDir dir;
    const SettingsFolders folders{dir.filePath("program"), dir.filePath("own")};
    ASSERT_TRUE(QDir().mkpath(folders.own));
    // The recent file's place in the own folder is made a symbolic link to a file outside that
    // folder.
    const QString file = QDir(folders.own).filePath(kRecentFileName);
    const QString target = dir.filePath("elsewhere/precious.txt");
    ASSERT_TRUE(writeFile(target, "precious\n"));
    ASSERT_TRUE(QFile::link(target, file));
    QString error;
    {
        // Loading through the link and adding a number must replace the link with a regular file
        // instead of writing into its target.
        RecentNumbers recent(folders, true);
        recent.load();
        ASSERT_TRUE(
            recent.add({"0301111", {}, Kind::Other, QDateTime::currentDateTimeUtc()}, &error))
            << error.toStdString();
    }
    EXPECT_EQ(fileBytes(target), "precious\n");
    const QFileInfo info(file);
    EXPECT_FALSE(info.isSymLink());
    EXPECT_TRUE(info.isFile());
    // The number is stored between tabs, as one field of a tab-separated line.
    EXPECT_TRUE(fileBytes(file).contains("\t0301111\t")) << fileBytes(file).toStdString();
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    ASSERT_TRUE(QFile::remove(file));
    // The recent file is now a FIFO with no writer, so a plain open for reading would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    RecentNumbers recent(folders, true);
    EXPECT_TRUE(endsWithin([&] { recent.load(); }, file)) << "the reading waited on a FIFO";
    EXPECT_TRUE(recent.calls().empty());
    bool added = false;
    // add() must not wait on the FIFO either; after it, the file is a regular one holding only the
    // new call.
    EXPECT_TRUE(endsWithin(
        [&] {
            added =
                recent.add({"0302222", {}, Kind::Other, QDateTime::currentDateTimeUtc()}, &error);
        },
        file))
        << "the call waited on a FIFO";
    EXPECT_TRUE(added) << error.toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
    RecentNumbers again(folders, true);
    again.load();
    ASSERT_EQ(again.calls().size(), 1u);
    EXPECT_EQ(again.calls()[0].number, "0302222");
}

// One client of two that keep the same file (a second session, a shared
// home): adds the numbers PREFIX0 to PREFIX9, each its own call.
TEST(RecentNumbersFile, DISABLED_ClientAddingTenNumbers)
{
    // Runs only as a child of TwoClientsKeepEachOthersCalls, which sets both variables; the one
    // folder serves as both program and own folder.
    const QString folder = qEnvironmentVariable("ZELPHO_TEST_RECENT_FOLDER");
    const QString prefix = qEnvironmentVariable("ZELPHO_TEST_RECENT_PREFIX");
    ASSERT_FALSE(folder.isEmpty());
    // Each number is its own add, so the two clients' writes interleave.
    RecentNumbers recent(SettingsFolders{folder, folder}, true);
    recent.load();
    for (int i = 0; i < 10; ++i) {
        QString error;
        ASSERT_TRUE(recent.add(
            {prefix + QString::number(i), {}, Kind::Other, QDateTime::currentDateTimeUtc()},
            &error))
            << error.toStdString();
    }
}

TEST(RecentNumbersFile, TwoClientsKeepEachOthersCalls)
{
    QTemporaryDir dir;
    const SettingsFolders folders{dir.path(), dir.path()};
    // Two objects over one file stand for two clients. Each add must take in what the other wrote
    // instead of writing its own list over it.
    RecentNumbers first(folders, true);
    RecentNumbers second(folders, true);
    first.load();
    second.load();
    QString error;
    // The file keeps whole seconds.
    const QDateTime t0 =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
    ASSERT_TRUE(first.add({"0301111", {}, Kind::Other, t0}, &error));
    ASSERT_TRUE(second.add({"0302222", {}, Kind::Other, t0.addSecs(1)}, &error));
    // After this add, the first object's list also holds the second's call, as the comparison with
    // a fresh reader below shows.
    ASSERT_TRUE(first.add({"0303333", {}, Kind::Other, t0.addSecs(2)}, &error));
    RecentNumbers third(folders, true);
    third.load();
    std::vector<QString> numbers;
    for (const RecentCall& c : third.calls())
        numbers.push_back(c.number);
    EXPECT_EQ(numbers, (std::vector<QString>{"0303333", "0302222", "0301111"}));
    EXPECT_EQ(first.calls(), third.calls());

    // Two processes adding at once, each ten numbers: all twenty are kept.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("shared")));
    // This test binary is started twice, each copy running only the disabled client test;
    // --gtest_also_run_disabled_tests is needed because gtest otherwise skips DISABLED_ tests. The
    // prefixes 0301 and 0402 keep the two sets of numbers apart, and twenty numbers fit the twenty
    // kept, so none is dropped as oldest.
    QProcess clients[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZELPHO_TEST_RECENT_FOLDER", dir.filePath("shared"));
        env.insert("ZELPHO_TEST_RECENT_PREFIX", i == 0 ? "0301" : "0402");
        clients[i].setProcessEnvironment(env);
        clients[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        clients[i].start(QCoreApplication::applicationFilePath(),
                         {"--gtest_filter=RecentNumbersFile.DISABLED_ClientAddingTenNumbers",
                          "--gtest_also_run_disabled_tests"});
    }
    for (QProcess& client : clients) {
        ASSERT_TRUE(client.waitForFinished(60000));
        // A client's stdout is shown on failure; its stderr is forwarded while it runs.
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardOutput().toStdString();
    }
    RecentNumbers shared(SettingsFolders{dir.filePath("shared"), dir.filePath("shared")}, true);
    shared.load();
    std::set<QString> kept;
    for (const RecentCall& c : shared.calls())
        kept.insert(c.number);
    std::set<QString> all;
    for (int i = 0; i < 10; ++i) {
        all.insert("0301" + QString::number(i));
        all.insert("0402" + QString::number(i));
    }
    EXPECT_EQ(kept, all);
}

// More lines than are kept, oldest first, a number twice in two spellings:
// the 20 newest, each number once, newest first.
TEST(RecentNumbersFile, ReadsTheTwentyNewestOnceEach)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QByteArray text;
    // A recent-file line holds an ISO timestamp, the kind word, the number and the name, separated
    // by tabs and ended by a line feed.
    auto line = [](const QDateTime& when, const char* number, const char* name = "") {
        return when.toString(Qt::ISODate).toUtf8() + "\tother\t" + number + "\t" + name + "\n";
    };
    for (int i = 0; i < 25; ++i)
        text += line(t0.addSecs(i), QByteArray::number(5000 + i).constData());
    // The same number twice in two spellings, the later one named. As the newest, it comes first,
    // once, with its name, and the 19 places left hold 5024 down to 5006.
    text += line(t0.addSecs(100), "030-1234", "Anna");
    text += line(t0.addSecs(99), "030 1234");
    // parseRecentFile orders by time, newest first, although the lines are written oldest first.
    const std::vector<RecentCall> calls = parseRecentFile(text);
    ASSERT_EQ(calls.size(), 20u);
    EXPECT_EQ(calls[0].number, "030-1234");
    EXPECT_EQ(calls[0].name, "Anna");
    EXPECT_EQ(calls[1].number, "5024");
    EXPECT_EQ(calls[19].number, "5006");

    // Dialled twice, the second time spelt otherwise and without its name:
    // once, at the top, with its name.
    QTemporaryDir dir;
    RecentNumbers recent(SettingsFolders{dir.path(), dir.path()}, true);
    QString error;
    // The first call carries a name and Kind::Work. The later one, spelt with a dash and without a
    // name, keeps both and takes only the newer spelling, so the number dialled in between drops
    // to second.
    ASSERT_TRUE(recent.add({"030 1234", "Anna", Kind::Work, t0}, &error));
    ASSERT_TRUE(recent.add({"0409", {}, Kind::Other, t0.addSecs(1)}, &error));
    ASSERT_TRUE(recent.add({"030-1234", {}, Kind::Other, t0.addSecs(2)}, &error));
    ASSERT_EQ(recent.calls().size(), 2u);
    EXPECT_EQ(recent.calls()[0].number, "030-1234");
    EXPECT_EQ(recent.calls()[0].name, "Anna");
    EXPECT_EQ(recent.calls()[0].kind, Kind::Work);
}

namespace {

// An office in Berlin: numbers in international and national form are
// dialled as local numbers, with the outside-line code 0 before them.
Settings berlinOffice()
{
    Settings s;
    s.pub_Ortsvorwahl = "030";
    s.pub_AKZ = "0";
    s.pub_AKZgehend1 = "0";
    // Rows of the table end with CR, each written as prefix=replacement. The key test further down
    // shows the result: under these rows, "+49 30 1234-56" is keyed as "123456".
    s.pub_LCRtabelle = "+49=0\r0049=0\r030=\r";
    return s;
}

// The same office with extensions 5x reached in-house: "+49 30 1234-56" is
// the colleague at extension 56.
Settings berlinOfficeInHouse()
{
    Settings s = berlinOffice();
    s.pub_LCRtabelle = "+49=0\r0049=0\r";
    s.pub_AnlagenNr = "1234";
    s.inHouseDigit(5) = true;
    return s;
}

struct Row
{
    const char* name;
    const char* number;
    std::vector<Origin> from; // entryOrigins: the naming source first
};

// Prints rows as [name | number | origins] for failure messages, with the origins in entryOrigins
// order.
std::string describe(const std::vector<Entry>& rows)
{
    std::string out;
    for (const Entry& e : rows) {
        out += "[" + e.name.toStdString() + " | " + e.number.toStdString() + " |";
        for (Origin o : entryOrigins(e))
            out += " " + originName(o).toStdString();
        out += "] ";
    }
    return out;
}

} // namespace

// One number from several sources is one row, compared as it is dialled
// with the office's rules, named from the richest source, with every source.
TEST(Ranking, OneNumberIsOneRowNamedFromTheRichestSource)
{
    // annaLdap and dialledLast are one number in two spellings, which become one row only through
    // a key made with the office's rules.
    const Entry annaLdap{"Anna Müller", "+49 30 1234-56", Kind::Work, Origin::Ldap};
    const Entry dialledLast{"", "030 123456", Kind::Other, Origin::Recent};
    // Each case ranks its entries for one text under one office, and lists the rows expected in
    // order, each with its sources, naming source first.
    const struct
    {
        const char* what;
        Settings settings;
        const char* text;
        int limit;
        std::vector<Entry> entries;
        // The entry beyond a limit of one row still names the merged row. Two names on one number
        // from one source stay two rows, with the recent call joining the first. "030 555" and
        // "555" in one book key alike and make one row, while different extensions behind one
        // switchboard stay apart. With in-house digits, the extension "56" dialled last joins the
        // full number.
        std::vector<Row> want;
    } cases[] = {
        {"a number dialled last and its directory entry: one row, named",
         berlinOffice(),
         "anna",
         20,
         {annaLdap, dialledLast},
         {{"Anna Müller", "+49 30 1234-56", {Origin::Ldap, Origin::Recent}}}},
        {"found by its digits, the number dialled last first, named from further down",
         berlinOffice(),
         "0301",
         20,
         {annaLdap, dialledLast},
         {{"Anna Müller", "+49 30 1234-56", {Origin::Ldap, Origin::Recent}}}},
        {"the name also comes from beyond the limit of rows",
         berlinOffice(),
         "0301",
         1,
         {{"Zoe", "0301", Kind::Work, Origin::VCard}, annaLdap, dialledLast},
         {{"Anna Müller", "+49 30 1234-56", {Origin::Ldap, Origin::Recent}}}},
        {"one name with two numbers: two rows",
         berlinOffice(),
         "anna",
         20,
         {annaLdap, {"Anna Müller", "0170 5550101", Kind::Mobile, Origin::VCard}},
         {{"Anna Müller", "0170 5550101", {Origin::VCard}},
          {"Anna Müller", "+49 30 1234-56", {Origin::Ldap}}}},
        {"equal only after the routing table: the fuller name of two address books",
         berlinOffice(),
         "bert",
         20,
         {{"Bert", "0049 30 777", Kind::Work, Origin::VCard},
          {"Bert Brecht", "030 777", Kind::Home, Origin::CardDav}},
         {{"Bert Brecht", "030 777", {Origin::CardDav, Origin::VCard}}}},
        {"the user's own book names a number before the directory",
         berlinOffice(),
         "anna",
         20,
         {annaLdap, {"Anna", "030/12 34 56", Kind::Other, Origin::Eds}},
         {{"Anna", "030/12 34 56", {Origin::Eds, Origin::Ldap}}}},
        {"a switchboard's number under two names of one source: two rows",
         berlinOffice(),
         "1234",
         20,
         {{"Anna", "+49 30 1234-0", Kind::Work, Origin::Ldap},
          {"Bert", "+49 30 1234-0", Kind::Work, Origin::Ldap},
          {"", "030 12340", Kind::Other, Origin::Recent}},
         {{"Anna", "+49 30 1234-0", {Origin::Ldap, Origin::Recent}},
          {"Bert", "+49 30 1234-0", {Origin::Ldap}}}},
        {"one book listing a number twice under one name: one row",
         berlinOffice(),
         "cora",
         20,
         {{"Cora", "030 555", Kind::Work, Origin::VCard},
          {"Cora", "555", Kind::Home, Origin::VCard}},
         {{"Cora", "030 555", {Origin::VCard}}}},
        {"two extensions behind one switchboard: two people",
         berlinOffice(),
         "ora",
         20,
         {{"Cora", "+49 30 1234 ext. 7", Kind::Work, Origin::CardDav},
          {"Dora", "+49 30 1234 ext. 9", Kind::Work, Origin::VCard}},
         {{"Cora", "+49 30 1234 ext. 7", {Origin::CardDav}},
          {"Dora", "+49 30 1234 ext. 9", {Origin::VCard}}}},
        {"in-house: the full number and the extension dialled last",
         berlinOfficeInHouse(),
         "56",
         20,
         {annaLdap, {"", "56", Kind::Other, Origin::Recent}},
         {{"Anna Müller", "+49 30 1234-56", {Origin::Ldap, Origin::Recent}}}},
        {"numbers that only look alike stay apart",
         berlinOffice(),
         "123",
         20,
         {{"", "0123", Kind::Other, Origin::Recent}, {"Ede", "+44 123", Kind::Work, Origin::VCard}},
         {{"", "0123", {Origin::Recent}}, {"Ede", "+44 123", {Origin::VCard}}}},
    };
    for (const auto& c : cases) {
        const Settings settings = c.settings;
        // The key function turns each number into what the line receives; "+49 30 1234-56" and
        // "030 123456" both become "123456" under berlinOffice(), and rows with equal keys merge.
        const std::vector<Entry> got =
            Directory::rank(QString::fromUtf8(c.text), c.entries, c.limit,
                            [&](const QString& n) { return dialledNumberKey(n, settings); });
        ASSERT_EQ(got.size(), c.want.size()) << c.what << ": " << describe(got);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, QString::fromUtf8(c.want[i].name)) << c.what << " #" << i;
            EXPECT_EQ(got[i].number, QString::fromUtf8(c.want[i].number)) << c.what << " #" << i;
            EXPECT_EQ(entryOrigins(got[i]), c.want[i].from) << c.what << ": " << describe(got);
        }
    }

    // Without the rules the digits are compared: the two forms of one
    // number are two rows, as the client cannot know they are one.
    EXPECT_EQ(Directory::rank("anna", {annaLdap, dialledLast}, 20).size(), 2u);
}

// The key itself: what the line receives, an extension kept apart, nothing
// for no number.
TEST(Ranking, NumbersAreComparedAsDialled)
{
    // A bracketed (0) is dropped, 0049 and +49 key alike, and another area code or another
    // extension keeps two numbers apart. "x 5" and "Durchwahl 5" both mean extension 5, and
    // full-width digits count as ASCII digits.
    const Settings berlin = berlinOffice();
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"+49 30 1234-56", "030 123456", true},         {"+49 (0)30 1234-56", "123456", true},
        {"0049 30 123456", "+49 30 123456", true},      {"+49 30 1234-56", "+49 30 1234-57", false},
        {"+49 89 123456", "030 123456", false},         {"030 1234 x 5", "030 1234 x 6", false},
        {"030 1234 x 5", "030 1234 Durchwahl 5", true}, {"１２３", "123", true},
    };
    for (const auto& c : cases) {
        const QString a = dialledNumberKey(QString::fromUtf8(c.a), berlin);
        const QString b = dialledNumberKey(QString::fromUtf8(c.b), berlin);
        // Every number in the table has a key; text with no number, such as "Tel.", gives an empty
        // key, as checked at the end.
        EXPECT_FALSE(a.isEmpty()) << c.a;
        EXPECT_EQ(a == b, c.same) << c.a << " / " << c.b << ": " << a.toStdString() << " / "
                                  << b.toStdString();
    }
    EXPECT_EQ(dialledNumberKey("+49 30 1234-56", berlin), "123456");
    EXPECT_EQ(dialledNumberKey("Tel.", berlin), "");
}

// For typed digits the numbers dialled last come first, even before a
// number that matches them better, and a number dialled twice is listed once.
TEST(Sources, RecentNumbersFirstForDigitsOnceEach)
{
    QTemporaryDir dir;
    // The book's only number is exactly the typed digits, yet the recent number must come first.
    ASSERT_TRUE(
        writeFile(dir.filePath("book.vcf"), "BEGIN:VCARD\nFN:Bert\nTEL:0301234\nEND:VCARD\n"));
    RecentNumbers recent(SettingsFolders{dir.path(), dir.path()}, true);
    QString error;
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // The same number dialled twice must appear once.
    ASSERT_TRUE(recent.add({"+49 30 1234-99", {}, Kind::Other, t0}, &error));
    ASSERT_TRUE(recent.add({"+49 30 1234-99", {}, Kind::Other, t0.addSecs(1)}, &error));
    Directory d;
    // addSource takes ownership of each source, with its origin. addConfiguredSources adds a vCard
    // source for the configured path, resolved against config.folder.
    d.addSource(std::make_unique<RecentSource>(recent), Origin::Recent);
    DirectoryConfig config;
    config.vcardPaths = {"book.vcf"};
    config.folder = dir.path();
    addConfiguredSources(d, config);
    Directory::Update last;
    // search calls back with successive updates; only the last one, marked finished, is kept.
    d.search("0301234", [&](const Directory::Update& u) { last = u; });
    ASSERT_TRUE(waitFor([&] { return last.finished; }));
    ASSERT_EQ(last.entries.size(), 2u);
    EXPECT_EQ(last.entries[0].origin, Origin::Recent);
    EXPECT_EQ(last.entries[0].number, "+49 30 1234-99");
    EXPECT_EQ(last.entries[1].name, "Bert");
}

TEST(Sources, AddressBookReadAgainWhenItChanges)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("books");
    ASSERT_TRUE(writeFile(folder + "/a.vcf", "BEGIN:VCARD\nFN:Anna Alt\nTEL:1\nEND:VCARD\n"));
    ASSERT_TRUE(writeFile(folder + "/notes.txt", "BEGIN:VCARD\nFN:Anna Txt\nTEL:2\nEND:VCARD\n"));
    // A folder given by a path relative to the second argument. Its files ending in .vcf are read,
    // while notes.txt is not, though it holds a card.
    VCardSource source({"books"}, dir.path());
    SearchResult r = searchOnce(source, "anna");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "Anna Alt");

    ASSERT_TRUE(writeFile(folder + "/b.vcf", "BEGIN:VCARD\nFN:Anna Neu\nTEL:3\nEND:VCARD\n"));
    // The change is noticed asynchronously, so the search is repeated until the new file's card
    // shows.
    ASSERT_TRUE(waitFor([&] { return searchOnce(source, "anna").entries.size() == 2; }));
    // b.vcf is rewritten without END. Its card is still found, and the result's error names the
    // file with its problem.
    ASSERT_TRUE(writeFile(folder + "/b.vcf", "BEGIN:VCARD\nFN:Anna Neuer\nTEL:3\n"));
    ASSERT_TRUE(waitFor([&] {
        r = searchOnce(source, "neuer");
        return r.entries.size() == 1;
    }));
    EXPECT_EQ(r.error, "b.vcf: 1 card without END (read as far as it goes)");

    // A cancelled search never answers.
    bool called = false;
    source.search("anna", [&](const SearchResult&) { called = true; });
    // cancel() right after search() drops the queued answer; the two rounds of the event loop
    // below give it every chance to arrive.
    source.cancel();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// CPU time of the calling thread and of the whole process, in ms.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time; 2 s and 500000 ns give 2000.5
    // ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread of the process, workers included.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// As waitFor, but the waiting thread sleeps until an event comes (a timer
// wakes it for the deadline): its CPU time is what the events cost.
template <typename F> bool waitSleeping(F done, int ms)
{
    // The 20 ms timer wakes the otherwise unbounded wait, so the deadline and done() are checked
    // even when nothing else happens.
    QTimer tick;
    tick.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Matching costs the caller's thread (the window's) nothing that grows with
// the books: 1,000 cards with 16,000-byte names, where every typed word is
// found thousands of times inside each, are matched on a worker. Going away
// while a match runs neither waits for it nor gets its answer.
TEST(Sources, AddressBookIsMatchedOffTheCallersThread)
{
    QTemporaryDir dir;
    QByteArray book;
    QByteArray name;
    // 8000 times "xa" makes a 16000-byte name in which "ax" occurs 7999 times.
    for (int i = 0; i < 8000; ++i)
        name += "xa";
    for (int i = 0; i < 1000; ++i)
        book += "BEGIN:VCARD\nFN:" + name + "\nTEL:030 " + QByteArray::number(1000 + i) +
                "\nEND:VCARD\n";
    ASSERT_TRUE(writeFile(dir.filePath("big.vcf"), book));
    auto source = std::make_unique<VCardSource>(QStringList{"big.vcf"}, dir.path());
    // The book is loaded in the background; ready() tells when it is in, and size() then counts
    // its 1000 numbers.
    ASSERT_TRUE(waitFor([&] { return source->ready(); }, 60000));
    ASSERT_EQ(source->size(), 1000);

    const double threadBefore = threadCpuMs();
    const double processBefore = processCpuMs();
    SearchResult result;
    bool called = false;
    source->search("ax", [&](const SearchResult& r) {
        result = r;
        called = true;
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(waitSleeping([&] { return called; }, 60000));
    const double caller = threadCpuMs() - threadBefore;
    const double all = processCpuMs() - processBefore;
    // Every card matches, so the answer stops at kMaxResults and is marked partial.
    EXPECT_EQ(result.entries.size(), size_t(VCardSource::kMaxResults));
    EXPECT_TRUE(result.partial);
    // The caller's thread may use less than a quarter of the process's CPU time for the match; the
    // rest is the worker's.
    EXPECT_LT(caller, all / 4) << "the caller's thread took " << caller << " ms of " << all
                               << " ms for the match";

    // Gone while its match runs: the worker stops at its next entry.
    bool late = false;
    source->search("ax", [&](const SearchResult&) { late = true; });
    // The source is destroyed while its worker runs. Waiting for the global pool makes sure the
    // worker has stopped, and one round of events would deliver any answer still queued.
    source.reset();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(late);
}

// A folder is listed when it changed (a file added), not at every search.
TEST(Sources, AFolderIsListedOnlyWhenItChanges)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("books");
    ASSERT_TRUE(writeFile(folder + "/a.vcf", "BEGIN:VCARD\nFN:Anna Alt\nTEL:1\nEND:VCARD\n"));
    ASSERT_TRUE(writeFile(folder + "/b.vcf", "BEGIN:VCARD\nFN:Bert\nTEL:2\nEND:VCARD\n"));
    VCardSource source({"books"}, dir.path());
    // listings() counts how often the folder was listed: once for the first search, and not again
    // for the five that follow.
    EXPECT_EQ(searchOnce(source, "anna").entries.size(), 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(searchOnce(source, "bert").entries.size(), 1u);
    EXPECT_EQ(source.listings(), 1);

    // Adding c.vcf changes the folder, so one more listing follows, and none for the searches
    // after it.
    ASSERT_TRUE(writeFile(folder + "/c.vcf", "BEGIN:VCARD\nFN:Anna Neu\nTEL:3\nEND:VCARD\n"));
    EXPECT_TRUE(waitFor([&] { return searchOnce(source, "anna").entries.size() == 2; }));
    EXPECT_EQ(source.listings(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(searchOnce(source, "anna").entries.size(), 2u);
    EXPECT_EQ(source.listings(), 2);
}

TEST(Sources, DirectoryCombinesAndCancels)
{
    QTemporaryDir dir;
    // The recent list is kept in the temporary program folder.
    const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
    RecentNumbers recent(folders, true);
    QString error;
    ASSERT_TRUE(
        recent.add({"+49 30 1234-56", {}, Kind::Other, QDateTime::currentDateTimeUtc()}, &error));
    DirectoryConfig config;
    // One readable book and one missing. The missing one is reported in errors, prefixed with its
    // source's name, while the other still answers.
    config.vcardPaths = {fixture("thunderbird.vcf"), fixture("missing.vcf")};
    Directory d;
    d.addSource(std::make_unique<RecentSource>(recent), Origin::Recent);
    addConfiguredSources(d, config);
    // With a vCard source added, the directory searches names.
    EXPECT_TRUE(d.searchesNames());

    auto run = [&](const QString& text) {
        Directory::Update last;
        d.search(text, [&](const Directory::Update& u) { last = u; });
        EXPECT_TRUE(waitFor([&] { return last.finished; }));
        return last;
    };
    Directory::Update u = run("Anna M");
    // Two rows for the book's two numbers under that name.
    ASSERT_EQ(u.entries.size(), 2u);
    EXPECT_EQ(u.entries[0].number, "+49 30 1234-56");
    EXPECT_EQ(u.errors,
              QStringList({"vcard: missing.vcf: cannot be read (No such file or directory)"}));

    // The number dialled last first, with the name its address book gives it.
    u = run("3012");
    ASSERT_GE(u.entries.size(), 1u);
    EXPECT_EQ(u.entries[0].name, "Anna Müller");
    EXPECT_EQ(entryOrigins(u.entries[0]), std::vector<Origin>({Origin::VCard, Origin::Recent}));

    u = run("");
    ASSERT_EQ(u.entries.size(), 1u); // only the recent numbers answer an empty text
    EXPECT_EQ(u.entries[0].origin, Origin::Recent);

    // A second search started before the first is answered cancels the first: its callback never
    // runs, while the second finishes with its own text's match.
    int calls = 0;
    d.search("Anna", [&](const Directory::Update&) { ++calls; });
    d.search("Jörg", [&](const Directory::Update& up) {
        if (up.finished)
            u = up;
    });
    EXPECT_TRUE(waitFor(
        [&] { return u.finished && !u.entries.empty() && u.entries[0].name.startsWith("J"); }));
    EXPECT_EQ(calls, 0);
}

TEST(FindCommand, PrintsMatchesBestFirstAndTellsFailedSources)
{
    QTemporaryDir dir;
    const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
    ASSERT_TRUE(writeFile(dir.filePath("ZelphoDirectory.conf"),
                          "[vCard]\nFiles=" + fixture("thunderbird.vcf").toUtf8() + ";" +
                              fixture("evolution.vcf").toUtf8() + ";gone.vcf\n"));
    ASSERT_TRUE(
        writeFile(dir.filePath("people.vcf"), "BEGIN:VCARD\nFN:Tab\tName\nTEL:1##2\nEND:VCARD\n"));

    // runFind prints to FILE streams. open_memstream gives memory streams whose buffer and size
    // are valid once fclose has flushed them, and their buffers are freed with free.
    auto find = [&](const QString& text, QByteArray* err) {
        char* outText = nullptr;
        size_t outSize = 0;
        char* errText = nullptr;
        size_t errSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* errFile = open_memstream(&errText, &errSize);
        const int status = runFind(text, folders, out, errFile);
        std::fclose(out);
        std::fclose(errFile);
        const QByteArray printed(outText, qsizetype(outSize));
        *err = QByteArray(errText, qsizetype(errSize));
        std::free(outText);
        std::free(errText);
        return std::make_pair(status, printed);
    };
    QByteArray err;
    // Output lines hold name, number, kind and source, separated by tabs.
    auto [status, out] = find("Müller", &err);
    // Found, but a book could not be read: not the status of a complete answer.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "Anna Müller\t+49 30 1234-56\twork\tvcard\n"
                   "Anna Müller\t+49-170-555-0101\tmobile\tvcard\n");
    // Errors go to the error stream, one line each, prefixed with "zelpho: " and the source.
    EXPECT_EQ(err, "zelpho: vcard: gone.vcf: cannot be read (No such file or directory)\n");

    std::tie(status, out) = find("Nobody", &err);
    EXPECT_EQ(status, 3); // not "not found": a book could not be looked in
    EXPECT_EQ(out, "");

    // Fields never break the line format.
    ASSERT_TRUE(writeFile(dir.filePath("ZelphoDirectory.conf"), "[vCard]\nFiles=people.vcf\n"));
    // The tab in the name is printed as a blank so the fields stay apart, while "1##2" is printed
    // as stored.
    std::tie(status, out) = find("name", &err);
    // Status 0 means found with every source read, 1 nothing found with every source read, and 3 a
    // source failed, whether or not anything was found.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Tab Name\t1##2\tother\tvcard\n");
    EXPECT_EQ(err, "");
    std::tie(status, out) = find("Nobody", &err);
    EXPECT_EQ(status, 1); // every source looked
    EXPECT_EQ(out, "");
}

// --find compares numbers as the user's settings dial them: the number
// dialled last and its address-book entry are one line, named, with both
// sources; without settings that make them one, two lines.
TEST(FindCommand, OneNumberFromTwoSourcesIsOneLine)
{
    QTemporaryDir dir;
    const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
    // The directory file in the program folder names book.vcf, resolved against that folder.
    ASSERT_TRUE(writeFile(dir.filePath("ZelphoDirectory.conf"), "[vCard]\nFiles=book.vcf\n"));
    ASSERT_TRUE(writeFile(dir.filePath("book.vcf"),
                          "BEGIN:VCARD\nFN:Anna Müller\nTEL;TYPE=work:+49 30 1234-56\n"
                          "TEL;TYPE=cell:0170 5550101\nEND:VCARD\n"));
    RecentNumbers recent(folders, true);
    QString error;
    ASSERT_TRUE(
        recent.add({"030 123456", {}, Kind::Other, QDateTime::currentDateTimeUtc()}, &error));
    auto find = [&](const QString& text) {
        char* outText = nullptr;
        size_t outSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        // Errors go to this process's stderr, and every call here must succeed with status 0.
        const int status = runFind(text, folders, out, stderr);
        std::fclose(out);
        const QByteArray printed(outText, qsizetype(outSize));
        std::free(outText);
        EXPECT_EQ(status, 0);
        return printed;
    };
    // The defaults dial "+49 30 1234-56" and "030 123456" differently.
    EXPECT_EQ(find("0301"), "\t030 123456\tother\trecent\n"
                            "Anna Müller\t+49 30 1234-56\twork\tvcard\n");

    Settings berlin;
    // InitConfigData fills the defaults before the area code and routing table are set;
    // writeConfigFile stores the settings where runFind reads them.
    InitConfigData(berlin);
    berlin.pub_Ortsvorwahl = "030";
    berlin.pub_LCRtabelle = "+49=0\r030=\r";
    ASSERT_TRUE(writeConfigFile(berlin, dir.path(), {50, 70}, &error)) << error.toStdString();
    // With these rules both spellings key alike, so one line lists both sources, comma-separated,
    // book first.
    EXPECT_EQ(find("0301"), "Anna Müller\t+49 30 1234-56\twork\tvcard,recent\n");
    // By name the recent numbers have nothing (the number has no name there).
    EXPECT_EQ(find("anna"), "Anna Müller\t+49 30 1234-56\twork\tvcard\n"
                            "Anna Müller\t0170 5550101\tmobile\tvcard\n");
}

namespace {

// A source that answers with the same entries, through the event loop.
class FixedSource : public QObject, public Source
{
public:
    explicit FixedSource(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
    void search(const QString&, Done done) override
    {
        // Each search or cancel bumps the generation, and a queued answer runs only while its
        // generation is still the latest, so a later search or a cancel drops it. The timer is
        // bound to this object, so it does not fire after the source is destroyed.
        const quint64 generation = ++m_generation;
        QTimer::singleShot(0, this, [this, generation, done] {
            if (generation == m_generation)
                done(SearchResult{m_entries, {}, false});
        });
    }
    void cancel() override { ++m_generation; }

private:
    std::vector<Entry> m_entries;
    quint64 m_generation = 0;
};

} // namespace

// A number's key is made once per directory and again once the key is set
// again; an answer whose keys take too long (a routing table of many
// thousand rows) is ranked with the keys made so far, and typing on makes
// the others, so the merge comes, a keystroke later.
TEST(Sources, NumberKeysAreKeptAndBoundedPerAnswer)
{
    // Ten named numbers and the same ten in the other spelling, such as "+49 30 1234-3" and "030
    // 12343"; each pair becomes one row only once both of its keys are made.
    std::vector<Entry> book;
    std::vector<Entry> dialled;
    for (int i = 0; i < 10; ++i) {
        book.push_back({QStringLiteral("Anna %1").arg(i), QStringLiteral("+49 30 1234-%1").arg(i),
                        Kind::Work, Origin::VCard});
        dialled.push_back({{}, QStringLiteral("030 1234%1").arg(i), Kind::Other, Origin::Recent});
    }
    Directory d;
    d.addSource(std::make_unique<FixedSource>(book), Origin::VCard);
    d.addSource(std::make_unique<FixedSource>(dialled), Origin::Recent);
    const Settings berlin = berlinOffice();
    // made counts calls of the key function; costMs makes each call burn that much thread CPU time
    // before returning the real key.
    int made = 0;
    double costMs = 0; // CPU time each key takes
    // setNumberKey installs the key function, and installing one again drops the keys kept so far.
    auto useKey = [&] {
        d.setNumberKey([&](const QString& number) {
            ++made;
            const double until = threadCpuMs() + costMs;
            while (threadCpuMs() < until) {
            }
            return dialledNumberKey(number, berlin);
        });
    };
    auto rows = [&] {
        Directory::Update last;
        d.search("anna", [&](const Directory::Update& u) { last = u; });
        EXPECT_TRUE(waitFor([&] { return last.finished; }));
        return last.entries.size();
    };
    useKey();
    EXPECT_EQ(rows(), 10u);
    // Twenty numbers, each keyed once: a second search makes none, and a new key function makes
    // all twenty again.
    EXPECT_EQ(made, 20);
    EXPECT_EQ(rows(), 10u);
    EXPECT_EQ(made, 20); // kept
    useKey();
    EXPECT_EQ(rows(), 10u);
    EXPECT_EQ(made, 40); // made again

    // 6 ms a key: an answer makes about four within its 20 ms.
    costMs = 6;
    useKey();
    // made is reset after installing the slow key, so it counts only the keys the searches below
    // make.
    made = 0;
    const size_t first = rows();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 20);
    EXPECT_GT(first, 10u); // some of one number's two forms not yet seen as one
    size_t now = first;
    // Each further search makes more of the missing keys, until both spellings of every number are
    // one row; at most ten searches are tried.
    for (int keystroke = 0; keystroke < 10 && now > 10; ++keystroke)
        now = rows();
    EXPECT_EQ(now, 10u);
    // In the end each of the twenty numbers was keyed exactly once.
    EXPECT_EQ(made, 20);
}
