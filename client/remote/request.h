#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// What one program asks of the running client over the local channel, and
// what the client answers. One request per connection:
//
//   request: "zelpho1 <verb>[ <percent-encoded UTF-8 text>][ name=<percent-encoded
//             UTF-8 name>][ until=<ms>]" LF
//   taken:   "zelpho1 taken" LF        (only to a request with a deadline)
//   reply:   "<exit status digit> <message without CR or LF>" LF
//
// The deadline is a point on the system's monotonic clock (milliseconds),
// which every process of the machine shares. The client sends "taken" when it
// is about to act, then looks at the clock: past the deadline it does nothing.
// So a requester that saw no "taken" by its deadline knows that nothing was
// sent and never will be.
//
// Both are bounded, so a peer can never make the other side hold more than a
// line's limit.
namespace zelpho::remote {

struct Request
{
    enum class Kind { Show, Dial, DialClipboard, DialSelection, Answer, HangUp };
    Kind kind = Kind::Show;
    // Dial: the text for the number field. Show: text for the number field
    // that is put there without dialling (empty: the window only comes to
    // the front, as a plain "show" always did).
    QString text;
    qint64 deadline{}; // the requester's deadline (monotonic ms); 0: none
    // Dial: the name the number was chosen by (a result of the desktop's
    // search), for the notice and the recent numbers; empty when the text is
    // all there is. A client before the name refuses a request with one
    // (status 2, nothing sent): it is sent again without.
    QString name{};

    bool operator==(const Request&) const = default;
};

// The exit status of a requesting process, and the client's reply.
enum class Status : int {
    Sent = 0,    // the command line(s) left for a server
    NotSent = 1, // no connection, nothing to dial, the button not usable now
    Refused = 2, // usage error or a refused link
};

struct Reply
{
    Status status = Status::NotSent;
    QString message; // one line: why, or what the status line says

    bool operator==(const Reply&) const = default;
};

// The reply to a request that repeats the press before it (a shortcut key
// held down, the desktop running the command on every auto-repeat): nothing
// was sent, and the requester says nothing about it, so a held key does not
// fill the desktop's log.
Reply repeatedPressReply();
bool isRepeatedPress(const Reply& reply);

inline constexpr qsizetype kMaxRequestLine = 16 * 1024; // LF included
inline constexpr qsizetype kMaxReplyLine = 4 * 1024;    // LF included
// The longest text a --dial request (or a show with text) carries (UTF-8
// bytes before encoding): percent-encoded it stays within the request limit.
inline constexpr qsizetype kMaxDialText = 4000;
// The longest name a dial carries (UTF-8 bytes); a longer one goes without.
inline constexpr qsizetype kMaxDialName = 400;
// What the client sends, without its LF, before it acts on a request that
// carries a deadline.
inline constexpr QByteArrayView kTakenLine = "zelpho1 taken";

// Null when the text is longer than kMaxDialText. A show without text is
// "zelpho1 show" as ever, so a client of an earlier version still takes it.
QByteArray encodeRequest(const Request& request);
QByteArray encodeReply(const Reply& reply);

// Reads one line from a peer in pieces of any size, holding at most `limit`
// bytes. After Done or Bad it takes nothing more.
class LineReader
{
public:
    enum class State { NeedMore, Done, Bad };
    explicit LineReader(qsizetype limit) : m_limit(limit) {}

    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    // The line without its LF (Done).
    const QByteArray& line() const { return m_buffer; }

private:
    qsizetype m_limit;
    QByteArray m_buffer;
    State m_state = State::NeedMore;
};

// Parses a request line (without LF). False, with the reason, for anything
// that is not exactly one well-formed request.
bool parseRequest(QByteArrayView line, Request* request, QString* error);
bool parseReply(QByteArrayView line, Reply* reply);

} // namespace zelpho::remote
