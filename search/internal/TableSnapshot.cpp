#include "search/internal/TableSnapshot.h"

#include "search/internal/Fingerprint.h"
#include "search/internal/IndexImpl.h"
#include "search/internal/TableIdentity.h"

#include <QElapsedTimer>

#include <algorithm>

namespace search {

TIRecord readRecord(const Snapshot& s, std::int64_t pos, int& unreadable)
{
    QString error;
    TIRecord record = s.table->record(pos, error);
    if (!error.isEmpty())
        ++unreadable;
    return record;
}

Result<std::shared_ptr<const Snapshot>> SearchIndexImpl::currentSnapshot() const
{
    std::lock_guard lock(snapshotMutex);
    if (snapshot)
        return snapshot;
    auto table = TIListReader::open(tablePath);
    if (!table)
        return fail(table);
    auto snap = std::make_shared<Snapshot>(std::move(*table));
    snap->refs = snap->table->places();
    snapshot = snap;
    return snapshot;
}

Result<std::shared_ptr<const Snapshot>> SearchIndexImpl::snapshotFromPlaces()
{
    // Never waits for an update: one that runs may be waiting for this search.
    if (std::unique_lock updating(updateMutex, std::try_to_lock); updating.owns_lock()) {
        std::int64_t unchanged = -1;
        {
            std::lock_guard lock(snapshotMutex);
            if (snapshot)
                return snapshot;
            unchanged = unchangedRecords;
        }
        // Changed since, or another process wrote the index: the table is read
        // as it is now, and the next update finds out.
        const bool same = unchanged >= 0 && writer.isOpen() && !damaged && knownRefs() == unchanged
            && identify(tablePath, TIListReader::memoPathFor(tablePath)) == identity;
        if (same && loadRefs()) {
            // The reader takes them over; read again when a check needs them.
            refsLoaded = false;
            auto known = TIListReader::openKnown(tablePath, std::move(refs));
            refs.clear();
            if (known) {
                auto snap = std::make_shared<Snapshot>(std::move(*known));
                std::lock_guard lock(snapshotMutex);
                snapshot = snap;
                return snapshot;
            }
            // Not where the index says: the next update checks each record.
            if (!storeIdentity(TableIdentity {}, nullptr))
                identity = {};
        }
    }
    return currentSnapshot();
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
    const TableIdentity before = identify(tablePath, TIListReader::memoPathFor(tablePath));
    const std::int64_t known = printsLoaded ? std::int64_t(prints.size()) : printCount;
    if (before.valid() && before == identity && known == before.records() && knownRefs() == known) {
        // Nothing changed, and no record is read. The records are where they
        // were: the search that wants one reads their places while its lanes
        // go through the shards.
        {
            std::lock_guard lock(snapshotMutex);
            snapshot.reset();
            unchangedRecords = known;
        }
        report.records = known;
        records = known;
        processed = known;
        tick(true);
        return {};
    }

    if (Status s = loadPrints(); !s)
        return s;
    auto opened = TIListReader::open(tablePath);
    if (!opened)
        return fail(opened);
    auto snap = std::make_shared<Snapshot>(std::move(*opened));

    // Records only added (the same files, grown; the indexed records where
    // they were): the indexed ones are taken as they are, but for those in
    // the block the first new one may have joined. A foreign writer that
    // rewrote an indexed record and appended in the same go, leaving its
    // blocks in place, is not seen until the next full check: the table
    // replaced, or any other change, is.
    std::int64_t trusted = 0;
    if (before.mayHaveGrownFrom(identity) && known == identity.records()
        && knownRefs() == std::int64_t(prints.size())) {
        if (Status s = loadRefs(); !s)
            return s;
        const std::vector<TIRecordPlace> now = snap->table->places();
        const bool inPlace = now.size() >= refs.size()
            && std::equal(refs.begin(), refs.end(), now.begin(),
                [](TIRecordPlace a, TIRecordPlace b) { return a.block == b.block && a.slot == b.slot; });
        if (inPlace) {
            trusted = known;
            while (trusted > 0 && refs[size_t(trusted - 1)].block == refs[size_t(known - 1)].block)
                --trusted;
        }
    }

    // The record bytes only: each one's fingerprint, and where it lives.
    const std::int64_t n = snap->table->count();
    const size_t recordSize = size_t(snap->table->recordSize());
    std::vector<std::uint64_t> fps;
    fps.reserve(size_t(n));
    snap->refs.reserve(size_t(n));
    const Status scanned = snap->table->scanRaw([&](std::int64_t at, TIRecordPlace ref, const char* record) {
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
    if (identify(tablePath, TIListReader::memoPathFor(tablePath)) != before)
        return {};
    // Unreadable: stored anew.
    const bool refsKnown = loadRefs() && refs.size() == snap->refs.size()
        && std::equal(refs.begin(), refs.end(), snap->refs.begin(),
            [](TIRecordPlace a, TIRecordPlace b) { return a.block == b.block && a.slot == b.slot; });
    if (refsKnown && before == identity)
        return {};
    return storeIdentity(before, refsKnown ? nullptr : &snap->refs);
}
} // namespace search
