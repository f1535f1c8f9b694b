// Window1's list of matches: typing a name (or part of a number) in the
// number field lists what the directory finds under it; Down and Up choose,
// Return puts the number in the field, and Return again dials it as a typed
// number is dialled.
#include "client/dialling/linefields.h"
#include "client/directory/findcommand.h"
#include "client/directory/finder.h"
#include "client/directory/match.h"
#include "client/ui/window1.h"

#include <QAction>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace zelpho {
namespace {

// The pause after the last key before the sources are asked.
constexpr int kSearchDelayMs = 150;
// Fewer characters than this ask no source (the recent numbers come with Down).
constexpr int kMinCharacters = 2;
constexpr int kVisibleRows = 8;

QString matchText(const directory::Entry& e)
{
    const QString number = directory::findField(e.number);
    const QString kind = QStringLiteral(" (%1)").arg(directory::kindName(e.kind));
    if (e.name.isEmpty())
        return number + kind;
    return directory::findField(e.name) + QStringLiteral(" — ") + number + kind;
}

// A source as the list names it, in the window's language.
QString sourceWord(directory::Origin from, bool english)
{
    switch (from) {
    case directory::Origin::Ldap:
        return english ? QStringLiteral("Directory") : QStringLiteral("Verzeichnis");
    case directory::Origin::VCard:
        return english ? QStringLiteral("Address book") : QStringLiteral("Adressbuch");
    case directory::Origin::CardDav:
        return QStringLiteral("CardDAV");
    case directory::Origin::Eds:
        return QStringLiteral("GNOME");
    case directory::Origin::Recent:
        break;
    }
    return english ? QStringLiteral("Recent") : QStringLiteral("Zuletzt");
}

// Every source of a row, the one that named it first: "Verzeichnis, Zuletzt".
QString sourceWords(const directory::Entry& e, bool english)
{
    QStringList words;
    for (directory::Origin o : directory::entryOrigins(e))
        words << sourceWord(o, english);
    return words.join(QStringLiteral(", "));
}

// The row's sources as a second item text, drawn at its right end.
constexpr int kSourcesRole = Qt::UserRole + 1;
constexpr int kSourcesGap = 24;

// Draws a row as the list would and its sources at the right end, dimmer;
// the row is as much wider. The item's text stays the match alone (what
// the list is searched and compared by); screen readers hear the sources
// with it through the item's accessible text.
class SourcesDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString sources = index.data(kSourcesRole).toString();
        if (sources.isEmpty())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        const QRect text = option.rect.adjusted(0, 0, -4, 0);
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, sources);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString sources = index.data(kSourcesRole).toString();
        if (!sources.isEmpty())
            size.rwidth() += kSourcesGap + option.fontMetrics.horizontalAdvance(sources);
        return size;
    }
};

// Sets a row's texts: the match, its sources beside it and in its tooltip,
// and both as what a screen reader says.
void setMatchItem(QListWidgetItem* item, const directory::Entry& e, bool english)
{
    const QString text = matchText(e);
    const QString sources = sourceWords(e, english);
    item->setText(text);
    item->setData(kSourcesRole, sources);
    const QString named =
        (english ? QStringLiteral("Source: %1") : QStringLiteral("Quelle: %1")).arg(sources);
    item->setToolTip(named);
    item->setData(Qt::AccessibleTextRole, text + QStringLiteral(", ") + named);
}

void addMatch(QListWidget* list, const directory::Entry& e, bool english)
{
    auto* item = new QListWidgetItem;
    setMatchItem(item, e, english);
    list->addItem(item);
}

// Numbers compared as they are dialled with the settings of the moment (the
// window outlives its directory).
directory::Directory::NumberKey dialledWith(const Settings& settings)
{
    return [&settings](const QString& number) {
        return directory::dialledNumberKey(number, settings);
    };
}

} // namespace

void Window1::openDirectory()
{
    // The sources go before the recent numbers they may hold on to.
    m_directory.reset();
    m_picked.reset();
    hideMatches();
    const directory::DirectoryConfig config = directory::readDirectoryConfig(m_folders);
    // Said once per start: the file is read again after the configuration
    // dialog, and saving it there makes it private.
    if (config.passwordReadableByOthers && !m_passwordWarned) {
        m_passwordWarned = true;
        showMessage(directory::passwordReadableWarning(
            QDir(config.folder).filePath(directory::kDirectoryFileName), m_settings.isEnglish()));
    }
    m_recent = std::make_unique<directory::RecentNumbers>(m_folders, config.keepRecent);
    m_recent->load();
    m_directory = std::make_unique<directory::Directory>();
    // One number from two sources is one row: compared as it is dialled.
    m_directory->setNumberKey(dialledWith(m_settings));
    m_directory->addSource(std::make_unique<directory::RecentSource>(*m_recent),
                           directory::Origin::Recent);
    directory::addConfiguredSources(*m_directory, config,
                                    directory::SourceContext{{}, m_settings.isGerman()});
    m_sourceErrors.clear();

    if (!m_searchDelay) {
        m_searchDelay = new QTimer(this);
        m_searchDelay->setObjectName(QStringLiteral("SearchDelay"));
        m_searchDelay->setSingleShot(true);
        m_searchDelay->setInterval(kSearchDelayMs);
        connect(m_searchDelay, &QTimer::timeout, this, &Window1::searchDirectory);
        connect(Number, &QLineEdit::textEdited, this, &Window1::numberEdited);
    }
    updateClearRecentAction();
}

