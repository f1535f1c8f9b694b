#include "client/desktop/notice.h"

namespace zelpho {

bool wantsNotice(ActionOrigin origin, bool windowActive, bool notificationsOn)
{
    return notificationsOn && !windowActive && origin != ActionOrigin::Window;
}

QString noticeLine(const QString& text, qsizetype longest)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category cat = c.category();
        out.append(cat == QChar::Other_Control || cat == QChar::Other_Format ? QChar(u' ') : c);
    }
    out = out.simplified();
    if (out.size() > longest && longest > 1) {
        qsizetype cut = longest - 1;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.first(cut).trimmed() + QChar(0x2026);
    }
    return out;
}

QString hangUpActionName(bool english)
{
    return english ? QStringLiteral("Hang up") : QStringLiteral("Auflegen");
}

Notice noticeFor(const ActionOutcome& outcome, bool english)
{
    Notice notice;
    const QString status = noticeLine(outcome.status, 200);
    if (!outcome.sent) {
        switch (outcome.action) {
        case Action::Dial:
        case Action::DialClipboard:
            notice.summary =
                english ? QStringLiteral("Not dialled") : QStringLiteral("Nicht gewählt");
            break;
        case Action::Answer:
            notice.summary =
                english ? QStringLiteral("Not answered") : QStringLiteral("Nicht abgehoben");
            break;
        case Action::HangUp:
            notice.summary =
                english ? QStringLiteral("Not hung up") : QStringLiteral("Nicht aufgelegt");
            break;
        }
        notice.body = status.isEmpty() ? (english ? QStringLiteral("Nothing was sent.")
                                                  : QStringLiteral("Es wurde nichts gesendet."))
                                       : status;
        return notice;
    }
    switch (outcome.action) {
    case Action::Dial:
    case Action::DialClipboard: {
        QString what = noticeLine(outcome.number);
        const QString name = noticeLine(outcome.name);
        if (!name.isEmpty())
            what += QStringLiteral(" (%1)").arg(name);
        notice.summary = (english ? QStringLiteral("Dialling %1") : QStringLiteral("Wähle %1"))
                             .arg(what)
                             .trimmed();
        notice.offersHangUp = true;
        break;
    }
    case Action::Answer:
        notice.summary = english ? QStringLiteral("Answering") : QStringLiteral("Hebe ab");
        break;
    case Action::HangUp:
        notice.summary = english ? QStringLiteral("Hanging up") : QStringLiteral("Lege auf");
        break;
    }
    if (status != noticeLine(outcome.serverAddress, 200))
        notice.body = status;
    return notice;
}

} // namespace zelpho
