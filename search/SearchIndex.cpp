#include "search/SearchIndex.h"

#include "paradox/Table.h"
#include "search/internal/Fingerprint.h"
#include "search/internal/PrivateFiles.h"
#include "search/internal/Ranking.h"
#include "search/internal/Sqlite.h"
#include "search/internal/TableIdentity.h"
#include "search/internal/TextFold.h"
#include "table/TIRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace search {

namespace {

    // Bumped when the layout of the index file changes: an older file is made anew.
    constexpr int kFormat = 2;
    // Fingerprints are stored in blobs of this many, not a row each: loading
    // 100,000 of them is one read of 25 rows.
    constexpr std::int64_t kPrintsPerChunk = 4096;
    // Shards built in parallel hold this many records at least, since each
    // costs every search a few statements of its own; at most, so that a big
    // table's build still makes some searchable every few seconds.
    constexpr std::int64_t kMinShard = 2048;
    constexpr std::int64_t kMaxShard = 65536;
    // Fewer new records than this are added to the last shard in place.
    constexpr std::int64_t kParallelFrom = 2 * kMinShard;
    // Records per transaction when adding in place: what a search sees appear at once.
    constexpr std::int64_t kBatch = 2000;
    constexpr int kMaxThreads = 4;
    constexpr int kMaxSearchThreads = 8;
    constexpr size_t kCheckBatch = 512;
    constexpr int kProgressMs = 100;

    // The index's columns in order (kColumnWeights gives their bm25 weights).
    constexpr const char* kColumns = "name, title, product, version, os, audience, prereqs, purpose, body";
    // Only the title counts: short titles, the ones equal to the query, first.
    constexpr const char* kTitleWeights = "0, 1.0, 0, 0, 0, 0, 0, 0, 0";
    // An FTS5 table without content keeps these; copying them copies the index.
    constexpr std::array<const char*, 4> kShadowTables { "data", "idx", "docsize", "config" };

    QString createShardSql(const char* schema, std::int64_t id)
    {
        return QStringLiteral(
            "CREATE VIRTUAL TABLE %1.s%2 USING fts5(%3, content='', tokenize='unicode61 remove_diacritics 2')")
            .arg(QLatin1String(schema))
            .arg(id)
            .arg(QLatin1String(kColumns));
    }

    QString insertSql(std::int64_t id)
    {
        return QStringLiteral("INSERT INTO s%1(rowid, %2) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .arg(id)
            .arg(QLatin1String(kColumns));
    }

    struct Shard {
        std::int64_t id = 0;
        std::int64_t first = 0; // 0-based position of its first record; rowids are positions
        std::int64_t count = 0;
        std::int64_t end() const { return first + count; }
    };

    // Where each TI field is in the table's records.
    using FieldMap = std::array<int, TIFieldCount>;

    Result<FieldMap> mapFields(const paradox::Table& table, const QString& path)
    {
        FieldMap map {};
        const auto& fields = table.info().fields;
        for (int f = 0; f < TIFieldCount; ++f) {
            const QLatin1String name(tiFields()[size_t(f)].name);
            const auto at = std::find_if(fields.begin(), fields.end(),
                [&](const paradox::FieldDef& d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
            if (at == fields.end())
                return fail(QStringLiteral("%1 is not a TI list: it has no field %2").arg(path, name));
            map[size_t(f)] = int(at - fields.begin());
        }
        return map;
    }

    QString textOf(const std::vector<paradox::Value>& values, const FieldMap& map, TIField field)
    {
        const size_t i = size_t(map[size_t(field)]);
        if (i < values.size()) {
            if (const QString* s = std::get_if<QString>(&values[i]))
                return *s;
        }
        return {};
    }

    TIRecord recordOf(const std::vector<paradox::Value>& values, const FieldMap& map)
    {
        TIRecord r;
        r.TIName = textOf(values, map, TIField::TIName);
        r.TITitle = textOf(values, map, TIField::TITitle);
        r.TIProduct = textOf(values, map, TIField::TIProduct);
        r.TIVersion = textOf(values, map, TIField::TIVersion);
        r.TIOS = textOf(values, map, TIField::TIOS);
        r.TIPages = textOf(values, map, TIField::TIPages);
        r.TIAudience = textOf(values, map, TIField::TIAudience);
        r.TIPreReqs = textOf(values, map, TIField::TIPreReqs);
        r.TIPurpose = textOf(values, map, TIField::TIPurpose);
        r.TIText = textOf(values, map, TIField::TIText);
        return r;
    }

    // What the index's name column holds: the name and, without its "TI", the number.
    QString nameColumn(const QString& name)
    {
        if (name.startsWith(QLatin1String("TI"), Qt::CaseInsensitive))
            return name + u' ' + name.mid(2);
        return name;
    }

    // The table as one check saw it: hits are read through the same chain of blocks.
    struct Snapshot {
        explicit Snapshot(paradox::Table t)
            : table(std::move(t))
        {
        }
        paradox::Table table;
        std::vector<paradox::RecordRef> refs;
        FieldMap fields {};
    };

    // A record's values; when its memos cannot be read, its fields one by one (memos from their leaders).
    std::vector<paradox::Value> readRecord(const Snapshot& s, std::int64_t pos, int& unreadable)
    {
        const paradox::RecordRef ref = s.refs[size_t(pos)];
        auto values = s.table.read(ref);
        if (values)
            return std::move(*values);
        ++unreadable;
        std::vector<paradox::Value> fields(s.table.info().fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            if (auto v = s.table.readField(ref, int(i)))
                fields[i] = std::move(*v);
        }
        return fields;
    }

    // Binds one record to an insert statement of a shard.
    void bindRecord(sql::Stmt& insert, std::int64_t pos, const std::vector<paradox::Value>& values, const FieldMap& map)
    {
        insert.bind(1, pos);
        insert.bind(2, nameColumn(textOf(values, map, TIField::TIName)));
        static constexpr std::array<TIField, 8> rest { TIField::TITitle, TIField::TIProduct, TIField::TIVersion,
            TIField::TIOS, TIField::TIAudience, TIField::TIPreReqs, TIField::TIPurpose, TIField::TIText };
        for (size_t c = 0; c < rest.size(); ++c)
            insert.bind(int(c) + 3, textOf(values, map, rest[c]));
    }

    QByteArray refsBlob(const std::vector<paradox::RecordRef>& refs, std::int64_t from, std::int64_t to)
    {
        QByteArray blob;
        blob.reserve(qsizetype(to - from) * 6);
        for (std::int64_t i = from; i < to; ++i) {
            const paradox::RecordRef r = refs[size_t(i)];
            for (int b = 0; b < 4; ++b)
                blob += char((r.block >> (8 * b)) & 0xFF);
            blob += char(r.slot & 0xFF);
            blob += char(r.slot >> 8);
        }
        return blob;
    }

    QByteArray printsBlob(const std::vector<std::uint64_t>& prints, std::int64_t from, std::int64_t to)
    {
        QByteArray blob(qsizetype(to - from) * 8, Qt::Uninitialized);
        char* p = blob.data();
        for (std::int64_t i = from; i < to; ++i) {
            std::uint64_t v = prints[size_t(i)];
            for (int b = 0; b < 8; ++b, v >>= 8)
                *p++ = char(v & 0xFF);
        }
        return blob;
    }

    // A varint as SQLite and FTS5 write them: 7 bits a byte, high first; the ninth byte gives 8.
    std::int64_t readVarint(const QByteArray& bytes, qsizetype& at)
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 9 && at < bytes.size(); ++i) {
            const auto b = std::uint8_t(bytes[at++]);
            if (i == 8)
                return std::int64_t((v << 8) | b);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return std::int64_t(v);
        }
        return -1;
    }

    // Each shard's FTS5 table holds a row for each of its records, no fewer
    // (rows deleted: searches would find nothing) and no more (rows added:
    // hits for words no document holds). Read from FTS5's own totals (the
    // averages record, rowid 1 of its data) and the ends of its sizes table:
    // a few pages whatever the size of the table.
    Status checkShards(const sql::Db& db, const std::vector<Shard>& shards)
    {
        for (const Shard& shard : shards) {
            auto totals
                = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s%1_data WHERE id = 1").arg(shard.id));
            if (!totals)
                return fail(totals.error());
            std::int64_t rows = 0;
            if (totals->step()) {
                qsizetype at = 0;
                rows = readVarint(totals->blob(0), at);
            }
            if (Status s = totals->status(); !s)
                return s;
            // Each in a query of its own: min() and max() together scan the whole table.
            auto ends = sql::Stmt::prepare(db,
                QStringLiteral("SELECT (SELECT coalesce(min(id), -1) FROM s%1_docsize),"
                               " (SELECT coalesce(max(id), -1) FROM s%1_docsize)")
                    .arg(shard.id));
            if (!ends)
                return fail(ends.error());
            const bool haveEnds = ends->step();
            if (Status s = ends->status(); !s)
                return s;
            const bool endsMatch
                = shard.count == 0 || (haveEnds && ends->int64(0) == shard.first && ends->int64(1) == shard.end() - 1);
            if (rows != shard.count || !endsMatch)
                return fail(QStringLiteral("its shard %1 holds %2 rows for %3 records")
                                .arg(shard.id)
                                .arg(rows)
                                .arg(shard.count));
        }
        return {};
    }

    // A file of the index's directory, removed with its owner.
    class TempFile {
    public:
        TempFile() = default;
        explicit TempFile(QString path)
            : m_path(std::move(path))
        {
        }
        TempFile(TempFile&& other) noexcept
            : m_path(std::exchange(other.m_path, {}))
        {
        }
        TempFile& operator=(TempFile&& other) noexcept
        {
            if (this != &other) {
                remove();
                m_path = std::exchange(other.m_path, {});
            }
            return *this;
        }
        ~TempFile() { remove(); }
        const QString& path() const { return m_path; }

    private:
        void remove()
        {
            if (!m_path.isEmpty())
                removeIndexFiles(m_path);
            m_path.clear();
        }
        QString m_path;
    };

    // A shard built in a file of its own beside the index, waiting to be
    // copied into it. On disk rather than in memory: the build's memory stays
    // the same whatever the shard's size, so shards can be few and large.
    struct BuiltShard {
        bool ready = false;
        TempFile file;
        sql::Db db; // after file: closed before the file goes
        int unreadable = 0;
        QString error; // empty: built
    };

    // What one shard answers to a query.
    struct ShardHits {
        std::vector<std::pair<double, std::int64_t>> scored; // every match, with its score
        std::vector<std::int64_t> named; // named like the query
        std::vector<std::pair<double, std::int64_t>> titled; // titled like the query
    };

    // One search over all shards, on several lanes: each lane gathers its
    // shards' statistics, all wait, then each ranks its shards with all of them.
    struct SearchRound {
        explicit SearchRound(size_t shards, size_t lanes)
            : stats(shards)
            , hits(shards)
            , moved(lanes, false)
            , barrier(std::ptrdiff_t(lanes), Gather { this })
        {
        }
        struct Gather {
            SearchRound* round;
            void operator()() noexcept { round->rankArgument = search::rankArgument(round->stats); }
        };
        std::vector<ShardStats> stats;
        std::vector<ShardHits> hits;
        std::deque<bool> moved; // one per lane, written by that lane only
        QByteArray rankArgument;
        std::barrier<Gather> barrier;
    };

} // namespace

class SearchIndexImpl {
public:
    QString tablePath;
    QString file;
    int threads = 1;
    int searchThreads = 1; // a shard each, up to this many

