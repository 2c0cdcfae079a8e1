#pragma once

#include "search/SearchIndex.h"
#include "search/internal/Sqlite.h"
#include "search/internal/TableIdentity.h"
#include "search/internal/TableSnapshot.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace search {

// Bumped when the layout of the index file changes: an older file is made anew.
inline constexpr int kFormat = 4;
// Fingerprints are stored in blobs of this many, not a row each: loading
// 100,000 of them is one read of 25 rows.
inline constexpr std::int64_t kPrintsPerChunk = 4096;
// Shards built in parallel hold this many records at least, since each
// costs every search a few statements of its own; at most, so that a big
// table's build still makes some searchable every few seconds.
inline constexpr std::int64_t kMinShard = 2048;
inline constexpr std::int64_t kMaxShard = 65536;
// Fewer new records than this are added to the last shard in place.
inline constexpr std::int64_t kParallelFrom = 2 * kMinShard;
// Records per transaction when adding in place: what a search sees appear at once.
inline constexpr std::int64_t kBatch = 2000;
// Each thread that builds holds a shard's pending words and pages: this
// many bounds the build's memory on a machine of many cores.
inline constexpr int kMaxThreads = 6;
inline constexpr int kMaxSearchThreads = 8;
inline constexpr size_t kCheckBatch = 512;
inline constexpr int kProgressMs = 100;

// The index's columns in order (kColumnWeights gives their bm25 weights).
// The body first: FTS5 writes no column number for positions in column 0,
// and most of a record's words are in its body alone.
inline constexpr const char* kColumns = "body, name, title, product, version, os, audience, prereqs, purpose";
// Only the title counts: short titles, the ones equal to the query, first.
inline constexpr const char* kTitleWeights = "0, 0, 1.0, 0, 0, 0, 0, 0, 0";
// An FTS5 table without content keeps these; copying them copies the index.
inline constexpr std::array<const char*, 4> kShadowTables { "data", "idx", "docsize", "config" };
// What the lengths table holds for a built shard: each row's length in
// tokens, in rowid order, as a 32-bit little-endian number.
inline constexpr int kLengthBytes = 4;

QString createShardSql(const char* schema, std::int64_t id);
// Threads a build uses unless told: one for each core this process may run on, up to kMaxThreads.
int buildThreads();
QString insertSql(std::int64_t id);

struct Shard {
    std::int64_t id = 0;
    std::int64_t first = 0; // 0-based position of its first record; rowids are positions
    std::int64_t count = 0;
    std::int64_t end() const { return first + count; }
};

// What the index's name column holds: the name and, without its "TI", the number.
QString nameColumn(const QString& name);

// Binds one record to an insert statement of a shard.
void bindRecord(sql::Stmt& insert, std::int64_t pos, const TIRecord& record);

// Each shard's FTS5 table holds a row for each of its records, no fewer
// (rows deleted: searches would find nothing) and no more (rows added:
// hits for words no document holds). Read from FTS5's own totals (the
// averages record, rowid 1 of its data) and the ends of its sizes table:
// a few pages whatever the size of the table.
Status checkShards(const sql::Db& db, const std::vector<Shard>& shards);
// PRAGMA data_version of a connection, -1 when it cannot be read.
std::int64_t dataVersion(const sql::Db& db);
// A connection a search reads the index through, with the ranking functions.
Result<sql::Db> openReader(const QString& file);
// The lanes a search runs on: a shard each, as far as its threads go.
inline size_t laneCount(size_t threads, size_t shards)
{
    return std::max<size_t>(1, std::min(threads, shards));
}

struct BuiltShard;
struct SearchRound;

class SearchIndexImpl {
public:
    ~SearchIndexImpl() { joinWarmers(); }

    QString tablePath;
    QString file;
    int threads = 1;
    int searchThreads = 1; // a shard each, up to this many

    // --- the writing side, used under updateMutex ---
    mutable std::mutex updateMutex; // a search may look at the shards when no update runs
    sql::Db writer;
    std::vector<Shard> shards;
    std::vector<std::uint64_t> prints; // of the indexed records, by position, once printsLoaded
    bool printsLoaded = false;
    std::int64_t printCount = 0; // as load() found them
    // Where the indexed records were, by position, once refsLoaded: read
    // when a check needs them, and handed to the snapshot's reader.
    std::vector<TIRecordPlace> refs;
    bool refsLoaded = false;
    std::int64_t refCount = 0; // stored, as load() counted them
    std::int64_t knownRefs() const { return refsLoaded ? std::int64_t(refs.size()) : refCount; }
    // The table's files as last brought in step; invalid: to be checked record by record.
    TableIdentity identity;
    std::int64_t nextShard = 1;
    // Every write checks and bumps it: two processes updating one index notice each other.
    std::int64_t version = 0;
    // The writer's data_version when the shards last passed checkShards, -1
    // after a write of its own: until another connection commits, they still do.
    std::int64_t checkedDataVersion = -1;
    bool rebuiltAtOpen = false;
    // Of the last write: none (or the table's), the file's own, one that may pass, another process's.
    enum class Trouble { None, Damaged, Passing, Conflict };
    Trouble trouble = Trouble::None;

