// Any settings values in the command lines: every line is one line, ending
// in CR LF, and starts with its command word; it has exactly the fields of its
// form (no value brought a "##" of its own or made one with its neighbours)
// and no control character.
#include "client/call/commandlines.h"
#include "client/dialling/linefields.h"
#include "fuzzinput.h"

using namespace zelpho;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzFields in(data, size);
    Settings s;
    s.pub_User = in.text(0);
    s.pub_password = in.text(1);
    s.pub_OrbelLine = in.text(2);
    s.pub_AnonymLogin = in.text(3);
    s.pub_OSXuser = in.text(4);
    const QString login = in.text(5);
    const QString number = in.text(6);

    const struct
    {
        Command command;
        const char* word;
        qsizetype fields;
    } commands[] = {{Command::MakeCall, "linemakecall##", 5},
                    {Command::Answer, "lineanswer##", 4},
                    {Command::Drop, "linedrop##", 4}};
    for (const auto& c : commands) {
        const QList<QByteArray> lines = commandLines(c.command, s, login, number);
        FUZZ_CHECK(lines.size() <= 2);
        for (const QByteArray& line : lines) {
            FUZZ_CHECK(line.endsWith("\r\n"));
            FUZZ_CHECK(line.count('\r') == 1 && line.count('\n') == 1);
            FUZZ_CHECK(line.startsWith(c.word));
            const QString body = QString::fromUtf8(line.chopped(2));
            FUZZ_CHECK(withoutControlCharacters(body) == body);
            FUZZ_CHECK(body.split(QStringLiteral("##")).size() == c.fields);
        }
    }
    return 0;
}