    // --- the writing side, used under updateMutex ---
    std::mutex updateMutex;
    sql::Db writer;
    std::vector<Shard> shards;
    std::vector<std::uint64_t> prints; // of the indexed records, by position, once printsLoaded
    bool printsLoaded = false;
    std::int64_t printCount = 0; // as load() found them
    std::vector<paradox::RecordRef> refs; // where the indexed records were, by position
    // The table's files as last brought in step; invalid: to be checked record by record.
    TableIdentity identity;
    std::int64_t nextShard = 1;
    // Every write checks and bumps it: two processes updating one index notice each other.
    std::int64_t version = 0;
    bool rebuiltAtOpen = false;
    // Of the last write: none (or the table's), the file's own, one that may pass, another process's.
    enum class Trouble { None, Damaged, Passing, Conflict };
    Trouble trouble = Trouble::None;

    // --- the searching side ---
    mutable std::mutex readMutex;
    // One connection per thread a search runs on; the first also reads the shard list.
    mutable std::vector<sql::Db> readers;
    mutable int readerGeneration = -1;
    std::atomic<int> generation { 0 }; // changes when the file is made anew

    mutable std::mutex snapshotMutex;
    mutable std::shared_ptr<const Snapshot> snapshot;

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
    Status storeChunks(sql::Db& db, const char* table, std::int64_t from, std::int64_t to,
        const std::function<QByteArray(std::int64_t start, std::int64_t end)>& blobOf);
    Status storePrints(sql::Db& db, const std::vector<std::uint64_t>& fps, std::int64_t from, std::int64_t to);
    Status storeRefs(sql::Db& db, const std::vector<paradox::RecordRef>& at, std::int64_t from, std::int64_t to);
    Status storeIdentity(const TableIdentity& id, const std::vector<paradox::RecordRef>* allRefs);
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
    // Answers of every lanes-th shard from the lane-th; moved when the shards
    // are no longer those listed (an update committed meanwhile).
    Status searchShards(sql::Db& db, const std::vector<Shard>& shards, size_t lane, size_t lanes, const Query& query,
        const Snapshot& table, SearchRound& round) const;
    IndexProgress progressNow() const
    {
        return IndexProgress { indexed.load(), processed.load(), records.load(), updating.load() };
    }
};

Status SearchIndexImpl::openWriter()
{
    for (int attempt = 0;; ++attempt) {
        auto foreign = removeForeignIndexFiles(file);
        if (!foreign)
            return fail(foreign.error());
        if (*foreign) {
            rebuiltAtOpen = true;
            generation++;
        }
        bool unusable = false;
        Status s;
        if (auto db = sql::Db::open(file)) {
            writer = std::move(*db);
            s = prepareSchema(unusable);
            if (s)
                s = load(unusable);
        } else {
            s = fail(db.error());
            unusable = QFileInfo::exists(file);
        }
        if (s)
            return {};
        writer.close();
        // A file that is no index of ours, or a damaged one, is derived data: made anew.
        if (!unusable || attempt > 0)
            return s;
        removeIndexFiles(file);
        rebuiltAtOpen = true;
        generation++;
    }
}

Status SearchIndexImpl::prepareSchema(bool& unusable)
{
    auto damagedOr = [&](const QString& what) {
        unusable = writer.damaged();
        return fail(what);
    };
    // auto_vacuum only takes on a new file, before its first table. Set
    // when it is not: setting it writes the file's header, and syncs, at
    // every open.
    auto vacuum = sql::Stmt::prepare(writer, QStringLiteral("PRAGMA auto_vacuum"));
    if (!vacuum)
        return damagedOr(vacuum.error());
    const bool incremental = vacuum->step() && vacuum->int64(0) == 2;
    if (Status s = vacuum->status(); !s)
        return damagedOr(s.error());
    vacuum = sql::Stmt();
    if (!incremental) {
        if (Status s = writer.exec("PRAGMA auto_vacuum = INCREMENTAL"); !s)
            return damagedOr(s.error());
    }
    if (Status s = writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -32768;"
                               "PRAGMA temp_store = MEMORY");
        !s)
        return damagedOr(s.error());
    sql::Transaction tx(writer);
    if (Status s = tx.begin("BEGIN IMMEDIATE"); !s)
        return damagedOr(s.error());
    auto tables = sql::Stmt::prepare(writer, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return damagedOr(tables.error());
    tables->step();
    if (Status s = tables->status(); !s)
        return damagedOr(s.error());
    const bool fresh = tables->int64(0) == 0;
    tables = sql::Stmt();
    if (fresh) {
        rebuiltAtOpen = true;
        const Status made = writer.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
                                        "CREATE TABLE shards(id INTEGER PRIMARY KEY, first INTEGER NOT NULL,"
                                        " count INTEGER NOT NULL);"
                                        "CREATE TABLE prints(chunk INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                                        "CREATE TABLE refs(chunk INTEGER PRIMARY KEY, data BLOB NOT NULL);");
        if (!made)
            return damagedOr(made.error());
        auto meta = sql::Stmt::prepare(writer,
            QStringLiteral("INSERT INTO meta(key, value) VALUES('format', ?1), ('table', ?2), ('next_shard', 1),"
                           " ('version', 0)"));
        if (!meta)
            return damagedOr(meta.error());
        meta->bind(1, std::int64_t(kFormat));
        meta->bind(2, tablePath);
        if (Status s = meta->run(); !s)
            return damagedOr(s.error());
    }
    return tx.commit();
}

Status SearchIndexImpl::load(bool& unusable)
{
    auto bad = [&](const QString& what) {
        unusable = true;
        return fail(what);
    };
    // One snapshot: another process committing meanwhile must not look like a mismatch.
    sql::Transaction tx(writer);
    if (Status s = tx.begin(); !s)
        return bad(s.error());
    auto meta = sql::Stmt::prepare(writer, QStringLiteral("SELECT key, value FROM meta"));
    if (!meta)
        return bad(meta.error());
    std::int64_t format = -1;
    QString table;
    QByteArray identityBlob;
    nextShard = 1;
    while (meta->step()) {
        const QString key = meta->text(0);
        if (key == u"format")
            format = meta->int64(1);
        else if (key == u"table")
            table = meta->text(1);
        else if (key == u"next_shard")
            nextShard = meta->int64(1);
        else if (key == u"version")
            version = meta->int64(1);
        else if (key == u"identity")
            identityBlob = meta->blob(1);
    }
    if (Status s = meta->status(); !s)
        return bad(s.error());
    if (format != kFormat || table != tablePath)
        return bad(QStringLiteral("it is not an index of this table in this format"));

    shards.clear();
    auto list = sql::Stmt::prepare(writer, QStringLiteral("SELECT id, first, count FROM shards ORDER BY first"));
    if (!list)
        return bad(list.error());
    while (list->step())
        shards.push_back(Shard { list->int64(0), list->int64(1), list->int64(2) });
    if (Status s = list->status(); !s)
        return bad(s.error());

    // The fingerprints' count only: they are read when the table must be read too.
    prints.clear();
    printsLoaded = false;
    printCount = 0;
    auto chunks = sql::Stmt::prepare(writer, QStringLiteral("SELECT chunk, length(data) FROM prints ORDER BY chunk"));
    if (!chunks)
        return bad(chunks.error());
    while (chunks->step()) {
        const std::int64_t bytes = chunks->int64(1);
        if (chunks->int64(0) * kPrintsPerChunk != printCount || bytes % 8 != 0)
            return bad(QStringLiteral("its fingerprints have gaps"));
        printCount += bytes / 8;
    }
    if (Status s = chunks->status(); !s)
        return bad(s.error());

    refs.clear();
    refs.reserve(size_t(printCount));
    auto where = sql::Stmt::prepare(writer, QStringLiteral("SELECT data FROM refs ORDER BY chunk"));
    if (!where)
        return bad(where.error());
    while (where->step()) {
        const QByteArray data = where->blob(0);
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
        for (qsizetype i = 0; i + 6 <= data.size(); i += 6) {
            refs.push_back(paradox::RecordRef { std::uint32_t(p[i]) | std::uint32_t(p[i + 1]) << 8
                    | std::uint32_t(p[i + 2]) << 16 | std::uint32_t(p[i + 3]) << 24,
                std::uint16_t(p[i + 4] | p[i + 5] << 8) });
        }
    }
    if (Status s = where->status(); !s)
        return bad(s.error());
    // Without the records' places the table is read once more, record by record.
    identity = std::int64_t(refs.size()) == printCount ? TableIdentity::fromBlob(identityBlob) : TableIdentity {};
    if (!identity.valid())
        refs.clear();

    // Shards cover the fingerprinted records without gaps.
    std::int64_t end = 0;
    for (const Shard& s : shards) {
        if (s.first != end || s.count < 0 || s.id >= nextShard)
            return bad(QStringLiteral("its shards do not follow each other"));
        end = s.end();
    }
    if (end != printCount)
        return bad(QStringLiteral("it has %1 fingerprints for %2 records").arg(printCount).arg(end));
    if (Status s = checkShards(writer, shards); !s)
        return bad(s.error());
    if (Status s = tx.commit(); !s)
        return bad(s.error());
    indexed = end;
    return {};
}

Status SearchIndexImpl::recreate()
{
    std::lock_guard lock(readMutex);
    readers.clear();
    writer.close();
    removeIndexFiles(file);
    generation++;
    damaged = false;
    shards.clear();
    prints.clear();
    printsLoaded = true;
    printCount = 0;
    refs.clear();
    identity = {};
    indexed = 0;
    if (Status s = openWriter(); !s) {
        damaged = true;
        return s;
    }
    return {};
}

Status SearchIndexImpl::checkBookkeeping()
{
    // Rows deleted or added since the open, while the form keeps the index open.
    sql::Transaction tx(writer);
    if (Status s = tx.begin(); !s)
        return fault(writer, s.error());
    auto v = sql::Stmt::prepare(writer, QStringLiteral("SELECT value FROM meta WHERE key = 'version'"));
    if (!v)
        return fault(writer, v.error());
    const bool found = v->step();
    if (Status s = v->status(); !s)
        return fault(writer, s.error());
    if (!found) {
        trouble = Trouble::Damaged;
        return fail(QStringLiteral("it has no version"));
    }
    if (v->int64(0) != version) {
        trouble = Trouble::Conflict;
        return fail(QStringLiteral("the index was changed by another process"));
    }
    v = sql::Stmt();
    if (Status s = checkShards(writer, shards); !s) {
        trouble = Trouble::Damaged;
        return s;
    }
    return tx.commit();
}

Status SearchIndexImpl::beginWrite(sql::Db& db, sql::Transaction& tx)
{
    if (Status s = tx.begin("BEGIN IMMEDIATE"); !s)
        return fault(db, s.error());
    auto v = sql::Stmt::prepare(db, QStringLiteral("SELECT value FROM meta WHERE key = 'version'"));
    if (!v)
        return fault(db, v.error());
    if (!v->step())
        return fault(db, v->status() ? QStringLiteral("the index has no version") : v->status().error());
    if (v->int64(0) != version) {
        trouble = Trouble::Conflict;
        return fail(QStringLiteral("the index was changed by another process"));
    }
    return {};
}

Status SearchIndexImpl::endWrite(sql::Db& db, sql::Transaction& tx)
{
    auto v = sql::Stmt::prepare(db, QStringLiteral("UPDATE meta SET value = ?1 WHERE key = 'version'"));
    if (!v)
        return fault(db, v.error());
    v->bind(1, version + 1);
    if (Status s = v->run(); !s)
        return fault(db, s.error());
    if (Status s = tx.commit(); !s)
        return fault(db, s.error());
    ++version;
    return {};
}

Status SearchIndexImpl::loadPrints()
{
    if (printsLoaded)
        return {};
    prints.clear();
    prints.reserve(size_t(printCount));
    auto chunks = sql::Stmt::prepare(writer, QStringLiteral("SELECT data FROM prints ORDER BY chunk"));
    if (!chunks)
        return fault(writer, chunks.error());
    while (chunks->step()) {
        const QByteArray data = chunks->blob(0);
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
        for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
            std::uint64_t v = 0;
            for (int b = 7; b >= 0; --b)
                v = (v << 8) | p[i + b];
            prints.push_back(v);
        }
    }
    if (Status s = chunks->status(); !s)
        return fault(writer, s.error());
    // Not as counted at the open: another process wrote meanwhile, which the version tells.
    if (std::int64_t(prints.size()) != printCount) {
        trouble = Trouble::Conflict;
        return fail(QStringLiteral("it has %1 fingerprints, not %2").arg(prints.size()).arg(printCount));
    }
    printsLoaded = true;
    return {};
}

