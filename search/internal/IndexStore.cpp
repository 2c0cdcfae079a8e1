#include "search/internal/IndexImpl.h"

#include "search/internal/PrivateFiles.h"

#include <QFileInfo>

#include <algorithm>

namespace search {

// The schema qualifies the table's name, so a shard can be made in an attached database too:
// schema main and id 3 give main.s3.
QString createShardSql(const char* schema, std::int64_t id)
{
    return QStringLiteral(
        "CREATE VIRTUAL TABLE %1.s%2 USING fts5(%3, content='', tokenize='unicode61 remove_diacritics 2')")
        .arg(QLatin1String(schema))
        .arg(id)
        .arg(QLatin1String(kColumns));
}

// Parameter ?1 is the rowid and ?2 to ?10 are the nine columns of kColumns, numbered as
// bindRecord() fills them; a column added there needs a change in both.
QString insertSql(std::int64_t id)
{
    return QStringLiteral("INSERT INTO s%1(rowid, %2) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
        .arg(id)
        .arg(QLatin1String(kColumns));
}
// Adds the name without its prefix as a further word, so that TI40 is indexed as "TI40 40" and a
// search for 40 finds it. The prefix is matched in either case; other names pass unchanged.
QString nameColumn(const QString& name)
{
    if (name.startsWith(QLatin1String("TI"), Qt::CaseInsensitive))
        return name + u' ' + name.mid(2);
    return name;
}

// Fills the statement made from insertSql(). The record's position becomes the rowid, which is
// what lets checkShards() compare a shard's rowids with its range of positions.
void bindRecord(sql::Stmt& insert, std::int64_t pos, const TIRecord& record)
{
    insert.bind(1, pos);
    insert.bind(2, record.TIText);
    insert.bind(3, nameColumn(record.TIName));
    // The order has to be that of the columns in kColumns after the text and the name: index 0
    // goes to ?4 and index 6 to ?10. A swap would not fail, but would file words under the wrong
    // column.
    static constexpr std::array<TIField, 7> rest { TIField::TITitle, TIField::TIProduct, TIField::TIVersion,
        TIField::TIOS, TIField::TIAudience, TIField::TIPreReqs, TIField::TIPurpose };
    for (size_t c = 0; c < rest.size(); ++c)
        insert.bind(int(c) + 4, *tiText(record, rest[c]));
}

namespace {

    // A negative size counts KiB rather than pages, so this is 32 MiB whatever the page size.
    // loadRefs() shrinks the cache for a while and uses this same text to restore it.
    constexpr const char* kWriterCacheSize = "PRAGMA cache_size = -32768";

    // Packs the places of positions from up to, but not including, to in six bytes each: four of
    // block, two of slot, low byte first. Block 0x01020304 with slot 0x0506 becomes 04 03 02 01 06
    // 05. loadRefs() decodes this layout and load() divides by six to count, so the three change
    // together.
    QByteArray refsBlob(const std::vector<TIRecordPlace>& refs, std::int64_t from, std::int64_t to)
    {
        QByteArray blob;
        blob.reserve(qsizetype(to - from) * 6);
        for (std::int64_t i = from; i < to; ++i) {
            const TIRecordPlace r = refs[size_t(i)];
            for (int b = 0; b < 4; ++b)
                blob += char((r.block >> (8 * b)) & 0xFF);
            blob += char(r.slot & 0xFF);
            blob += char(r.slot >> 8);
        }
        return blob;
    }

    // Packs eight bytes per fingerprint, low byte first on every machine, so the file does not
    // depend on the processor's byte order. loadPrints() is the reverse.
    QByteArray printsBlob(const std::vector<std::uint64_t>& prints, std::int64_t from, std::int64_t to)
    {
        // Left uninitialized because the loops below write each of its bytes exactly once.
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
        // Moves at past the bytes it used. 0x81 0x00 gives 1 from the first byte, then 1 * 128 + 0
        // = 128, where the clear top bit ends it.
        std::uint64_t v = 0;
        for (int i = 0; i < 9 && at < bytes.size(); ++i) {
            const auto b = std::uint8_t(bytes[at++]);
            // Eight bytes have given 56 bits by now, so the ninth is taken whole to reach 64, its
            // top bit being data and not a sign to go on.
            if (i == 8)
                return std::int64_t((v << 8) | b);
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return std::int64_t(v);
        }
        // The bytes ran out before the number ended. In checkShards() this matches no valid count,
        // so a cut record is reported as a mismatch.
        return -1;
    }
} // namespace

// Compares each shard's row count, as FTS5 keeps it in its totals record, and its lowest and
// highest rowid with what the shards table says. This takes a few lookups per shard instead of a
// scan. A shard with first 100 and end() 150 must report 50 rows and the rowids 100 and 149.
Status checkShards(const sql::Db& db, const std::vector<Shard>& shards)
{
    for (const Shard& shard : shards) {
        auto totals = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s%1_data WHERE id = 1").arg(shard.id));
        if (!totals)
            return fail(totals.error());
        // Stays 0 when the totals record is absent, which then agrees with an empty shard alone.
        std::int64_t rows = 0;
        if (totals->step()) {
            qsizetype at = 0;
            rows = readVarint(totals->blob(0), at);
        }
        // A false step() means either no more rows or an error; status() tells them apart, which
        // is why it is asked after each such read in these methods.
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
        // An empty shard has no end rowids to compare. For the others the -1 from coalesce stands
        // for a table without rows and cannot equal a valid first position.
        const bool endsMatch
            = shard.count == 0 || (haveEnds && ends->int64(0) == shard.first && ends->int64(1) == shard.end() - 1);
        if (rows != shard.count || !endsMatch)
            return fail(
                QStringLiteral("its shard %1 holds %2 rows for %3 records").arg(shard.id).arg(rows).arg(shard.count));
    }
    return {};
}

// SQLite changes this number when another connection commits, not for commits of db itself, so
// values are comparable on one connection only. On failure it gives -1, which checkBookkeeping()
// takes as unknown and checks the shards again.
std::int64_t dataVersion(const sql::Db& db)
{
    auto v = sql::Stmt::prepare(db, QStringLiteral("PRAGMA data_version"));
    if (!v || !v->step())
        return -1;
    return v->int64(0);
}

// Makes at most two passes. If the first fails and the file is judged unusable, the file is
// deleted and the second pass builds a new one; a failure in the second is returned whatever its
// cause. Other failures return at once and leave the file in place.
Status SearchIndexImpl::openWriter()
{
    for (int attempt = 0;; ++attempt) {
        auto foreign = removeForeignIndexFiles(file);
        if (!foreign)
            return fail(foreign.error());
        // Readers may still be open on the files just removed, so they are closed, and generation
        // moves on as it does wherever the file is replaced.
        if (*foreign) {
            dropReaders();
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
            // With no file there, deleting cannot help, so the error is returned; an existing file
            // that will not open is replaced.
            unusable = QFileInfo::exists(file);
        }
        if (s)
            return {};
        // The connection has to be closed before its files are removed, and before the next pass
        // opens the path again.
        writer.close();
        // A file that is no index of ours, or a damaged one, is derived data: made anew.
        if (!unusable || attempt > 0)
            return s;
        dropReaders();
        removeIndexFiles(file);
        rebuiltAtOpen = true;
        generation++;
    }
}

void SearchIndexImpl::dropReaders()
{
    std::lock_guard lock(readMutex);
    joinWarmers();
    readers.clear();
}

// Sets unusable just when the connection reports damage, so that a passing trouble such as a lock
// held by another process does not cost the whole index.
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
    // In SQLite's numbering 2 is INCREMENTAL, the mode that dropFrom() relies on to hand free
    // pages back.
    const bool incremental = vacuum->step() && vacuum->int64(0) == 2;
    if (Status s = vacuum->status(); !s)
        return damagedOr(s.error());
    vacuum = sql::Stmt();
    if (!incremental) {
        if (Status s = writer.exec("PRAGMA auto_vacuum = INCREMENTAL"); !s)
            return damagedOr(s.error());
    }
    if (Status s = writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY");
        !s)
        return damagedOr(s.error());
    if (Status s = writer.exec(kWriterCacheSize); !s)
        return damagedOr(s.error());
    // The write lock is taken before the tables are counted. Of two processes opening a new file,
    // the second waits or fails here, and once it gets in it sees the first one's tables and
    // creates none.
    sql::Transaction tx(writer);
    if (Status s = tx.begin("BEGIN IMMEDIATE"); !s)
        return damagedOr(s.error());
    auto tables = sql::Stmt::prepare(writer, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return damagedOr(tables.error());
    tables->step();
    if (Status s = tables->status(); !s)
        return damagedOr(s.error());
    // Any table at all counts as not fresh. Whether those tables are an index of ours is left to
    // load(), which compares format and table.
    const bool fresh = tables->int64(0) == 0;
    tables = sql::Stmt();
    if (fresh) {
        rebuiltAtOpen = true;
        const Status made = writer.exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
                                        "CREATE TABLE shards(id INTEGER PRIMARY KEY, first INTEGER NOT NULL,"
                                        " count INTEGER NOT NULL);"
                                        "CREATE TABLE prints(chunk INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                                        "CREATE TABLE refs(chunk INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                                        "CREATE TABLE lengths(shard INTEGER PRIMARY KEY, data BLOB NOT NULL);");
        if (!made)
            return damagedOr(made.error());
        // Shard ids start at 1 and the version at 0. No identity row is made here: until
        // storeIdentity() writes one, load() works with an empty blob.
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

// Unlike in prepareSchema(), a failure through bad() marks the file unusable whatever the cause,
// so openWriter() rebuilds it on its first pass.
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
    // Remains -1 when meta has no such row, so the comparison with kFormat below refuses the file.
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
        // Each chunk must begin where the ones before it ended, so all but the last are full. If
        // kPrintsPerChunk were 1000, chunks 0 and 1 with 1000 and 200 entries would count 1200,
        // and a chunk 2 would be refused because 2000 is not 1200.
        if (chunks->int64(0) * kPrintsPerChunk != printCount || bytes % 8 != 0)
            return bad(QStringLiteral("its fingerprints have gaps"));
        printCount += bytes / 8;
    }
    if (Status s = chunks->status(); !s)
        return bad(s.error());

    // The places' count only: they are read when a check needs them.
    refs.clear();
    refsLoaded = false;
    std::int64_t placeCount = 0;
    auto where = sql::Stmt::prepare(writer, QStringLiteral("SELECT length(data) FROM refs"));
    if (!where)
        return bad(where.error());
    while (where->step())
        placeCount += where->int64(0) / 6;
    if (Status s = where->status(); !s)
        return bad(s.error());
    // Without the records' places the table is read once more, record by record.
    identity = placeCount == printCount ? TableIdentity::fromBlob(identityBlob) : TableIdentity {};
    // Without a valid identity the stored places count as none. refsLoaded is then true at once,
    // with refs empty, and loadRefs() has nothing to do.
    refCount = identity.valid() ? placeCount : 0;
    refsLoaded = refCount == 0;

    // Shards cover the fingerprinted records without gaps.
    std::int64_t end = 0;
    for (const Shard& s : shards) {
        // Shards of 0 to 99 and 100 to 149 pass with end at 150; a gap or an overlap does not. Ids
        // must lie below nextShard, or a shard made later could take the name of an existing
        // table.
        if (s.first != end || s.count < 0 || s.id >= nextShard)
            return bad(QStringLiteral("its shards do not follow each other"));
        end = s.end();
    }
    if (end != printCount)
        return bad(QStringLiteral("it has %1 fingerprints for %2 records").arg(printCount).arg(end));
    // Cleared before the check, so a failure does not leave an earlier number vouching for these
    // shards.
    checkedDataVersion = -1;
    if (Status s = checkShards(writer, shards); !s)
        return bad(s.error());
    // Read in the same transaction as the check, so the number belongs to the snapshot that was
    // checked.
    checkedDataVersion = dataVersion(writer);
    if (Status s = tx.commit(); !s)
        return bad(s.error());
    indexed = end;
    return {};
}

Status SearchIndexImpl::recreate()
{
    std::lock_guard lock(readMutex);
    joinWarmers();
    readers.clear();
    writer.close();
    removeIndexFiles(file);
    generation++;
    // Cleared for the new start and set again below if the new file cannot be opened, in which
    // case the members describe an empty index.
    damaged = false;
    shards.clear();
    prints.clear();
    printsLoaded = true;
    printCount = 0;
    refs.clear();
    refsLoaded = true;
    refCount = 0;
    identity = {};
    indexed = 0;
    if (Status s = openWriter(); !s) {
        damaged = true;
        return s;
    }
    return {};
}

// Tells two troubles apart. A changed version is a Conflict: another process wrote by the rules
// and our members are out of date. An unchanged version with shards that do not match their rows
// is Damaged.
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
    // No one wrote since they were checked (the open and the first update, say): not read again.
    const std::int64_t now = dataVersion(writer);
    if (now < 0 || now != checkedDataVersion) {
        // Stays -1 if the check fails, so the next call reads the shards again.
        checkedDataVersion = -1;
        if (Status s = checkShards(writer, shards); !s) {
            trouble = Trouble::Damaged;
            return s;
        }
        checkedDataVersion = now;
    }
    return tx.commit();
}

// Must come before any change made in tx, which the caller owns and passes to endWrite() at the
// end. BEGIN IMMEDIATE takes the write lock before the version is read, so no other process can
// raise it between this comparison and the commit.
Status SearchIndexImpl::beginWrite(sql::Db& db, sql::Transaction& tx)
{
    // Our own commits do not show in data_version, so the mark is dropped here to make
    // checkBookkeeping() look at the shards again after a write.
    checkedDataVersion = -1;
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

// Commits what beginWrite() started. Going from 7 to 8 makes another process that still holds 7
// fail with a Conflict at its next check or write.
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
    // Raised after the commit: had it failed, the file would still hold the old number, and so
    // must the member.
    ++version;
    return {};
}

// Fills prints on first need; later calls return at once. The order by chunk puts each fingerprint
// at the index of its record's position.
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
            // From the high byte down, since printsBlob() wrote the low byte first.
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

// Fills refs on first need. The version is compared in the same transaction that reads the blobs,
// and the list is kept only if it has exactly refCount places.
Status SearchIndexImpl::loadRefs()
{
    if (refsLoaded)
        return {};
    // In one read with the version: places another process stored are not paired with our identity.
    sql::Transaction tx(writer);
    if (Status s = tx.begin(); !s)
        return fault(writer, s.error());
    auto v = sql::Stmt::prepare(writer, QStringLiteral("SELECT value FROM meta WHERE key = 'version'"));
    if (!v)
        return fault(writer, v.error());
    if (!v->step() || v->int64(0) != version) {
        trouble = Trouble::Conflict;
        return fail(QStringLiteral("the index was changed by another process"));
    }
    v = sql::Stmt();
    // Through a cache of a few pages: kept, the blobs' pages would each take
    // fresh memory, which cost more than reading them.
    if (Status s = writer.exec("PRAGMA cache_size = 8"); !s)
        return fault(writer, s.error());
    // The destructor restores the writer's cache on every way out, the early error returns
    // included.
    struct CacheBack {
        sql::Db& db;
        ~CacheBack() { (void)db.exec(kWriterCacheSize); }
    } cacheBack { writer };
    // Decoded straight into their places, sized once; more or fewer than counted leave none.
    refs.assign(size_t(refCount), TIRecordPlace {});
    std::int64_t placeCount = 0;
    auto where = sql::Stmt::prepare(writer, QStringLiteral("SELECT data FROM refs ORDER BY chunk"));
    if (!where)
        return fault(writer, where.error());
    while (where->step()) {
        const QByteArrayView data = where->blobView(0);
        const std::int64_t n = data.size() / 6;
        // Blobs that would run past refCount are counted but not decoded, so nothing is written
        // beyond the end of refs. With refCount 100 and two blobs of 60, the second is skipped and
        // the total of 120 is refused below.
        if (placeCount + n <= refCount) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data());
            TIRecordPlace* out = refs.data() + placeCount;
            // The bytes are widened to unsigned 32 bits before shifting, because a high byte of
            // 0x80 or more shifted by 24 would not fit in an int.
            for (std::int64_t i = 0; i < n; ++i, p += 6)
                out[i] = TIRecordPlace { std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                        | std::uint32_t(p[3]) << 24,
                    std::uint16_t(p[4] | p[5] << 8) };
        }
        placeCount += n;
    }
    if (Status s = where->status(); !s) {
        refs.clear();
        return fault(writer, s.error());
    }
    if (placeCount != refCount) {
        // A list partly filled, or padded with empty places, must not stay behind for a caller to
        // use.
        refs.clear();
        trouble = Trouble::Conflict;
        return fail(QStringLiteral("it has %1 places, not %2").arg(placeCount).arg(refCount));
    }
    where = sql::Stmt();
    if (Status s = tx.commit(); !s)
        return fault(writer, s.error());
    refsLoaded = true;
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
    // Starts at the boundary at or below from, because a chunk is replaced whole. If
    // kPrintsPerChunk were 1000, from 1200 to 2500 would write 1000 to 1999 and 2000 to 2499, so
    // blobOf must be able to supply entries before from as well.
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

