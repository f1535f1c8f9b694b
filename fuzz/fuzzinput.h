#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Splits a fuzz input into fields at byte 0x01, so one input can set several
// values at once; missing fields are empty.
class FuzzFields
{
public:
    FuzzFields(const uint8_t* data, size_t size)
        : m_fields(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
                       .split('\x01'))
    {
    }
    QString text(qsizetype i) const
    {
        return i < m_fields.size() ? QString::fromUtf8(m_fields[i]) : QString();
    }

private:
    QList<QByteArray> m_fields;
};

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);         \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