// Entries from up to to of a per-record list, one blob per chunk of kPrintsPerChunk.
Status SearchIndexImpl::storeChunks(sql::Db& db, const char* table, std::int64_t from, std::int64_t to,
    const std::function<QByteArray(std::int64_t start, std::int64_t end)>& blobOf)
{
    if (to <= from)
        return {};
    auto put = sql::Stmt::prepare(
        db, QStringLiteral("INSERT OR REPLACE INTO %1(chunk, data) VALUES(?1, ?2)").arg(QLatin1String(table)));
    if (!put)
        return fault(db, put.error());
    for (std::int64_t chunk = from / kPrintsPerChunk; chunk * kPrintsPerChunk < to; ++chunk) {
        const std::int64_t start = chunk * kPrintsPerChunk;
        const QByteArray blob = blobOf(start, std::min(to, start + kPrintsPerChunk));
        put->bind(1, chunk);
        put->bindBlob(2, blob.constData(), int(blob.size()));
        if (Status s = put->run(); !s)
            return fault(db, s.error());
        put->reset();
    }
    return {};
}

Status SearchIndexImpl::storePrints(
    sql::Db& db, const std::vector<std::uint64_t>& fps, std::int64_t from, std::int64_t to)
{
    return storeChunks(
        db, "prints", from, to, [&](std::int64_t start, std::int64_t end) { return printsBlob(fps, start, end); });
}

