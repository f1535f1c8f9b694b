#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;
class QSocketNotifier;
class QTimer;

namespace zelpho {

// What a read of one X selection found.
struct SelectionContent
{
    enum class State {
        Empty,    // no program owns the selection
        Text,     // `text` is what its owner handed over
        NoText,   // its owner has no text to give (a picture, a file)
        NoAnswer, // its owner did not hand it over within the bound
        TooLong,  // its owner kept sending beyond what anyone copies as a number or command
    };
    State state = State::Empty;
    QString text;
    friend bool operator==(const SelectionContent&, const SelectionContent&) = default;
};

// The X selections CLIPBOARD and PRIMARY, read over an X connection of their
// own and never waited on longer than a bound. Another program owns a
// selection and hands its text over only when asked; one that hangs, or
// will not answer on purpose, would otherwise hold up whoever asks.
//
// Where the X server reports changes of owner (XFixes), each change starts a
// read at once and `changed` follows when it has ended; in between, and after
// it, the content is known without asking anyone. Nobody waits for an owner
// longer than the bound: its content is NoAnswer from then on. Its answer is
// still taken until kLateBound after the change (a program that is merely
// slow, on a busy machine, must not lose what it copied), and `changed`
// follows it. An owner that did not answer by then is not asked again until
// the selection changes. Without those reports each look asks the owner,
// again at most for the bound, and an owner that did not answer is asked
// again only once another owns it.
class X11Selections : public QObject
{
    Q_OBJECT
public:
    enum Which { Clipboard = 0, Primary = 1 };

    // How long after a change of owner its answer is still taken.
    static constexpr std::chrono::milliseconds kLateBound{5000};

    // What this process itself has on a selection (its own toolkit owns it
    // then and answers from memory), or nothing when another program owns it.
    // A read from the X server would wait on this very thread.
    using LocalContent = std::function<std::optional<SelectionContent>(Which)>;

    // Null without an X display.
    static std::unique_ptr<X11Selections> open(std::chrono::milliseconds bound, LocalContent local);
    ~X11Selections() override;

    // The content as last read. A read under way is waited for, at most
    // until its bound has passed since it began.
    SelectionContent content(Which which);

    // Puts `text` on the selection, owned by this connection, which hands
    // it to whoever asks until another program takes the selection.
    void setOwnText(Which which, const QString& text);

    bool reportsChanges() const { return m_xfixesEvent != 0; }

    // The owner has not answered within the bound, but its answer may still
    // come (`changed` follows it).
    bool answerPending(Which which) const
    {
        const Slot& slot = m_slots[size_t(which)];
        return slot.reading && slot.waitedOut;
    }

    // Each change of a selection's owner the server reported, this
    // connection's own included, counts one copy: a program that copies the
    // same text again is told from a text that stayed. Read it after
    // content(): the content is then that of the copy counted last.
    quint64 copies(Which which) const { return m_slots[size_t(which)].copies; }

    // The count of the last copy made by a program other than this connection
    // and the one owning CLIPBOARD_MANAGER (the clipboard manager, which
    // takes over what others copied to keep it).
    quint64 programCopies(Which which) const { return m_slots[size_t(which)].programCopy; }

signals:
    // A read that a change of owner started has ended (`which` is a Which).
    void changed(int which);

private:
    struct Slot
    {
        uint32_t atom = 0;
        SelectionContent content;
        uint32_t lastOwner = 0;   // the owner the content came from
        quint64 copies = 0;       // changes of owner reported
        quint64 programCopy = 0;  // the last copy neither the manager's nor our own
        bool reading = false;     // a read is under way
        bool waitedOut = false;   // ... past the bound: nobody waits for it any more
        uint32_t owner = 0;       // whom the read asks
        uint32_t requestTime = 0; // the time the request carries
        uint32_t requestor = 0;   // the window of this read alone, where the answer goes
        uint32_t property = 0;    // where the owner puts the answer
        bool incremental = false; // the owner sends the text in parts
        QByteArray data;
        std::chrono::steady_clock::time_point deadline;     // the bound
        std::chrono::steady_clock::time_point lateDeadline; // kLateBound
        QTimer* timer = nullptr;
        QByteArray own; // what this connection hands over while it owns the selection
    };

    X11Selections(xcb_connection_t* connection, uint32_t window, std::chrono::milliseconds bound,
                  LocalContent local);
    bool setUp();
    void drain();
    void dispatch(const void* event);
    void ownerChanged(Slot& slot, uint32_t owner, uint32_t time);
    void startRead(Slot& slot, uint32_t owner, uint32_t time);
    void answered(Slot& slot, uint32_t property);
    void handOver(const void* request);
    void partArrived(Slot& slot);
    void finish(Slot& slot, const SelectionContent& content);
    void timedOut(Slot& slot);
    void waitedOut(Slot& slot);
    void waitFor(Slot& slot);
    uint32_t currentOwner(const Slot& slot);
    uint32_t ownerOf(uint32_t selection);
    void dropRequestor(Slot& slot);
    void destroyRetired(bool all);
    bool drainRetired(uint32_t window, uint32_t property);
    Slot* slotForRequestor(uint32_t window);

    xcb_connection_t* m_connection;
    uint32_t m_window;
    std::chrono::milliseconds m_bound;
    LocalContent m_local;
    QSocketNotifier* m_notifier = nullptr;
    std::array<Slot, 2> m_slots;
    // Windows of reads that ended before their owner answered. An owner that
    // answers late, or goes on sending parts of a text too long to keep, must
    // still find the window: many programs end on the X error a vanished
    // requestor gives them (xclip, anything on Xlib's default handler). Its
    // answer is thrown away there, and the window goes after a while.
    struct Retired
    {
        uint32_t window = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Retired> m_retired;
    uint8_t m_xfixesEvent = 0;
    uint32_t m_utf8 = 0;
    uint32_t m_incr = 0;
    uint32_t m_targets = 0;
    uint32_t m_text = 0;
    uint32_t m_property = 0;
    uint32_t m_manager = 0;    // CLIPBOARD_MANAGER
    uint32_t m_clientMask = 0; // the bits of a window's id that name its X client
    uint32_t m_root = 0;
};

} // namespace zelpho
