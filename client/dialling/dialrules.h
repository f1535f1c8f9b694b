#pragma once

#include "shared/settings.h"

#include <QString>

// The office's dialling rules: the least-cost-routing table, the in-house
// test and the outgoing outside-line code.
namespace zelpho {

// Where the least-cost-routing table comes from at dial time: the settings
// database when it supplies one, otherwise the settings.
struct LcrSource
{
    enum class Status {
        NotOpened, // no readable database: use the settings' table, silently
        Failed,    // the query failed: the caller shows `error`, the settings' table is used
        NoValue,   // the query gave no row 1 or no column "LCR": the settings' table is used
        Found,     // `table` replaces the settings' table
    };
    Status status = Status::NotOpened;
    QString table;
    QString error;
};

// Applies each rule line "prefix=replacement" in order to the number; a line
// rewrites the number when the number begins with its prefix (ignoring case).
QString applyLcrTable(const QString& number, const QString& table);

// The in-house test. Sets s.pub_ZielImHaus; returns the extension for an
// in-house destination, otherwise the number unchanged.
QString LCRHausintern(const QString& number, Settings& s);

// The table (from `db` when found, which then also replaces pub_LCRtabelle in
// memory), then the in-house test.
QString LCRauswerten(const QString& number, Settings& s, const LcrSource& db);

// Puts pub_AKZ in front of a number that begins with pub_AKZgehend1 or is
// longer than the count in pub_AKZgehend2.
QString applyOutsideLineCode(const QString& number, const Settings& s);

} // namespace zelpho
