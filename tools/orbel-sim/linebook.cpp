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

namespace {
// How far from the oldest end an idle line is looked for before the oldest
// line goes whatever its state: keeps each new line's cost bounded.
constexpr int kIdleSearch = 64;
} // namespace

LineBook::LineBook(qsizetype maxLines) : m_maxLines(qMax<qsizetype>(2, maxLines)) {}

LineState LineBook::state(const QString& line) const
{
    const auto l = m_lines.constFind(line);
    return l == m_lines.cend() ? LineState::Idle : l->state;
}

LineBook::Line& LineBook::touch(const QString& line)
{
    auto l = m_lines.find(line);
    if (l != m_lines.end()) {
        m_lineUse.splice(m_lineUse.end(), m_lineUse, l->use);
        return *l;
    }
    if (m_lines.size() >= m_maxLines)
        forgetOldestLine();
    Line entry;
    entry.use = m_lineUse.insert(m_lineUse.end(), line);
    return *m_lines.insert(line, entry);
}

void LineBook::forgetOldestLine()
{
    auto victim = m_lineUse.begin();
    int looked = 0;
    for (auto it = m_lineUse.begin(); it != m_lineUse.end() && looked < kIdleSearch;
         ++it, ++looked) {
        if (m_lines.value(*it).state == LineState::Idle) {
            victim = it;
            break;
        }
    }
    const QString key = *victim;
    const QString peer = m_lines.value(key).peer;
    if (!peer.isEmpty() && m_lines.contains(peer) && m_lines[peer].peer == key)
        m_lines[peer].peer.clear();
    m_lineUse.erase(victim);
    m_lines.remove(key);
}

void LineBook::rememberUserLine(const QString& user, const QString& line)
{
    auto u = m_lineOfUser.find(user);
    if (u != m_lineOfUser.end()) {
        u->line = line;
        m_userUse.splice(m_userUse.end(), m_userUse, u->use);
        return;
    }
    if (m_lineOfUser.size() >= m_maxLines) {
        m_lineOfUser.remove(m_userUse.front());
        m_userUse.pop_front();
    }
    m_lineOfUser.insert(user, UserLine{line, m_userUse.insert(m_userUse.end(), user)});
}

QString LineBook::lineOf(const Command& command)
{
    if (!command.line.isEmpty()) {
        if (!command.user.isEmpty())
            rememberUserLine(command.user, command.line);
        return command.line;
    }
    if (command.user.isEmpty())
        return QString();
    const auto u = m_lineOfUser.constFind(command.user);
    return u == m_lineOfUser.cend() ? command.user : u->line;
}

Transition LineBook::move(const QString& line, LineState to)
{
    Line& l = touch(line);
    Transition t{line, l.state, to};
    l.state = to;
    l.ticket = 0;
    return t;
}

void LineBook::release(const QString& line, QList<Transition>& transitions)
{
    const QString peer = touch(line).peer;
    touch(line).peer.clear();
    if (peer.isEmpty() || !m_lines.contains(peer))
        return;
    touch(peer).peer.clear();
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
        if (callee != key && m_lines.contains(callee) && state(callee) == LineState::Idle) {
            out.append(move(callee, LineState::Ringing));
            touch(callee).peer = key;
            touch(key).peer = callee;
        } else {
            outcome.ticket = ++m_lastTicket;
            touch(key).ticket = outcome.ticket;
        }
        break;
    }
    case Verb::Answer: {
        const auto known = m_lines.constFind(key);
        const LineState was = known == m_lines.cend() ? LineState::Idle : known->state;
        const QString peer = known == m_lines.cend() ? QString() : known->peer;
        out.append(move(key, LineState::Talking));
        touch(key).peer = peer;
        if (was == LineState::Ringing && !peer.isEmpty() && m_lines.contains(peer) &&
            state(peer) == LineState::Dialling && m_lines.value(peer).peer == key)
            out.append(move(peer, LineState::Talking));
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
    if (ticket == 0 || l == m_lines.cend() || l->ticket != ticket ||
        l->state != LineState::Dialling)
        return {};
    return {move(line, LineState::Talking)};
}

} // namespace orbelsim
