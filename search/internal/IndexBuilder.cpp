#include "search/internal/IndexImpl.h"

#include "search/internal/PrivateFiles.h"
#include "search/internal/Ranking.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace search {

namespace {

    // The pending words a shard's builder holds before it writes them as a
    // segment: FTS5's 1 MB makes a hundred segments of a large shard, each
    // written again by the merge.
    constexpr int kBuildHashBytes = 4 << 20;
    // Segments written before any merge: the optimize merges them all at once.
    constexpr int kBuildCrisisMerge = 64;

} // namespace

int buildThreads()
{
    // The cores this process may run on, not the machine's: kept to a few, it builds on those.
    return std::clamp(QThread::idealThreadCount(), 1, kMaxThreads);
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
    QByteArray lengths; // as the lengths table holds them; empty: not known
    QString error; // empty: built
};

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
            bindRecord(*insert, end, readRecord(snap, end, unreadable));
            if (Status s = insert->run(); !s)
                return fault(writer, s.error());
            insert->reset();
            ++processed;
            tick(false);
        }
        shard.count += end - pos;
        // Its rows' lengths are read from its sizes table from now on.
        if (Status s = writer.exec(QStringLiteral("DELETE FROM lengths WHERE shard = %1").arg(shard.id)); !s)
            return fault(writer, s.error());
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
    // Scratch: nothing of it needs to survive a crash. The segments are
    // written page after page and read once by the merge, so a small cache
    // does: a larger one made each thread's memory, not its speed.
    if (Status s = mem->exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
                             "PRAGMA cache_size = -4096");
        !s)
        return failed(s.error());
    if (Status s = mem->exec(createShardSql("main", shard.id)); !s)
        return failed(s.error());
    // Merged once, by the optimize below, rather than level by level as the
    // segments come: each merge would write the shard's words again.
    if (Status s = mem->exec(QStringLiteral("INSERT INTO s%1(s%1, rank) VALUES('automerge', 0);"
                                            "INSERT INTO s%1(s%1, rank) VALUES('crisismerge', %2);"
                                            "INSERT INTO s%1(s%1, rank) VALUES('hashsize', %3)")
                                 .arg(shard.id)
                                 .arg(kBuildCrisisMerge)
                                 .arg(kBuildHashBytes));
        !s)
        return failed(s.error());
    if (Status s = mem->exec("BEGIN"); !s)
        return failed(s.error());
    auto insert = sql::Stmt::prepare(*mem, insertSql(shard.id));
    if (!insert)
        return failed(insert.error());
    for (std::int64_t pos = shard.first; pos < shard.end(); ++pos) {
        if (abort || stop.stop_requested())
            return failed(QStringLiteral("stopped"));
        bindRecord(*insert, pos, readRecord(snap, pos, out.unreadable));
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
    // The build's settings stay with the build: the index keeps FTS5's own.
    if (Status s = mem->exec(
            QStringLiteral("DELETE FROM s%1_config WHERE k IN ('automerge', 'crisismerge', 'hashsize')").arg(shard.id));
        !s)
        return failed(s.error());
    // Each row's length, so that a search need not look each one up in the sizes table.
    {
        auto sizes
            = sql::Stmt::prepare(*mem, QStringLiteral("SELECT id, sz FROM s%1_docsize ORDER BY id").arg(shard.id));
        if (!sizes)
            return failed(sizes.error());
        QByteArray lengths;
        lengths.reserve(qsizetype(shard.count * kLengthBytes));
        std::int64_t next = shard.first;
        bool inOrder = true;
        while (inOrder && sizes->step()) {
            inOrder = sizes->int64(0) == next++;
            const auto length = qToLittleEndian(std::uint32_t(rowLength(sizes->blobView(1))));
            lengths.append(reinterpret_cast<const char*>(&length), kLengthBytes);
        }
        if (Status s = sizes->status(); !s)
            return failed(s.error());
        if (inOrder && next == shard.end())
            out.lengths = std::move(lengths);
    }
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
    if (!built.lengths.isEmpty()) {
        auto lengths
            = sql::Stmt::prepare(db, QStringLiteral("INSERT OR REPLACE INTO lengths(shard, data) VALUES(?1, ?2)"));
        if (!lengths)
            return fault(db, lengths.error());
        lengths->bind(1, shard.id);
        lengths->bindBlob(2, built.lengths.constData(), int(built.lengths.size()));
        if (Status s = lengths->run(); !s)
            return fault(db, s.error());
    }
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
    // As many shards as a search has lanes, whatever the cores of the
    // machine that built them: each lane searches one.
    constexpr std::int64_t kShards = kMaxSearchThreads;
    const std::int64_t wanted = std::clamp((todo + kShards - 1) / kShards, kMinShard, kMaxShard);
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

} // namespace search
