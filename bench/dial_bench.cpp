// Cost of preparing one number for dialling, and of the dial-time read of the
// routing table from the settings database.
#include "client/dialling/dialplan.h"
#include "client/settings/settingsdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace zelpho;

namespace {

// A table of `rows` rules, none of which matches until the last two.
QString routingTable(int rows)
{
    // For rows = 10 this gives 8 rules of the form 99i=0100i, then the two matching ones, each
    // ended by \r; rows below 2 still yield the two.
    QString table;
    for (int i = 0; i < rows - 2; ++i)
        table += QStringLiteral("99%1=0100%1\r").arg(i);
    table += QStringLiteral("0049=0\r00=0101300\r");
    return table;
}

Settings office(int rows)
{
    Settings s;
    s.pub_AKZ = "0";
    s.pub_AKZgehend1 = "0";
    s.pub_Ortsvorwahl = "030";
    s.pub_AnlagenNr = "123";
    for (int d = 1; d <= 9; ++d)
        s.inHouseDigit(d) = true;
    s.pub_LCRtabelle = routingTable(rows);
    return s;
}

void BM_DialPath(benchmark::State& state)
{
    Settings s = office(static_cast<int>(state.range(0)));
    const QString typed = QStringLiteral("Tel. +49 (89) 1234-567");
    const QString outside = QStringLiteral("(089) 1234 567");
    for (auto _ : state) {
        // The source callback returns a default LcrSource and does no database access of its own.
        DialPlan a = planDial(typed, s, [] { return LcrSource{}; });
        DialPlan b = planDial(outside, s, [] { return LcrSource{}; });
        benchmark::DoNotOptimize(a.toSend);
        benchmark::DoNotOptimize(b.toSend);
    }
    // Two numbers are planned per iteration.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_DialPath)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DatabaseRead(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(QDir(dir.path()).filePath(kDatabaseFileName));
    sqlite3* db = nullptr;
    sqlite3_open(path.constData(), &db);
    sqlite3_exec(db, "CREATE TABLE Config (ID integer, LCR Varchar)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Config VALUES (1, ?)", -1, &insert, nullptr);
    const QByteArray table = routingTable(static_cast<int>(state.range(0))).toUtf8();
    // SQLITE_STATIC makes SQLite use the buffer without copying it, which works because `table`
    // outlives the step and the finalize.
    sqlite3_bind_text(insert, 1, table.constData(), static_cast<int>(table.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_close(db);

    // The file is written once before the loop, so only the read is timed.
    for (auto _ : state) {
        LcrSource source = readLcrFromDatabase(dir.path());
        // SkipWithError marks the whole run as failed rather than reporting a time.
        if (source.status != LcrSource::Status::Found)
            state.SkipWithError("table not found");
        benchmark::DoNotOptimize(source.table);
    }
}
BENCHMARK(BM_DatabaseRead)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DatabaseMissing(benchmark::State& state)
{
    // The temporary folder stays empty, so this times the lookup when no database file exists.
    QTemporaryDir dir;
    for (auto _ : state) {
        LcrSource source = readLcrFromDatabase(dir.path());
        benchmark::DoNotOptimize(source.status);
    }
}
BENCHMARK(BM_DatabaseMissing)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
