#include "search/internal/TableSnapshot.h"

#include "search/internal/Fingerprint.h"
#include "search/internal/IndexImpl.h"
#include "search/internal/TableIdentity.h"

#include <QElapsedTimer>

#include <algorithm>

namespace search {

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
} // namespace search