Status SearchIndexImpl::storeRefs(
    sql::Db& db, const std::vector<paradox::RecordRef>& at, std::int64_t from, std::int64_t to)
{
    return storeChunks(
        db, "refs", from, to, [&](std::int64_t start, std::int64_t end) { return refsBlob(at, start, end); });
}

Status SearchIndexImpl::storeIdentity(const TableIdentity& id, const std::vector<paradox::RecordRef>* allRefs)
{
    sql::Transaction tx(writer);
    if (Status s = beginWrite(writer, tx); !s)
        return s;
    if (allRefs) {
        if (Status s = writer.exec("DELETE FROM refs"); !s)
            return fault(writer, s.error());
        if (Status s = storeRefs(writer, *allRefs, 0, std::int64_t(allRefs->size())); !s)
            return s;
    }
    auto put
        = sql::Stmt::prepare(writer, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('identity', ?1)"));
    if (!put)
        return fault(writer, put.error());
    const QByteArray blob = id.toBlob();
    put->bindBlob(1, blob.constData(), int(blob.size()));
    if (Status s = put->run(); !s)
        return fault(writer, s.error());
    if (Status s = endWrite(writer, tx); !s)
        return s;
    if (allRefs)
        refs = *allRefs;
    identity = id;
    return {};
}

Status SearchIndexImpl::dropFrom(std::int64_t position)
{
    const auto at = std::find_if(shards.begin(), shards.end(), [&](const Shard& s) { return s.end() > position; });
    if (at == shards.end())
        return {};
    const std::int64_t keep = at->first;
    sql::Transaction tx(writer);
    if (Status s = beginWrite(writer, tx); !s)
        return s;
    for (auto s = at; s != shards.end(); ++s) {
        if (Status d = writer.exec(QStringLiteral("DROP TABLE s%1").arg(s->id)); !d)
            return fault(writer, d.error());
    }
    auto drop = sql::Stmt::prepare(writer, QStringLiteral("DELETE FROM shards WHERE first >= ?1"));
    auto cut = sql::Stmt::prepare(writer, QStringLiteral("DELETE FROM prints WHERE chunk >= ?1"));
    if (!drop || !cut)
        return fault(writer, writer.lastError());
    drop->bind(1, keep);
    cut->bind(1, keep / kPrintsPerChunk);
    if (Status s = drop->run(); !s)
        return fault(writer, s.error());
    if (Status s = cut->run(); !s)
        return fault(writer, s.error());
    if (Status s = storePrints(writer, prints, keep / kPrintsPerChunk * kPrintsPerChunk, keep); !s)
        return s;
    if (Status s = endWrite(writer, tx); !s)
        return s;
    shards.erase(at, shards.end());
    prints.resize(size_t(keep));
    indexed = keep;
    // Emptied: give the pages back rather than keep a file of free space.
    if (keep == 0)
        (void)writer.exec("PRAGMA incremental_vacuum");
    return {};
}

Result<std::shared_ptr<const Snapshot>> SearchIndexImpl::currentSnapshot() const
{
    std::lock_guard lock(snapshotMutex);
    if (snapshot)
        return snapshot;
    auto table = paradox::Table::open(tablePath, paradox::Table::Mode::ReadOnly);
    if (!table)
        return fail(table.error());
    auto snap = std::make_shared<Snapshot>(std::move(*table));
    auto fields = mapFields(snap->table, tablePath);
    if (!fields)
        return fail(fields.error());
    snap->fields = *fields;
    snap->refs = snap->table.refs();
    snapshot = snap;
    return snapshot;
}

Status SearchIndexImpl::updateOnce(
    std::stop_token stop, const SearchIndex::ProgressCallback& progress, UpdateReport& report)
{
    trouble = Trouble::None;
    if (Status s = checkBookkeeping(); !s)
        return s;
    QElapsedTimer sinceTick;
    sinceTick.start();
    auto tick = [&](bool force) {
        if (progress && (force || sinceTick.elapsed() >= kProgressMs)) {
            sinceTick.restart();
            progress(progressNow());
        }
    };

    // Taken before anything is read: a write while the records are read shows next time.
    const TableIdentity before = identify(tablePath, paradox::memoPathFor(tablePath));
    const std::int64_t known = printsLoaded ? std::int64_t(prints.size()) : printCount;
    if (before.valid() && before == identity && known == before.records() && std::int64_t(refs.size()) == known) {
        // Nothing changed: no record is read, and the records are where they were.
        auto same = paradox::Table::openKnown(tablePath, refs);
        auto fields = same ? mapFields(*same, tablePath) : Result<FieldMap>(fail(same.error()));
        if (fields) {
            auto snap = std::make_shared<Snapshot>(std::move(*same));
            snap->fields = *fields;
            snap->refs = refs;
            {
                std::lock_guard lock(snapshotMutex);
                snapshot = snap;
            }
            report.records = known;
            records = known;
            processed = known;
            tick(true);
            return {};
        }
    }

    if (Status s = loadPrints(); !s)
        return s;
    auto opened = paradox::Table::open(tablePath, paradox::Table::Mode::ReadOnly);
    if (!opened)
        return fail(opened.error());
    auto snap = std::make_shared<Snapshot>(std::move(*opened));
    auto fields = mapFields(snap->table, tablePath);
    if (!fields)
        return fail(fields.error());
    snap->fields = *fields;

    // Records only added (the same files, grown; the indexed records where
    // they were): the indexed ones are taken as they are, but for those in
    // the block the first new one may have joined. A foreign writer that
    // rewrote an indexed record and appended in the same go, leaving its
    // blocks in place, is not seen until the next full check: the table
    // replaced, or any other change, is.
    std::int64_t trusted = 0;
    if (before.mayHaveGrownFrom(identity) && known == identity.records() && refs.size() == prints.size()) {
        const std::vector<paradox::RecordRef> now = snap->table.refs();
        const bool inPlace = now.size() >= refs.size()
            && std::equal(refs.begin(), refs.end(), now.begin(),
                [](paradox::RecordRef a, paradox::RecordRef b) { return a.block == b.block && a.slot == b.slot; });
        if (inPlace) {
            trusted = known;
            while (trusted > 0 && refs[size_t(trusted - 1)].block == refs[size_t(known - 1)].block)
                --trusted;
        }
    }

    // The record bytes only: each one's fingerprint, and where it lives.
    const std::int64_t n = snap->table.recordCount();
    const size_t recordSize = size_t(snap->table.info().recordSize);
    std::vector<std::uint64_t> fps;
    fps.reserve(size_t(n));
    snap->refs.reserve(size_t(n));
    const Status scanned = snap->table.scanRaw([&](std::int64_t at, paradox::RecordRef ref, const char* record) {
        if (at < trusted) {
            fps.push_back(prints[size_t(at)]);
        } else {
            fps.push_back(fingerprint(record, recordSize));
            ++report.fingerprinted;
        }
        snap->refs.push_back(ref);
        return true;
    });
    if (!scanned)
        return fail(scanned.error());
    report.records = n;
    records = n;
    const Status built = bringInStep(snap, fps, stop, tick, report);
    if (!built || report.stopped || std::int64_t(prints.size()) != n)
        return built;
    // Known from now on, unless it changed while it was read.
    if (identify(tablePath, paradox::memoPathFor(tablePath)) != before)
        return {};
    const bool refsKnown = refs.size() == snap->refs.size()
        && std::equal(refs.begin(), refs.end(), snap->refs.begin(),
            [](paradox::RecordRef a, paradox::RecordRef b) { return a.block == b.block && a.slot == b.slot; });
    if (refsKnown && before == identity)
        return {};
    return storeIdentity(before, refsKnown ? nullptr : &snap->refs);
}

Status SearchIndexImpl::bringInStep(const std::shared_ptr<Snapshot>& snap, const std::vector<std::uint64_t>& fps,
    std::stop_token stop, const std::function<void(bool)>& tick, UpdateReport& report)
{
    const std::int64_t n = std::int64_t(fps.size());

    const std::int64_t stored = std::int64_t(prints.size());
    const std::int64_t common = std::min(n, stored);
    std::int64_t same = 0;
    while (same < common && fps[size_t(same)] == prints[size_t(same)])
        ++same;
    if (same < stored) {
        report.changedFrom = same;
        if (Status s = dropFrom(same); !s)
            return s;
    }
    {
        std::lock_guard lock(snapshotMutex);
        snapshot = snap;
    }
    processed = std::int64_t(prints.size());
    tick(true);
    if (std::int64_t(prints.size()) >= n)
        return {};

    // A small last shard is built again with the new records rather than left small.
    const bool parallel = threads > 1 && n - std::int64_t(prints.size()) >= kParallelFrom;
    if (parallel && !shards.empty() && shards.back().count < kMinShard) {
        if (Status s = dropFrom(shards.back().first); !s)
            return s;
        processed = std::int64_t(prints.size());
    }
    const Status built
        = parallel ? buildInParallel(*snap, fps, stop, tick, report) : addInPlace(*snap, fps, stop, tick, report);
    tick(true);
    return built;
}

Status SearchIndexImpl::addInPlace(const Snapshot& snap, const std::vector<std::uint64_t>& fps, std::stop_token stop,
    const std::function<void(bool)>& tick, UpdateReport& report)
{
    const std::int64_t n = std::int64_t(fps.size());
    std::int64_t pos = std::int64_t(prints.size());
    while (pos < n && !stop.stop_requested()) {
        const std::int64_t batchEnd = std::min(n, pos + kBatch);
        sql::Transaction tx(writer);
        if (Status s = beginWrite(writer, tx); !s)
            return s;
        const bool newShard = shards.empty();
        Shard shard = newShard ? Shard { nextShard, pos, 0 } : shards.back();
        if (newShard) {
            if (Status s = writer.exec(createShardSql("main", shard.id)); !s)
                return fault(writer, s.error());
        }
        auto insert = sql::Stmt::prepare(writer, insertSql(shard.id));
        if (!insert)
            return fault(writer, insert.error());
        std::int64_t end = pos;
        int unreadable = 0;
        for (; end < batchEnd; ++end) {
            if (stop.stop_requested())
                break;
            bindRecord(*insert, end, readRecord(snap, end, unreadable), snap.fields);
            if (Status s = insert->run(); !s)
                return fault(writer, s.error());
            insert->reset();
            ++processed;
            tick(false);
        }
        shard.count += end - pos;
        auto record = sql::Stmt::prepare(
            writer, QStringLiteral("INSERT OR REPLACE INTO shards(id, first, count) VALUES(?1, ?2, ?3)"));
        if (!record)
            return fault(writer, record.error());
        record->bind(1, shard.id);
        record->bind(2, shard.first);
        record->bind(3, shard.count);
        if (Status s = record->run(); !s)
            return fault(writer, s.error());
        if (newShard) {
            auto next
                = sql::Stmt::prepare(writer, QStringLiteral("UPDATE meta SET value = ?1 WHERE key = 'next_shard'"));
            if (!next)
                return fault(writer, next.error());
            next->bind(1, shard.id + 1);
            if (Status s = next->run(); !s)
                return fault(writer, s.error());
        }
        if (Status s = storePrints(writer, fps, pos, end); !s)
            return s;
        insert = sql::Stmt();
        if (Status s = endWrite(writer, tx); !s)
            return s;
        if (newShard) {
            shards.push_back(shard);
            nextShard = shard.id + 1;
        } else {
            shards.back() = shard;
        }
        prints.insert(prints.end(), fps.begin() + pos, fps.begin() + end);
        indexed = end;
        report.added += end - pos;
        report.unreadable += unreadable;
        pos = end;
    }
    report.stopped = pos < n;
    return {};
}

BuiltShard SearchIndexImpl::buildShard(
    const Snapshot& snap, const Shard& shard, std::stop_token stop, const std::atomic<bool>& abort)
{
    BuiltShard out;
    out.file = TempFile(QStringLiteral("%1-build-%2").arg(file).arg(shard.id));
    // Whatever is at that name (a link, what a killed build left) goes first.
    removeIndexFiles(out.file.path());
    auto mem = sql::Db::open(out.file.path());
    if (!mem) {
        out.error = mem.error();
        return out;
    }
    auto failed = [&](const QString& why) {
        out.error = why;
        return std::move(out);
    };
    // Scratch: nothing of it needs to survive a crash.
    if (Status s = mem->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                             "PRAGMA cache_size = -16384");
        !s)
        return failed(s.error());
    if (Status s = mem->exec(createShardSql("main", shard.id)); !s)
        return failed(s.error());
    if (Status s = mem->exec("BEGIN"); !s)
        return failed(s.error());
    auto insert = sql::Stmt::prepare(*mem, insertSql(shard.id));
    if (!insert)
        return failed(insert.error());
    for (std::int64_t pos = shard.first; pos < shard.end(); ++pos) {
        if (abort || stop.stop_requested())
            return failed(QStringLiteral("stopped"));
        bindRecord(*insert, pos, readRecord(snap, pos, out.unreadable), snap.fields);
        if (Status s = insert->run(); !s)
            return failed(s.error());
        insert->reset();
        ++processed;
    }
    insert = sql::Stmt();
    if (Status s = mem->exec("COMMIT"); !s)
        return failed(s.error());
    // One segment: smaller, and searched faster, than what the merges leave.
    if (Status s = mem->exec(QStringLiteral("INSERT INTO s%1(s%1) VALUES('optimize')").arg(shard.id)); !s)
        return failed(s.error());
    out.db = std::move(*mem);
    out.ready = true;
    return out;
}

