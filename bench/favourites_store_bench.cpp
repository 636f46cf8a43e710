// What the store's care costs: an append and a full read of tables of 100, 10,000 and
// 100,000 records through the store (header look, table check, page check, one
// transaction), against the same insert and read done with SQLite alone (the baseline).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "favourites/blank_database.h"
#include "favourites/favourites_store.h"

namespace {

using namespace tavlo;
namespace fs = std::filesystem;

// A store of `rows` records of search-result size, made once per size.
std::string store_of(long rows) {
  // The temporary folder is made once per process. If mkdtemp fails, the run aborts rather than
  // timing nothing.
  static const fs::path dir = [] {
    char t[] = "/tmp/tavlo-favourites-bench-XXXXXX";
    if (!::mkdtemp(t)) std::abort();
    return fs::path(t);
  }();
  const std::string path = (dir / ("fav-" + std::to_string(rows) + ".mdb")).string();
  // Each row count is filled only once. Later benchmarks of the same size reuse the file, which
  // the append runs keep at its size by deleting what they add.
  if (fs::exists(path)) return path;
  if (!write_blank_favourites(path)) std::abort();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // A recursive CTE counts 1..rows, so one statement inserts every record. The names differ only
  // in their numeric suffix.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
      ") INSERT INTO sc (Name, Size, Hash) SELECT '钢铁侠3 Iron Man 3 2013 BluRay 1080p ' || i, '1.52 GB', "
      "'0123456789ABCDEF0123456789ABCDEF01234567' FROM n;";
  // A store that could not be filled aborts the run: every figure below depends on the row count.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
  return path;
}

void StoreAppend(benchmark::State& state) {
  const std::string path = store_of(state.range(0));
  for (auto _ : state) {
    // The record's id is passed as 0; the store's result carries the id it got, which the delete
    // below uses.
    const StoreResult r = append_favourite(path, {0, "name", "1 GB", "HASH"}, TextForm::utf8);
    if (r.status != StoreStatus::ok) state.SkipWithError(r.why.c_str());
    // The delete is paused out, so only the append is timed.
    state.PauseTiming();
    delete_favourite_record(path, r.id);  // the table keeps its size
    state.ResumeTiming();
  }
}

void SqliteAppend(benchmark::State& state) {
  const std::string path = store_of(state.range(0));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opened read-write without create, once per iteration as the store's call has to. BEGIN
    // IMMEDIATE takes the write lock at the start of the transaction.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db,
                 "BEGIN IMMEDIATE; INSERT INTO sc (Name, Size, Hash) VALUES ('name', '1 GB', 'HASH'); COMMIT;",
                 nullptr, nullptr, nullptr);
    // The rowid of the insert just made, so the same record can be deleted untimed.
    const long long id = sqlite3_last_insert_rowid(db);
    sqlite3_close(db);
    state.PauseTiming();
    delete_favourite_record(path, id);
    state.ResumeTiming();
  }
}

void StoreRead(benchmark::State& state) {
  const std::string path = store_of(state.range(0));
  for (auto _ : state) {
    // The GBK hand-out; the UTF-8 run below differs only in this argument.
    const FavouritesList got = read_favourites(path, TextForm::gbk);
    if (got.result.status != StoreStatus::ok) state.SkipWithError(got.result.why.c_str());
    benchmark::DoNotOptimize(got.records.data());
  }
}

// The same read handing out UTF-8 (tavlo-cli): the difference is the GBK conversion.
void StoreReadUtf8(benchmark::State& state) {
  const std::string path = store_of(state.range(0));
  for (auto _ : state) {
    const FavouritesList got = read_favourites(path, TextForm::utf8);
    if (got.result.status != StoreStatus::ok) state.SkipWithError(got.result.why.c_str());
    benchmark::DoNotOptimize(got.records.data());
  }
}

void SqliteRead(benchmark::State& state) {
  const std::string path = store_of(state.range(0));
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID, Name, Size, Hash FROM sc ORDER BY ID", -1, &st, nullptr);
    std::size_t bytes = 0;
    // Summing the byte lengths of the three text columns makes every row's columns read, and gives
    // DoNotOptimize a value that depends on all of them.
    while (sqlite3_step(st) == SQLITE_ROW)
      bytes += std::size_t(sqlite3_column_bytes(st, 1) + sqlite3_column_bytes(st, 2) + sqlite3_column_bytes(st, 3));
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
  }
}

// Three table sizes per benchmark show how each cost grows with the records.
BENCHMARK(StoreAppend)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteAppend)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreRead)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreReadUtf8)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's main runs every registration above, with the default console reporter.
BENCHMARK_MAIN();
