#include "linebook.h"

namespace orbelsim {

QString stateName(LineState state)
{
    switch (state) {
    case LineState::Idle:
        return QStringLiteral("idle");
    case LineState::Dialling:
        return QStringLiteral("dialling");
    case LineState::Ringing:
        return QStringLiteral("ringing");
    case LineState::Talking:
        return QStringLiteral("talking");
    }
    return QString();
}

QString describe(const Transition& t)
{
    if (t.from == t.to)
        return QStringLiteral("%1: %2 (unchanged)").arg(escaped(t.line), stateName(t.to));
    return QStringLiteral("%1: %2 -> %3").arg(escaped(t.line), stateName(t.from), stateName(t.to));
}

LineState LineBook::state(const QString& line) const
{
    return m_lines.value(line).state;
}

QString LineBook::lineOf(const Command& command)
{
    if (!command.line.isEmpty()) {
        if (!command.user.isEmpty())
            m_lineOfUser.insert(command.user, command.line);
        return command.line;
    }
    if (command.user.isEmpty())
        return QString();
    return m_lineOfUser.value(command.user, command.user);
}

Transition LineBook::move(const QString& line, LineState to)
{
    Line& l = m_lines[line];
    Transition t{line, l.state, to};
    l.state = to;
    l.ticket = 0;
    return t;
}

void LineBook::release(const QString& line, QList<Transition>& transitions)
{
    const QString peer = m_lines[line].peer;
    m_lines[line].peer.clear();
    if (peer.isEmpty() || !m_lines.contains(peer))
        return;
    m_lines[peer].peer.clear();
    transitions.append(move(peer, LineState::Idle));
}

LineBook::Outcome LineBook::apply(const Command& command)
{
    Outcome outcome;
    outcome.line = lineOf(command);
    if (outcome.line.isEmpty())
        return outcome;
    const QString& key = outcome.line;
    QList<Transition>& out = outcome.transitions;
    switch (command.verb) {
    case Verb::MakeCall: {
        release(key, out);
        out.prepend(move(key, LineState::Dialling));
        const QString& callee = command.number;
        const auto target = m_lines.find(callee);
        if (callee != key && target != m_lines.end() && target->state == LineState::Idle) {
            out.append(move(callee, LineState::Ringing));
            m_lines[callee].peer = key;
            m_lines[key].peer = callee;
        } else {
            outcome.ticket = ++m_lastTicket;
            m_lines[key].ticket = outcome.ticket;
        }
        break;
    }
    case Verb::Answer: {
        const Line l = m_lines.value(key);
        out.append(move(key, LineState::Talking));
        m_lines[key].peer = l.peer;
        if (l.state == LineState::Ringing && !l.peer.isEmpty() &&
            state(l.peer) == LineState::Dialling && m_lines.value(l.peer).peer == key)
            out.append(move(l.peer, LineState::Talking));
        break;
    }
    case Verb::Drop:
        out.append(move(key, LineState::Idle));
        release(key, out);
        break;
    }
    return outcome;
}

QList<Transition> LineBook::farEndAnswered(const QString& line, quint64 ticket)
{
    const auto l = m_lines.constFind(line);
    if (ticket == 0 || l == m_lines.cend() || l->ticket != ticket || l->state != LineState::Dialling)
        return {};
    return {move(line, LineState::Talking)};
}

} // namespace orbelsim