Status SearchIndexImpl::commitShard(
    const Shard& shard, BuiltShard& built, const std::vector<std::uint64_t>& fps, bool last)
{
    // A connection of its own, closed after: the writer's FTS5 tables never
    // see their storage written behind their back. Synced with the last
    // shard only: a sync of each cost a third of the build, and a build cut
    // short by a crash is checked and made again like any other damage.
    auto opened = sql::Db::open(file, false, true);
    if (!opened) {
        trouble = Trouble::Damaged;
        return fail(opened.error());
    }
    sql::Db& db = *opened;
    // The builder's exclusive lock is let go with its connection.
    built.db.close();
    if (Status s
        = db.exec(QStringLiteral("PRAGMA synchronous = %1").arg(last ? QLatin1String("NORMAL") : QLatin1String("OFF")));
        !s)
        return fault(db, s.error());
    auto attach = sql::Stmt::prepare(db, QStringLiteral("ATTACH ?1 AS src"));
    if (!attach)
        return fault(db, attach.error());
    attach->bind(1, built.file.path());
    if (Status s = attach->run(); !s) {
        trouble = Trouble::Passing;
        return s;
    }
    attach = sql::Stmt();
    sql::Transaction tx(db);
    if (Status s = beginWrite(db, tx); !s)
        return s;
    QString copy = createShardSql("main", shard.id) + u';';
    for (const char* t : kShadowTables) {
        copy += QStringLiteral("DELETE FROM main.s%1_%2; INSERT INTO main.s%1_%2 SELECT * FROM src.s%1_%2;")
                    .arg(shard.id)
                    .arg(QLatin1String(t));
    }
    copy += QStringLiteral("INSERT INTO shards(id, first, count) VALUES(%1, %2, %3);"
                           "UPDATE meta SET value = %4 WHERE key = 'next_shard';")
                .arg(shard.id)
                .arg(shard.first)
                .arg(shard.count)
                .arg(shard.id + 1);
    if (Status s = db.exec(copy); !s)
        return fault(db, s.error());
    if (Status s = storePrints(db, fps, shard.first, shard.end()); !s)
        return s;
    if (Status s = endWrite(db, tx); !s)
        return s;
    shards.push_back(shard);
    nextShard = shard.id + 1;
    prints.insert(prints.end(), fps.begin() + shard.first, fps.begin() + shard.end());
    indexed = shard.end();
    return {};
}