// The vector is indexed by absolute position, so it must hold the fingerprints from the start of
// the chunk that contains from, not merely the new ones.
Status SearchIndexImpl::storePrints(
    sql::Db& db, const std::vector<std::uint64_t>& fps, std::int64_t from, std::int64_t to)
{
    return storeChunks(
        db, "prints", from, to, [&](std::int64_t start, std::int64_t end) { return printsBlob(fps, start, end); });
}

// Takes absolute positions as storePrints() does.
Status SearchIndexImpl::storeRefs(sql::Db& db, const std::vector<TIRecordPlace>& at, std::int64_t from, std::int64_t to)
{
    return storeChunks(
        db, "refs", from, to, [&](std::int64_t start, std::int64_t end) { return refsBlob(at, start, end); });
}

// Stores the identity and, when allRefs is given, replaces all places in the same transaction, so
// the two cannot come apart in the file. With null the stored places stay as they are.
Status SearchIndexImpl::storeIdentity(const TableIdentity& id, const std::vector<TIRecordPlace>* allRefs)
{
    sql::Transaction tx(writer);
    if (Status s = beginWrite(writer, tx); !s)
        return s;
    if (allRefs) {
        // Replacing chunk by chunk would leave the last chunks of a longer old list in place.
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
    if (allRefs) {
        refs = *allRefs;
        refsLoaded = true;
    }
    refCount = knownRefs();
    identity = id;
    return {};
}

// Cuts the index back to the start of the shard that holds position, since shards are dropped
// whole: with shards 0 to 99 and 100 to 149, position 120 keeps 100 records. A position past the
// last shard changes nothing. prints must be loaded beforehand, as the last chunk is rewritten
// from it.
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
        if (Status d = writer.exec(QStringLiteral("DROP TABLE s%1; DELETE FROM lengths WHERE shard = %1").arg(s->id));
            !d)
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
    // The delete above also took the kept part of the chunk that keep falls in, so that part is
    // written again. If kPrintsPerChunk were 1000 and keep 1200, chunk 1 would return with 1000 to
    // 1199; a keep on a boundary writes nothing.
    if (Status s = storePrints(writer, prints, keep / kPrintsPerChunk * kPrintsPerChunk, keep); !s)
        return s;
    if (Status s = endWrite(writer, tx); !s)
        return s;
    // The iterator at is still valid here because shards is not touched before the commit.
    shards.erase(at, shards.end());
    prints.resize(size_t(keep));
    indexed = keep;
    // Emptied: give the pages back rather than keep a file of free space.
    if (keep == 0)
        (void)writer.exec("PRAGMA incremental_vacuum");
    return {};
}

} // namespace search
