#include "linereader.h"

namespace orbelsim {

namespace {
// Enough of an over-long line to show where it came from.
constexpr qsizetype kKeptStart = 256;
} // namespace

LineReader::LineReader(qsizetype maxLineBytes) : m_max(maxLineBytes) {}

LineReader::Item LineReader::tooLong(QByteArrayView start)
{
    return Item{Item::Kind::TooLong, start.first(std::min(start.size(), kKeptStart)).toByteArray()};
}

QList<LineReader::Item> LineReader::feed(QByteArrayView data)
{
    QList<Item> items;
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        if (m_dropping) {
            if (end < 0)
                return items;
            m_dropping = false;
            data = data.sliced(end + 1);
            continue;
        }
        if (end < 0) {
            // One byte more than the limit may be the CR of a line that is just long enough.
            if (m_buffer.size() + data.size() > m_max + 1) {
                m_buffer += data.first(std::min(data.size(), kKeptStart));
                items.append(tooLong(m_buffer));
                m_buffer.clear();
                m_dropping = true;
            } else {
                m_buffer += data;
            }
            return items;
        }
        qsizetype length = m_buffer.size() + end;
        const bool endsWithCr =
            end > 0 ? data[end - 1] == '\r' : (!m_buffer.isEmpty() && m_buffer.back() == '\r');
        if (endsWithCr)
            --length;
        if (length > m_max) {
            m_buffer += data.first(std::min(end, kKeptStart));
            items.append(tooLong(m_buffer));
        } else {
            m_buffer += data.first(end);
            if (endsWithCr)
                m_buffer.chop(1);
            items.append(Item{Item::Kind::Line, m_buffer});
        }
        m_buffer.clear();
        data = data.sliced(end + 1);
    }
    return items;
}

std::optional<LineReader::Item> LineReader::finish()
{
    std::optional<Item> rest;
    if (!m_dropping && !m_buffer.isEmpty())
        rest = Item{Item::Kind::Unterminated, m_buffer};
    m_buffer.clear();
    m_dropping = false;
    return rest;
}

} // namespace orbelsim