    // --- the searching side ---
    // Recursive: recreate() holds it when openWriter() drops the readers.
    mutable std::recursive_mutex readMutex;
    // One connection per thread a search runs on; the first also reads the shard list.
    mutable std::vector<sql::Db> readers;
    mutable int readerGeneration = -1;
    // Open the readers the next search's lanes take, and connect them to
    // their shards, while the caller brings the index in step; the first
    // search, or a rebuild, waits for them.
    void warmReaders();
    void joinWarmers() const;
    // Before the files are removed: the last connection to close removes the -shm by its name.
    void dropReaders();
    // Until a lane's reader is opened, or given up, by the warmers.
    void awaitWarmer(size_t lane) const;
    mutable std::vector<std::thread> warmers;
    mutable std::unique_ptr<std::atomic<bool>[]> warmed; // a flag per reader while warmers run
    std::atomic<int> generation { 0 }; // changes when the file is made anew

    mutable std::mutex snapshotMutex;
    mutable std::shared_ptr<const Snapshot> snapshot;
    // Under snapshotMutex, when there is no snapshot: the table as the last
    // update found it, unchanged, with this many records, whose places are in
    // the index only; -1 when it is not so. Read by the search that wants a
    // record, while its lanes go through the shards.
    std::int64_t unchangedRecords = -1;

    std::atomic<std::int64_t> indexed { 0 };
    std::atomic<std::int64_t> processed { 0 };
    std::atomic<std::int64_t> records { 0 };
    std::atomic<bool> updating { false };
    mutable std::atomic<bool> damaged { false };

    Status fault(const sql::Db& db, const QString& what)
    {
        trouble = db.damaged() ? Trouble::Damaged : Trouble::Passing;
        return fail(what);
    }

    Status openWriter();
    Status prepareSchema(bool& unusable);
    Status load(bool& unusable);
    Status recreate();
    Status checkBookkeeping();
    Status beginWrite(sql::Db& db, sql::Transaction& tx);
    Status endWrite(sql::Db& db, sql::Transaction& tx);
    Status loadPrints();
    Status loadRefs();
    Status storeChunks(sql::Db& db, const char* table, std::int64_t from, std::int64_t to,
        const std::function<QByteArray(std::int64_t start, std::int64_t end)>& blobOf);
    Status storePrints(sql::Db& db, const std::vector<std::uint64_t>& fps, std::int64_t from, std::int64_t to);
    Status storeRefs(sql::Db& db, const std::vector<TIRecordPlace>& at, std::int64_t from, std::int64_t to);
    Status storeIdentity(const TableIdentity& id, const std::vector<TIRecordPlace>* allRefs);
    Status dropFrom(std::int64_t position);
    Status updateOnce(std::stop_token stop, const SearchIndex::ProgressCallback& progress, UpdateReport& report);
    Status bringInStep(const std::shared_ptr<Snapshot>& snap, const std::vector<std::uint64_t>& fps,
        std::stop_token stop, const std::function<void(bool)>& tick, UpdateReport& report);
    Result<UpdateReport> updateLocked(std::stop_token stop, const SearchIndex::ProgressCallback& progress);
    // After a search failed on the index: made anew (once) and brought in step.
    Status rebuildAfter(int seenGeneration, const SearchIndex::ProgressCallback& progress);
    Status addInPlace(const Snapshot& snap, const std::vector<std::uint64_t>& fps, std::stop_token stop,
        const std::function<void(bool)>& tick, UpdateReport& report);
    Status buildInParallel(const Snapshot& snap, const std::vector<std::uint64_t>& fps, std::stop_token stop,
        const std::function<void(bool)>& tick, UpdateReport& report);
    BuiltShard buildShard(
        const Snapshot& snap, const Shard& shard, std::stop_token stop, const std::atomic<bool>& abort);
    Status commitShard(const Shard& shard, BuiltShard& built, const std::vector<std::uint64_t>& fps, bool last);

    Result<std::shared_ptr<const Snapshot>> currentSnapshot() const;
    // From the places the index holds, when the table is as the last update
    // found it; otherwise as currentSnapshot() makes it.
    Result<std::shared_ptr<const Snapshot>> snapshotFromPlaces();
    // The records of the table the last update found unchanged, when no snapshot was made of it; else -1.
    std::int64_t unchangedTable() const
    {
        std::lock_guard lock(snapshotMutex);
        return snapshot ? -1 : unchangedRecords;
    }
    // Answers of every lanes-th shard from the lane-th; moved when the shards
    // are no longer those listed (an update committed meanwhile).
    Status searchShards(sql::Db& db, const std::vector<Shard>& shards, size_t lane, size_t lanes, const Query& query,
        bool countOnly, SearchRound& round) const;
    IndexProgress progressNow() const
    {
        return IndexProgress { indexed.load(), processed.load(), records.load(), updating.load() };
    }
};

} // namespace search