Status SearchIndexImpl::buildInParallel(const Snapshot& snap, const std::vector<std::uint64_t>& fps,
    std::stop_token stop, const std::function<void(bool)>& tick, UpdateReport& report)
{
    // What a killed build left beside the index.
    const QFileInfo index(file);
    for (const QString& name :
        QDir(index.absolutePath())
            .entryList({ index.fileName() + QStringLiteral("-build-*") }, QDir::Files | QDir::System))
        removeIndexFiles(index.absoluteDir().filePath(name));
    const std::int64_t start = std::int64_t(prints.size());
    const std::int64_t todo = std::int64_t(fps.size()) - start;
    // Twice as many shards as threads, so that the first ones are searchable halfway.
    const std::int64_t wanted = std::clamp((todo + 2 * threads - 1) / (2 * threads), kMinShard, kMaxShard);
    const std::int64_t count = std::max<std::int64_t>(1, todo / wanted);
    const std::int64_t size = (todo + count - 1) / count;
    std::vector<Shard> plan;
    for (std::int64_t first = start, id = nextShard; first < start + todo; first += size, ++id)
        plan.push_back(Shard { id, first, std::min(size, start + todo - first) });

    std::vector<BuiltShard> built(plan.size());
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<size_t> next { 0 };
    std::atomic<bool> abort { false };
    size_t committed = 0; // under mutex
    std::vector<std::thread> workers;
    const int workerCount = int(std::min<size_t>(size_t(threads), plan.size()));
    for (int w = 0; w < workerCount; ++w) {
        workers.emplace_back([&] {
            for (;;) {
                const size_t j = next++;
                if (j >= plan.size() || abort)
                    return;
                {
                    // Disk: one shard at most waiting to be copied beside those being built.
                    std::unique_lock lock(mutex);
                    done.wait(lock, [&] { return j < committed + size_t(threads) + 1 || abort; });
                }
                BuiltShard b = buildShard(snap, plan[j], stop, abort);
                b.ready = true;
                std::lock_guard lock(mutex);
                built[j] = std::move(b);
                done.notify_all();
            }
        });
    }
    struct Joiner {
        std::vector<std::thread>& threads;
        std::atomic<bool>& abort;
        std::mutex& mutex;
        std::condition_variable& done;
        ~Joiner()
        {
            {
                std::lock_guard lock(mutex);
                abort = true;
            }
            done.notify_all();
            for (std::thread& t : threads)
                t.join();
        }
    } joiner { workers, abort, mutex, done };

    // Committed in order, so that the searchable records always start at the first.
    for (size_t j = 0; j < plan.size(); ++j) {
        BuiltShard shard;
        {
            std::unique_lock lock(mutex);
            while (!built[j].ready) {
                done.wait_for(lock, std::chrono::milliseconds(kProgressMs));
                lock.unlock();
                tick(false);
                lock.lock();
            }
            shard = std::move(built[j]);
        }
        if (!shard.error.isEmpty()) {
            if (stop.stop_requested()) {
                report.stopped = true;
                return {};
            }
            trouble = Trouble::Passing;
            return fail(shard.error);
        }
        if (Status s = commitShard(plan[j], shard, fps, j + 1 == plan.size()); !s)
            return s;
        {
            std::lock_guard lock(mutex);
            committed = j + 1;
        }
        done.notify_all();
        report.added += plan[j].count;
        report.unreadable += shard.unreadable;
        tick(false);
    }
    return {};
}

SearchIndex::SearchIndex(std::unique_ptr<SearchIndexImpl> impl)
    : m_impl(std::move(impl))
{
}

SearchIndex::~SearchIndex() = default;

QString SearchIndex::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tilist");
}

QString SearchIndex::indexFile(const QString& tablePath, const QString& directory)
{
    const QFileInfo info(tablePath);
    const QString canonical = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    return QDir(dir).filePath(QStringLiteral("search-%1.sqlite").arg(QString::fromLatin1(hash.left(32))));
}

Result<std::unique_ptr<SearchIndex>> SearchIndex::open(const QString& tablePath, const IndexOptions& options)
{
    const QFileInfo info(tablePath);
    if (!info.isFile())
        return fail(QStringLiteral("%1: no such table").arg(tablePath));
    const QString dir = options.directory.isEmpty() ? defaultDirectory() : options.directory;
    if (Status s = makePrivateDirectory(dir); !s)
        return fail(s.error());
    auto impl = std::make_unique<SearchIndexImpl>();
    impl->tablePath = info.canonicalFilePath();
    impl->file = indexFile(tablePath, dir);
    const int cores = int(std::thread::hardware_concurrency());
    impl->threads = options.threads > 0 ? options.threads : std::clamp(cores, 1, kMaxThreads);
    // A search holds no shard in memory: each one on a thread of its own, as far as the cores go.
    impl->searchThreads = options.threads > 0 ? options.threads : std::clamp(cores, 1, kMaxSearchThreads);
    if (Status s = impl->openWriter(); !s)
        return fail(QStringLiteral("the search index %1 cannot be used: %2").arg(impl->file, s.error()));
    return std::unique_ptr<SearchIndex>(new SearchIndex(std::move(impl)));
}

QString SearchIndex::path() const
{
    return m_impl->file;
}

IndexProgress SearchIndex::progress() const
{
    return m_impl->progressNow();
}

bool SearchIndex::needsRebuild() const
{
    return m_impl->damaged;
}

Result<UpdateReport> SearchIndex::update(std::stop_token stop, const ProgressCallback& progress)
{
    SearchIndexImpl& d = *m_impl;
    std::lock_guard lock(d.updateMutex);
    return d.updateLocked(stop, progress);
}

Result<UpdateReport> SearchIndexImpl::updateLocked(std::stop_token stop, const SearchIndex::ProgressCallback& progress)
{
    updating = true;
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done { updating };
    UpdateReport report;
    report.rebuilt = std::exchange(rebuiltAtOpen, false);
    bool remade = false; // once a call at most: a second failure is reported
    for (int attempt = 0;; ++attempt) {
        // Deleted from the cache while open: the writer would go on writing a file no one can open.
        if (writer.isOpen() && !QFileInfo::exists(file))
            damaged = true;
        if (damaged) {
            remade = true;
            if (Status s = recreate(); !s)
                return fail(QStringLiteral("the search index could not be rebuilt: %1").arg(s.error()));
            report.rebuilt = true;
        } else if (!writer.isOpen()) {
            if (Status s = openWriter(); !s)
                return fail(QStringLiteral("the search index %1 cannot be used: %2").arg(file, s.error()));
            report.rebuilt = std::exchange(rebuiltAtOpen, false) || report.rebuilt;
        }
        const Status s = updateOnce(stop, progress, report);
        if (s)
            return report;
        switch (trouble) {
        case Trouble::None: // the table's, said in its words
            return fail(s.error());
        case Trouble::Passing:
            return fail(QStringLiteral("the search index could not be updated: %1").arg(s.error()));
        case Trouble::Damaged:
            if (remade)
                return fail(QStringLiteral("the search index could not be rebuilt: %1").arg(s.error()));
            damaged = true;
            break;
        case Trouble::Conflict: {
            if (attempt >= 2)
                return fail(QStringLiteral("the search index could not be updated: %1").arg(s.error()));
            // Another process wrote the index: start from what it left.
            bool unusable = false;
            if (Status l = load(unusable); !l)
                damaged = true;
            break;
        }
        }
    }
}

Status SearchIndexImpl::rebuildAfter(int seenGeneration, const SearchIndex::ProgressCallback& progress)
{
    std::lock_guard lock(updateMutex);
    // Made anew by another thread since that search: brought in step only.
    if (generation == seenGeneration)
        damaged = true;
    auto report = updateLocked({}, progress);
    if (!report)
        return fail(report.error());
    return {};
}

