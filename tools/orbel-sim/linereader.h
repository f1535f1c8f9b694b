#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace orbelsim {

// Cuts the byte stream of one connection into lines ended by LF (a CR before the
// LF is dropped). It never holds more than one line's limit: a line that grows
// beyond it is reported once and its bytes are dropped up to the next LF.
class LineReader
{
public:
    struct Item
    {
        enum class Kind {
            Line,        // a complete line, without its ending
            TooLong,     // a line beyond the limit; `bytes` holds its start
            Unterminated // the stream ended inside a line; `bytes` holds it
        };
        Kind kind = Kind::Line;
        QByteArray bytes;
    };

    explicit LineReader(qsizetype maxLineBytes);

    QList<Item> feed(QByteArrayView data);
    // The end of the stream: what is left of an unfinished line, if anything.
    std::optional<Item> finish();

    qsizetype buffered() const { return m_buffer.size(); }

private:
    Item tooLong(QByteArrayView start);

    qsizetype m_max;
    QByteArray m_buffer;
    bool m_dropping = false;
};

} // namespace orbelsim
