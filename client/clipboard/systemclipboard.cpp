#include "client/clipboard/systemclipboard.h"

#ifdef ZELPHO_X11_SELECTIONS
#include "client/clipboard/x11selections.h"
#endif

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace zelpho {

#ifdef ZELPHO_X11_SELECTIONS
namespace {

// The toolkit keeps what this process put on a selection and answers from
// memory while it owns it.
std::optional<SelectionContent> ownContent(QClipboard* clipboard, X11Selections::Which which)
{
    const bool owned =
        which == X11Selections::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
    if (!owned)
        return std::nullopt;
    const QClipboard::Mode mode =
        which == X11Selections::Clipboard ? QClipboard::Clipboard : QClipboard::Selection;
    const QMimeData* data = clipboard->mimeData(mode);
    if (!data || !data->hasText())
        return SelectionContent{SelectionContent::State::NoText, {}};
    return SelectionContent{SelectionContent::State::Text, data->text()};
}

} // namespace
#else
class X11Selections
{
};
#endif

SystemClipboard::SystemClipboard(QObject* parent)
    : Clipboard(parent), m_clipboard(QGuiApplication::clipboard())
{
    QTimer::singleShot(0, this, [this] { selections(); });
}

X11Selections* SystemClipboard::selections() const
{
    if (m_opened)
        return m_x11.get();
    m_opened = true;
    auto* self = const_cast<SystemClipboard*>(this);
#ifdef ZELPHO_X11_SELECTIONS
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QClipboard* clipboard = m_clipboard;
        m_x11 = X11Selections::open(kReadBound, [clipboard](X11Selections::Which which) {
            return ownContent(clipboard, which);
        });
    }
    if (m_x11) {
        connect(m_x11.get(), &X11Selections::changed, self, [self](int which) {
            if (which == X11Selections::Clipboard)
                emit self->changed();
        });
        return m_x11.get();
    }
#endif
    connect(m_clipboard, &QClipboard::dataChanged, self, &Clipboard::changed);
    return nullptr;
}

SystemClipboard::~SystemClipboard() = default;

bool SystemClipboard::hasText() const
{
#ifdef ZELPHO_X11_SELECTIONS
    if (X11Selections* x11 = selections())
        return x11->content(X11Selections::Clipboard).state == SelectionContent::State::Text;
#endif
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

QString SystemClipboard::text() const
{
#ifdef ZELPHO_X11_SELECTIONS
    if (X11Selections* x11 = selections())
        return x11->content(X11Selections::Clipboard).text;
#endif
    return m_clipboard->text(QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString& text)
{
#ifdef ZELPHO_X11_SELECTIONS
    if (X11Selections* x11 = selections()) {
        x11->setOwnText(X11Selections::Clipboard, text);
        return;
    }
#endif
    m_clipboard->setText(text, QClipboard::Clipboard);
}

CopyOrigin SystemClipboard::origin() const
{
#ifdef ZELPHO_X11_SELECTIONS
    if (X11Selections* x11 = selections()) {
        // A copy whose owner may still answer is not settled yet: it has no
        // count until then.
        if (!x11->reportsChanges() || x11->answerPending(X11Selections::Clipboard))
            return {};
        return {x11->copies(X11Selections::Clipboard),
                x11->programCopies(X11Selections::Clipboard)};
    }
#endif
    // The toolkit reports changes of other programs late or not at all on
    // some systems: a count of its reports would miss copies.
    return {};
}

SelectedText SystemClipboard::selectedText() const
{
#ifdef ZELPHO_X11_SELECTIONS
    if (X11Selections* x11 = selections()) {
        // Only where nothing is selected does the clipboard stand in: a
        // selection that cannot be read is not replaced by another number.
        using State = SelectionContent::State;
        const SelectionContent selection = x11->content(X11Selections::Primary);
        if (selection.state == State::NoAnswer)
            return {{}, true};
        if (selection.state == State::TooLong)
            return {{}, false, true};
        if (selection.state == State::Text && !selection.text.trimmed().isEmpty())
            return {selection.text, false};
        const SelectionContent clipboard = x11->content(X11Selections::Clipboard);
        return {clipboard.text, clipboard.state == State::NoAnswer,
                clipboard.state == State::TooLong};
    }
#endif
    if (m_clipboard->supportsSelection()) {
        const QString selection = m_clipboard->text(QClipboard::Selection);
        if (!selection.trimmed().isEmpty())
            return {selection, false};
    }
    return {m_clipboard->text(QClipboard::Clipboard), false};
}

} // namespace zelpho