Status SearchIndexImpl::searchShards(sql::Db& db, const std::vector<Shard>& shards, size_t lane, size_t lanes,
    const Query& query, const Snapshot& table, SearchRound& round) const
{
    auto run = [&](const Shard& shard, const QString& sql, const QString& match,
                   const std::function<void(sql::Stmt&)>& row) -> Status {
        auto stmt = sql::Stmt::prepare(db, sql.arg(shard.id));
        if (!stmt)
            return fail(stmt.error());
        if (!match.isEmpty())
            stmt->bind(1, match);
        while (stmt->step())
            row(*stmt);
        return stmt->status();
    };
    const QString expression = query.matchExpression();

    // First the statistics of this lane's shards; every lane waits for all of them.
    sql::Transaction tx(db);
    Status s = tx.begin();
    bool& moved = round.moved[lane];
    if (s) {
        auto list = sql::Stmt::prepare(db, QStringLiteral("SELECT id FROM shards ORDER BY first"));
        if (!list) {
            s = fail(list.error());
        } else {
            size_t k = 0;
            while (list->step())
                moved = moved || k >= shards.size() || shards[k++].id != list->int64(0);
            s = list->status();
            moved = moved || k != shards.size();
        }
    }
    for (size_t j = lane; s && !moved && j < shards.size(); j += lanes) {
        bool found = false;
        auto keep = [&](sql::Stmt& st) {
            round.stats[j] = parseStats(st.blob(0));
            found = true;
        };
        s = run(
            shards[j], QStringLiteral("SELECT tl_stats(s%1) FROM s%1 WHERE s%1 MATCH ?1 LIMIT 1"), expression, keep);
        // No match here: the shard's size counts all the same.
        if (s && !found)
            s = run(shards[j], QStringLiteral("SELECT tl_stats(s%1) FROM s%1 LIMIT 1"), {}, keep);
    }
    round.barrier.arrive_and_wait();
    if (!s || moved)
        return s;

    auto readText = [&](std::int64_t pos, TIField field) -> QString {
        if (pos < 0 || pos >= std::int64_t(table.refs.size()))
            return {};
        auto v = table.table.readField(table.refs[size_t(pos)], table.fields[size_t(field)]);
        const QString* text = v ? std::get_if<QString>(&*v) : nullptr;
        return text ? text->trimmed() : QString();
    };
    const QString matchSql = QStringLiteral("SELECT rowid, tl_rank(s%1, ?2) FROM s%1 WHERE s%1 MATCH ?1");
    const QString nameSql = QStringLiteral("SELECT rowid FROM s%1 WHERE s%1 MATCH ?1 LIMIT 20");
    const QString titleSql = QStringLiteral("SELECT rowid, bm25(s%1, %2) AS r FROM s%1 WHERE s%1 MATCH ?1"
                                            " ORDER BY r LIMIT 20")
                                 .arg(QLatin1String("%1"), QLatin1String(kTitleWeights));
    const auto name = query.nameCandidate();
    const QStringList titleWords = query.titleWords();
    for (size_t j = lane; j < shards.size(); j += lanes) {
        ShardHits& hits = round.hits[j];
        auto stmt = sql::Stmt::prepare(db, matchSql.arg(shards[j].id));
        if (!stmt)
            return fail(stmt.error());
        stmt->bind(1, expression);
        stmt->bindBlob(2, round.rankArgument.constData(), int(round.rankArgument.size()));
        while (stmt->step())
            hits.scored.emplace_back(stmt->real(1), stmt->int64(0));
        s = stmt->status();
        if (s && name) {
            s = run(shards[j], nameSql, query.nameExpression(), [&](sql::Stmt& st) {
                const QString have = readText(st.int64(0), TIField::TIName);
                if (have.compare(*name, Qt::CaseInsensitive) == 0
                    || have.compare(QStringLiteral("TI") + *name, Qt::CaseInsensitive) == 0)
                    hits.named.push_back(st.int64(0));
            });
        }
        if (s && !titleWords.isEmpty()) {
            s = run(shards[j], titleSql, query.titleExpression(), [&](sql::Stmt& st) {
                if (Words(readText(st.int64(0), TIField::TITitle)).foldedList() == titleWords)
                    hits.titled.emplace_back(st.real(1), st.int64(0));
            });
        }
        if (!s)
            return s;
    }
    return tx.commit();
}

namespace {

    // Hits checked against the records' own text: the records of a batch in
    // an FTS5 table of their own, made as the shards are, and the query
    // matched against it once. The index only proposes; a row that does not
    // hold what the record holds (added by someone, or left over) gives no hit.
    class RecordCheck {
    public:
        Status open()
        {
            auto db = sql::Db::open(QStringLiteral(":memory:"));
            if (!db)
                return fail(db.error());
            m_db = std::move(*db);
            if (Status s = m_db.exec(createShardSql("main", 0)); !s)
                return s;
            auto insert = sql::Stmt::prepare(m_db, insertSql(0));
            auto match = sql::Stmt::prepare(m_db, QStringLiteral("SELECT rowid FROM s0 WHERE s0 MATCH ?1"));
            if (!insert || !match)
                return fail(m_db.lastError());
            m_insert = std::move(*insert);
            m_match = std::move(*match);
            return {};
        }

        // Which of the records (by their index in records) hold what expression asks.
        Result<std::vector<bool>> matches(
            const QString& expression, const std::vector<std::vector<paradox::Value>>& records, const FieldMap& map)
        {
            std::vector<bool> out(records.size(), false);
            if (records.empty())
                return out;
            if (Status s = m_db.exec("INSERT INTO s0(s0) VALUES('delete-all'); BEGIN"); !s)
                return fail(s.error());
            for (size_t k = 0; k < records.size(); ++k) {
                bindRecord(m_insert, std::int64_t(k), records[k], map);
                Status s = m_insert.run();
                m_insert.reset();
                if (!s) {
                    (void)m_db.exec("ROLLBACK");
                    return fail(s.error());
                }
            }
            if (Status s = m_db.exec("COMMIT"); !s)
                return fail(s.error());
            m_match.bind(1, expression);
            while (m_match.step()) {
                const std::int64_t k = m_match.int64(0);
                if (k >= 0 && k < std::int64_t(out.size()))
                    out[size_t(k)] = true;
            }
            Status s = m_match.status();
            m_match.reset();
            if (!s)
                return fail(s.error());
            return out;
        }

        bool isOpen() const { return m_db.isOpen(); }

    private:
        sql::Db m_db;
        sql::Stmt m_insert;
        sql::Stmt m_match;
    };

    // Where a search goes next: the named hits, the titled ones, then the rest
    // by score; each record once. The scores are sorted as far as asked.
    class Candidates {
    public:
        Candidates(std::vector<std::int64_t> named, std::vector<std::pair<double, std::int64_t>> titled,
            std::vector<std::pair<double, std::int64_t>>& scored)
            : m_named(std::move(named))
            , m_titled(std::move(titled))
            , m_scored(scored)
        {
            std::sort(m_titled.begin(), m_titled.end());
        }

        std::vector<std::int64_t> next(size_t count)
        {
            std::vector<std::int64_t> out;
            auto take = [&](std::int64_t pos) {
                if (m_seen.insert(pos).second)
                    out.push_back(pos);
            };
            for (; out.size() < count && m_at < m_named.size(); ++m_at)
                take(m_named[m_at]);
            for (; out.size() < count && m_at - m_named.size() < m_titled.size(); ++m_at)
                take(m_titled[m_at - m_named.size()].second);
            while (out.size() < count && m_scoredAt < m_scored.size()) {
                if (m_scoredAt == m_sorted) {
                    // Each name or title hit can take the place of one of the best by score.
                    const size_t more = std::min(m_scored.size(), m_sorted + count + m_seen.size());
                    std::partial_sort(m_scored.begin() + std::ptrdiff_t(m_sorted),
                        m_scored.begin() + std::ptrdiff_t(more), m_scored.end());
                    m_sorted = more;
                }
                take(m_scored[m_scoredAt++].second);
            }
            return out;
        }

    private:
        std::vector<std::int64_t> m_named;
        std::vector<std::pair<double, std::int64_t>> m_titled;
        std::vector<std::pair<double, std::int64_t>>& m_scored;
        std::unordered_set<std::int64_t> m_seen;
        size_t m_at = 0; // in named, then titled
        size_t m_scoredAt = 0;
        size_t m_sorted = 0; // scored is sorted up to here
    };

