#pragma once

#include "command.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>

namespace orbelsim {

enum class LineState { Idle, Dialling, Ringing, Talking };

QString stateName(LineState state);

struct Transition
{
    QString line;
    LineState from = LineState::Idle;
    LineState to = LineState::Idle;
};

// "201: idle -> dialling", or "201: talking (unchanged)".
QString describe(const Transition& transition);

// The state of every telephone line the server has heard of. The rules:
// - make call: the line dials. When the number names another idle line that
//   the server knows, that line rings and the caller dials until it answers;
//   any other number is answered by the far end after a delay, which the caller
//   measures (it gets a ticket to hand to farEndAnswered).
// - answer: the line talks; a caller waiting on it talks as well.
// - drop: the line goes idle; so does the line it was connected with.
// A command names its line by the line field. When that is empty, by the line
// last seen with the same user, else by the user name itself.
// The book holds at most `maxLines` lines and as many users: past that, the
// line used longest ago goes, an idle one first, so a client that sends
// endless new names cannot make the server grow.
class LineBook
{
public:
    explicit LineBook(qsizetype maxLines = 1000);

    struct Outcome
    {
        QString line; // empty: the command named no line and no user
        QList<Transition> transitions;
        quint64 ticket = 0; // non-zero: call farEndAnswered(line, ticket) after the delay
    };

    Outcome apply(const Command& command);
    // The far end of an outside call answers; nothing happens when the line has
    // moved on since (dropped, or dialled again).
    QList<Transition> farEndAnswered(const QString& line, quint64 ticket);

    LineState state(const QString& line) const;
    qsizetype lineCount() const { return m_lines.size(); }
    qsizetype userCount() const { return m_lineOfUser.size(); }

private:
    struct Line
    {
        LineState state = LineState::Idle;
        QString peer;
        quint64 ticket = 0;
        std::list<QString>::iterator use; // its place in m_lineUse
    };
    struct UserLine
    {
        QString line;
        std::list<QString>::iterator use; // its place in m_userUse
    };

    QString lineOf(const Command& command);
    // The line's entry, made when new (which may make an old one go), and
    // marked as the one used last.
    Line& touch(const QString& line);
    void forgetOldestLine();
    void rememberUserLine(const QString& user, const QString& line);
    Transition move(const QString& line, LineState to);
    void release(const QString& line, QList<Transition>& transitions);

    qsizetype m_maxLines;
    QHash<QString, Line> m_lines;
    std::list<QString> m_lineUse; // used longest ago first
    QHash<QString, UserLine> m_lineOfUser;
    std::list<QString> m_userUse;
    quint64 m_lastTicket = 0;
};

} // namespace orbelsim
