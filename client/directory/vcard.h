#pragma once

#include "client/directory/directory.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <vector>

// The address-book reader: vCard 2.1, 3.0 and 4.0 as address books export
// them. It keeps a card's names and telephone numbers and nothing else;
// photos and other large properties are stepped over without being held.
// Whatever the bytes, it reads in one pass with bounded memory, keeps what
// it can read and names the rest in one line.
namespace zelpho::directory {

struct VCardLimits
{
    // A property longer than this (folded lines joined) is skipped.
    qsizetype maxProperty = 16 * 1024;
    // Numbers kept from one file; the rest is left out and named.
    qsizetype maxEntries = 100000;
    // Bytes read from one file; the rest is left out and named.
    qint64 maxFileBytes = 256LL * 1024 * 1024;
};

struct VCardResult
{
    std::vector<Entry> entries; // origin VCard, in file order
    qsizetype cards = 0;        // cards seen
    // What could not be read, in one line ("1 card without END, ..."); empty
    // when everything was read.
    QString problems;
};

// Reads a file's content fed one physical line at a time.
class VCardParser
{
public:
    explicit VCardParser(VCardLimits limits = {});
    ~VCardParser();
    VCardParser(const VCardParser&) = delete;
    VCardParser& operator=(const VCardParser&) = delete;

    // One line without its line end ("\n" or "\r\n": the caller takes both
    // off before it cuts a line into pieces). `continued`: the rest of the
    // previous piece, which was too long for the reader's buffer. Feeding a
    // line whole or in pieces of any size gives the same.
    void feed(QByteArrayView line, bool continued = false);
    // The end of the file: a card still open is used as far as it goes.
    VCardResult finish();

private:
    struct State;
    State* d;
};

// The whole text at once (tests, fuzzing).
VCardResult parseVCard(QByteArrayView bytes, VCardLimits limits = {});

// A file read in pieces: never more than one property in memory. `stop`,
// when set, ends the reading early (the result then holds what was read).
// A file that cannot be opened gives no entries and the reason as problems.
VCardResult readVCardFile(const QString& path, VCardLimits limits = {},
                          const std::atomic<bool>* stop = nullptr);

} // namespace zelpho::directory