    // One search against the index as it is. indexFault: it failed on the
    // index itself (any SQLite error there), not on the table.
    Result<SearchResult> searchOnce(const SearchIndexImpl& d, const Query& query, int limit,
        const SearchIndex::RecordFilter& within, bool& indexFault)
    {
        std::lock_guard lock(d.readMutex);
        if (d.readerGeneration != d.generation) {
            d.readers.clear();
            d.readerGeneration = d.generation;
        }
        auto snap = d.currentSnapshot();
        if (!snap)
            return fail(snap.error());
        const Snapshot& table = **snap;
        auto onIndex = [&](const QString& why) -> Result<SearchResult> {
            indexFault = true;
            return fail(why);
        };
        // Sized once: the lanes hold pointers into it.
        if (d.readers.size() < size_t(d.searchThreads))
            d.readers.resize(size_t(d.searchThreads));
        auto reader = [&](size_t lane) -> Result<sql::Db*> {
            if (!d.readers[lane].isOpen()) {
                // A link or another file's hard link put in its place is not read, let alone written.
                auto foreign = removeForeignIndexFiles(d.file);
                if (!foreign)
                    return fail(foreign.error());
                if (*foreign)
                    return fail(QStringLiteral("it was replaced by a link"));
                auto db = sql::Db::open(d.file, false);
                if (!db)
                    return fail(db.error());
                if (Status s = registerRanking(*db); !s)
                    return fail(s.error());
                d.readers[lane] = std::move(*db);
            }
            return &d.readers[lane];
        };

        SearchResult result;
        result.records = std::int64_t(table.refs.size());
        std::vector<Shard> shards;
        std::unique_ptr<SearchRound> round;
        // A commit between the list and the shards' answers: asked again. An
        // update commits a shard every few seconds at most.
        for (int attempt = 0;; ++attempt) {
            auto first = reader(0);
            if (!first)
                return onIndex(first.error());
            shards.clear();
            {
                auto list
                    = sql::Stmt::prepare(**first, QStringLiteral("SELECT id, first, count FROM shards ORDER BY first"));
                if (!list)
                    return onIndex(list.error());
                while (list->step())
                    shards.push_back(Shard { list->int64(0), list->int64(1), list->int64(2) });
                if (Status s = list->status(); !s)
                    return onIndex(s.error());
            }
            const size_t lanes = std::max<size_t>(1, std::min(size_t(d.searchThreads), shards.size()));
            std::vector<sql::Db*> dbs;
            for (size_t lane = 0; lane < lanes; ++lane) {
                auto db = reader(lane);
                if (!db)
                    return onIndex(db.error());
                dbs.push_back(*db);
            }
            round = std::make_unique<SearchRound>(shards.size(), lanes);
            std::vector<Status> status(lanes);
            std::vector<std::thread> helpers;
            auto work = [&](size_t lane) {
                status[lane] = d.searchShards(*dbs[lane], shards, lane, lanes, query, table, *round);
            };
            for (size_t lane = 1; lane < lanes; ++lane)
                helpers.emplace_back(work, lane);
            work(0);
            for (std::thread& t : helpers)
                t.join();
            for (size_t lane = 0; lane < lanes; ++lane) {
                if (!status[lane])
                    return onIndex(status[lane].error());
            }
            if (std::find(round->moved.begin(), round->moved.end(), true) == round->moved.end() || attempt >= 2)
                break;
        }

        std::vector<std::pair<double, std::int64_t>> scored;
        std::vector<std::int64_t> named;
        std::vector<std::pair<double, std::int64_t>> titled;
        for (const Shard& s : shards)
            result.indexed += s.count;
        for (ShardHits& h : round->hits) {
            scored.insert(scored.end(), h.scored.begin(), h.scored.end());
            named.insert(named.end(), h.named.begin(), h.named.end());
            titled.insert(titled.end(), h.titled.begin(), h.titled.end());
        }
        if (within) {
            std::erase_if(scored, [&within](const auto& hit) { return !within(hit.second + 1); });
            std::erase_if(named, [&within](std::int64_t pos) { return !within(pos + 1); });
            std::erase_if(titled, [&within](const auto& hit) { return !within(hit.second + 1); });
        }
        result.matches = std::int64_t(scored.size());
        std::unordered_map<std::int64_t, double> scores;
        scores.reserve(scored.size());
        for (const auto& [score, pos] : scored)
            scores.emplace(pos, score);

        // Name hits, then title hits, then the best by bm25 (table order among
        // equals). The hits' records read, checked and their snippets made on
        // the lanes too: each is a few memos to go through.
        const QString expression = query.matchExpression();
        Candidates candidates(std::move(named), std::move(titled), scored);
        std::vector<RecordCheck> checks(size_t(d.searchThreads));
        for (;;) {
            // In batches of a bounded size: an export of every hit holds a few records at a time.
            const std::vector<std::int64_t> batch
                = candidates.next(std::min<size_t>(kCheckBatch, size_t(limit) - size_t(result.hits.size())));
            if (batch.empty())
                break;
            std::vector<std::optional<Hit>> made(batch.size());
            std::vector<Status> status(checks.size());
            auto makeHits = [&](size_t lane, size_t lanes) {
                std::vector<size_t> mine;
                std::vector<std::vector<paradox::Value>> records;
                for (size_t k = lane; k < batch.size(); k += lanes) {
                    const std::int64_t pos = batch[k];
                    if (pos < 0 || pos >= std::int64_t(table.refs.size()))
                        continue;
                    int unreadable = 0;
                    mine.push_back(k);
                    records.push_back(readRecord(table, pos, unreadable));
                }
                auto holds = checks[lane].matches(expression, records, table.fields);
                if (!holds) {
                    status[lane] = fail(holds.error());
                    return;
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    if (!(*holds)[i])
                        continue;
                    const size_t k = mine[i];
                    const std::int64_t pos = batch[k];
                    const std::vector<paradox::Value>& values = records[i];
                    const TIRecord record = recordOf(values, table.fields);
                    Hit hit;
                    hit.recordNumber = pos + 1;
                    hit.name = record.TIName;
                    hit.title = record.TITitle;
                    const auto score = scores.find(pos);
                    hit.score = score == scores.end() ? 0.0 : score->second;
                    hit.snippet = makeSnippet(query, record);
                    made[k] = std::move(hit);
                }
            };
            const size_t lanes = std::max<size_t>(1, std::min(checks.size(), batch.size() / 4));
            for (size_t lane = 0; lane < lanes; ++lane) {
                if (RecordCheck& check = checks[lane]; !check.isOpen()) {
                    if (Status s = check.open(); !s)
                        return fail(QStringLiteral("the hits cannot be checked: %1").arg(s.error()));
                }
            }
            std::vector<std::thread> helpers;
            for (size_t lane = 1; lane < lanes; ++lane)
                helpers.emplace_back(makeHits, lane, lanes);
            makeHits(0, lanes);
            for (std::thread& t : helpers)
                t.join();
            for (const Status& s : status) {
                if (!s)
                    return fail(QStringLiteral("the hits cannot be checked: %1").arg(s.error()));
            }
            for (std::optional<Hit>& h : made) {
                if (h)
                    result.hits.append(std::move(*h));
                else
                    --result.matches; // not what the record holds
            }
        }
        return result;
    }

} // namespace

Result<SearchResult> SearchIndex::search(const Query& query, int limit, const ProgressCallback& rebuilding) const
{
    return search(query, limit, RecordFilter(), rebuilding);
}

Result<SearchResult> SearchIndex::search(
    const Query& query, int limit, const RecordFilter& within, const ProgressCallback& rebuilding) const
{
    SearchIndexImpl& d = *m_impl;
    limit = std::max(1, limit);
    const int seen = d.generation;
    bool indexFault = false;
    auto result = searchOnce(d, query, limit, within, indexFault);
    if (result || !indexFault)
        return result;
    // Whatever failed in the index (damaged, a table gone, a link in its
    // place), it is derived data: made anew once, then asked again.
    if (Status s = d.rebuildAfter(seen, rebuilding); !s)
        return fail(s.error());
    indexFault = false;
    result = searchOnce(d, query, limit, within, indexFault);
    if (!result && indexFault)
        return fail(QStringLiteral("the search index could not be rebuilt: %1").arg(result.error()));
    if (result)
        result->rebuilt = true;
    return result;
}

} // namespace search