// The list is made with the first key typed into the field: a start that
// shows no list loads none of the item views' code (the largest part of
// the widgets' code the window would otherwise touch at start).
void Window1::makeMatchList()
{
    if (!m_matches) {
        m_matches = new QListWidget(this);
        m_matches->setObjectName(QStringLiteral("Matches"));
        // A window of its own that never takes the focus: the keys stay in
        // the number field, which moves the choice.
        m_matches->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint |
                                  Qt::WindowDoesNotAcceptFocus);
        m_matches->setAttribute(Qt::WA_ShowWithoutActivating);
        m_matches->setFocusPolicy(Qt::NoFocus);
        m_matches->setSelectionMode(QAbstractItemView::SingleSelection);
        m_matches->setUniformItemSizes(true);
        m_matches->setAccessibleName(m_settings.isEnglish() ? QStringLiteral("Matches")
                                                            : QStringLiteral("Treffer"));
        // Its title too, for whatever lists the windows on screen.
        m_matches->setWindowTitle(m_matches->accessibleName());
        connect(m_matches, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { pickMatch(m_matches->row(item)); });
        m_matches->setItemDelegate(new SourcesDelegate(m_matches));
        // The focus stays in the number field: a screen reader hears the
        // chosen match, with its sources, as the field's description.
        connect(m_matches, &QListWidget::currentItemChanged, Number, [this](QListWidgetItem* item) {
            Number->setAccessibleDescription(item ? item->data(Qt::AccessibleTextRole).toString()
                                                  : QString());
        });
    }
}

bool Window1::letterKeysNeedControl() const
{
    return m_directory && m_directory->searchesNames();
}

void Window1::numberEdited(const QString& text)
{
    makeMatchList();
    // A key in the field lets the list follow the text again.
    m_listHeld = false;
    if (m_picked && text != m_picked->number)
        m_picked.reset();
    // Typing on cancels the search that was running.
    if (m_directory)
        m_directory->cancel();
    if (text.trimmed().size() < kMinCharacters) {
        m_searchDelay->stop();
        hideMatches();
        return;
    }
    m_searchDelay->start();
}

void Window1::searchDirectory()
{
    if (!m_directory)
        return;
    m_directory->search(
        Number->text(), [this](const directory::Directory::Update& u) { showMatches(u); },
        directory::kMaxFound);
}

void Window1::showMatches(const directory::Directory::Update& update)
{
    makeMatchList();
    if (update.finished && !update.errors.isEmpty()) {
        const QString errors = update.errors.join(QStringLiteral("; "));
        if (errors != m_sourceErrors)
            setStatusText(errors);
        m_sourceErrors = errors;
    }
    if (m_listHeld) {
        // The user chose in the list: it holds still until the next key in
        // the field, so the highlighted row is the one Return takes. What
        // comes later goes below, never moves a row that is there. Each
        // answer brings at most a search's limit, and only keys in the field
        // start a search, so the list stays short.
        // A number shown already keeps its row; a source that answered
        // later may name it or add itself to its sources.
        for (const directory::Entry& e : update.entries) {
            const auto there =
                std::find_if(m_shown.begin(), m_shown.end(), [&](const directory::Entry& s) {
                    return m_directory->numberIdentity(s.number) ==
                               m_directory->numberIdentity(e.number) &&
                           (s.name == e.name || s.name.isEmpty() || e.name.isEmpty() ||
                            s.origin != e.origin);
                });
            if (there == m_shown.end()) {
                m_shown.push_back(e);
                addMatch(m_matches, e, m_settings.isEnglish());
                continue;
            }
            const int row = int(there - m_shown.begin());
            // Each answer ranks all that came so far: its row is the fullest.
            if (*there == e)
                continue;
            *there = e;
            setMatchItem(m_matches->item(row), e, m_settings.isEnglish());
            if (row == m_matches->currentRow())
                Number->setAccessibleDescription(
                    m_matches->item(row)->data(Qt::AccessibleTextRole).toString());
        }
    } else {
        m_shown = update.entries;
        m_matches->clear();
        if (m_shown.empty() || !isVisible() || isMinimized()) {
            m_matches->hide();
            return;
        }
        for (const directory::Entry& e : m_shown)
            addMatch(m_matches, e, m_settings.isEnglish());
    }

    const int rowHeight = std::max(m_matches->sizeHintForRow(0), 1);
    const int rows = std::min(m_matches->count(), kVisibleRows);
    const int width = std::max(Number->width(), m_matches->sizeHintForColumn(0) + 24);
    const QPoint at = Number->mapToGlobal(QPoint(0, Number->height()));
    m_matches->setGeometry(at.x(), at.y(), width, rows * rowHeight + 2 * m_matches->frameWidth());
    m_matches->show();
    m_matches->raise();
}

