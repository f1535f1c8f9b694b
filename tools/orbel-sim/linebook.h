#pragma once

#include "command.h"

#include <QHash>
#include <QList>
#include <QString>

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
class LineBook
{
public:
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

private:
    struct Line
    {
        LineState state = LineState::Idle;
        QString peer;
        quint64 ticket = 0;
    };

    QString lineOf(const Command& command);
    Transition move(const QString& line, LineState to);
    void release(const QString& line, QList<Transition>& transitions);

    QHash<QString, Line> m_lines;
    QHash<QString, QString> m_lineOfUser;
    quint64 m_lastTicket = 0;
};

} // namespace orbelsim