bool Window1::matchesKey(const QKeyEvent* key)
{
    if (!m_searchDelay)
        return false;
    const bool shown = m_matches && m_matches->isVisible();
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (!shown) {
            // Down in a field of fewer than two characters: the recent numbers.
            if (key->key() == Qt::Key_Down && Number->text().trimmed().size() < kMinCharacters &&
                m_recent && !m_recent->calls().empty()) {
                m_searchDelay->stop();
                searchDirectory();
                return true;
            }
            return false;
        }
        const int count = m_matches->count();
        const int row = m_matches->currentRow();
        const int next =
            key->key() == Qt::Key_Down ? std::min(row + 1, count - 1) : std::max(row - 1, 0);
        m_matches->setCurrentRow(next);
        m_listHeld = true;
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shown && m_matches->currentRow() >= 0) {
            pickMatch(m_matches->currentRow());
            return true;
        }
        // Return with nothing chosen dials what is typed.
        m_searchDelay->stop();
        if (m_directory)
            m_directory->cancel();
        hideMatches();
        return false;
    case Qt::Key_Escape:
        if (shown) {
            hideMatches();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void Window1::pickMatch(int row)
{
    if (row < 0 || size_t(row) >= m_shown.size())
        return;
    const directory::Entry entry = m_shown[size_t(row)];
    hideMatches();
    if (m_directory)
        m_directory->cancel();
    m_searchDelay->stop();
    // What the line must never carry is refused here, before the field
    // (which would drop control characters silently) takes it.
    if (directory::unsafeNumber(entry.number)) {
        QString refusal = numberRefusal(entry.number, m_settings.isGerman());
        if (refusal.isEmpty())
            refusal =
                m_settings.isGerman()
                    ? QStringLiteral("Die Nummer enthält Steuerzeichen und wird nicht gewählt")
                    : QStringLiteral("The number contains control characters and is not "
                                     "dialled");
        setStatusText(refusal);
        return;
    }
    Number->setText(entry.number);
    m_picked = entry;
}

void Window1::moveEvent(QMoveEvent* event)
{
    hideMatches();
    QMainWindow::moveEvent(event);
}

void Window1::hideMatches()
{
    m_listHeld = false;
    if (m_matches)
        m_matches->hide();
    Number->setAccessibleDescription(QString());
}

void Window1::recordDialled(const QString& field)
{
    if (!m_recent)
        return;
    directory::RecentCall call{field, {}, directory::Kind::Other, QDateTime::currentDateTimeUtc()};
    if (m_picked && m_picked->number == field) {
        call.name = m_picked->name;
        call.kind = m_picked->kind;
    } else {
        // Dialled again from the list: the name it had.
        for (const directory::RecentCall& c : m_recent->calls())
            if (c.number == field.trimmed()) {
                call.name = c.name;
                call.kind = c.kind;
                break;
            }
    }
    m_picked.reset();
    // A dial may have brought the settings database's routing table into
    // the settings: numbers are compared by it from now on.
    if (m_directory)
        m_directory->setNumberKey(dialledWith(m_settings));
    // Saved once the dial's requester has its answer: the file is written
    // through to the disk, which may take a few milliseconds that the reply
    // to `zelpho --dial` need not wait for. Queued, so the next dial still
    // finds this one in the list.
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            if (!m_recent)
                return;
            QString error;
            if (!m_recent->add(call, &error))
                setInfoText(error); // the call went; only the list could not be kept
            updateClearRecentAction();
        },
        Qt::QueuedConnection);
}

void Window1::updateClearRecentAction()
{
    const bool any = m_recent && !m_recent->calls().empty();
    if (!any) {
        delete m_clearRecent;
        m_clearRecent = nullptr;
        return;
    }
    if (m_clearRecent && m_clearRecent->parent())
        return;
    auto* menu = menuBar()->findChild<QMenu*>(QStringLiteral("EinstellungenMenu"));
    if (!menu)
        return;
    m_clearRecent = menu->addAction(m_settings.isEnglish()
                                        ? QStringLiteral("Clear recent numbers")
                                        : QStringLiteral("Zuletzt gewählte Nummern löschen"));
    m_clearRecent->setObjectName(QStringLiteral("EinstellungenLetzteLoeschen"));
    m_clearRecent->setMenuRole(QAction::NoRole);
    connect(m_clearRecent, &QAction::triggered, this, [this] {
        QString error;
        if (!m_recent->clear(&error))
            showMessage(error);
        hideMatches();
        // Not from within the action's own signal.
        QTimer::singleShot(0, this, &Window1::updateClearRecentAction);
    });
}

} // namespace zelpho
