#include "paradox/Table.h"

#include "paradox/internal/FileBackend.h"
#include "paradox/internal/TableImpl.h"

#include "host/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace paradox {

namespace {

    // FILE.DB's memo file is FILE.MB, in the letter case of the table's extension.
    QString memoPathLike(const QString& dbPath, bool lower)
    {
        const QFileInfo fi(dbPath);
        return fi.dir().filePath(fi.completeBaseName() + (lower ? QStringLiteral(".mb") : QStringLiteral(".MB")));
    }

    bool lowerSuffix(const QString& dbPath)
    {
        const QString suffix = QFileInfo(dbPath).suffix();
        return !suffix.isEmpty() && suffix.at(0).isLower();
    }

    // What lies at a path, links not followed.
    struct Entry {
        bool exists = false;
        bool regular = false;
        bool link = false;
        qint64 size = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };

    Entry entryAt(const QString& path)
    {
        struct stat st { };
        Entry e;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return e;
        e.exists = true;
        e.regular = S_ISREG(st.st_mode);
        e.link = S_ISLNK(st.st_mode);
        e.size = st.st_size;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        return e;
    }

    bool sameFile(const Entry& a, const Entry& b)
    {
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    }

    // What the kill of an earlier create left is named so; the next create removes it.
    constexpr QStringView kTemporaryKind = u"new";

    // A new file beside path, under a name no one else uses.
    Result<std::pair<QString, Storage>> createTemporary(const QString& path)
    {
        auto created = host::createTemporaryFile(path, kTemporaryKind, [](const QByteArray& native) {
            return fileBackend().open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        });
        if (!created)
            return fail(created.error());
        return std::pair<QString, Storage> { created->path, Storage::adopt(created->fd) };
    }

    // Removes the temporary files of a create that did not finish.
    class Leftovers {
    public:
        ~Leftovers()
        {
            for (const QString& path : m_paths)
                Storage::remove(path);
        }
        void add(const QString& path) { m_paths << path; }
        void keep(const QString& path) { m_paths.removeAll(path); }

    private:
        QStringList m_paths;
    };

} // namespace

QString memoPathFor(const QString& dbPath)
{
    const QString preferred = memoPathLike(dbPath, lowerSuffix(dbPath));
    if (QFileInfo::exists(preferred))
        return preferred;
    const QString other = memoPathLike(dbPath, !lowerSuffix(dbPath));
    return QFileInfo::exists(other) ? other : preferred;
}

QString timeText(QTime time)
{
    return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QString timestampText(const QDateTime& timestamp)
{
    return timestamp.date().toString(Qt::ISODate) + u'T' + timeText(timestamp.time());
}

Table::Table(std::unique_ptr<TableImpl> impl)
    : m_impl(std::move(impl))
{
}

Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

namespace {

    // What the loader, the walk or the memo file's header refuses is damage,
    // unless the cause says what else it is (a read that failed).
    template <class T> Failure damaged(const Result<T>& cause)
    {
        return fail(cause.error(), cause.kind() == ErrorKind::Other ? ErrorKind::Damaged : cause.kind());
    }

    Result<std::unique_ptr<TableImpl>> openOnce(
        const QString& dbPath, bool writable, const Table::Acceptor& accept, bool* writerAtWork)
    {
        const QString name = QFileInfo(dbPath).fileName();
        auto db = Storage::openFile(dbPath, writable, name);
        if (!db)
            return fail(db);
        if (writable && !db->tryLock())
            return fail(QStringLiteral("%1 is in use by another program").arg(name), ErrorKind::Busy);
        auto impl = TableImpl::load(std::move(*db), name, writable);
        if (!impl)
            return damaged(impl);
        if (accept) {
            if (Status s = accept((*impl)->info()); !s)
                return fail(s);
        }
        if ((*impl)->hasMemoFields()) {
            const QString mbPath = memoPathFor(dbPath);
            const QString mbName = QFileInfo(mbPath).fileName();
            auto mb = Storage::openFile(mbPath, writable, mbName);
            if (!mb) {
                // The system's reason is told as the table's: what else stops
                // the open (a directory, a link) is said as it is.
                if (mb.kind() != ErrorKind::IO)
                    return fail(mb);
                const QString cannotOpen = mbName + QStringLiteral(": cannot open: ");
                return fail(QStringLiteral("%1: its memo file %2 cannot be opened: %3")
                                .arg(name, mbName, mb.error().mid(cannotOpen.size())),
                    ErrorKind::IO);
            }
            MemoFile memoFile(std::move(*mb), mbName);
            if (Status s = memoFile.checkHeader(); !s)
                return damaged(s);
            (*impl)->attachMemo(std::move(memoFile));
        }
        const Status walked = (*impl)->walk();
        if (!writable && (!walked || !(*impl)->damage().isEmpty()))
            *writerAtWork = (*impl)->writerAtWork();
        if (!walked)
            return damaged(walked);
        if (writable) {
            if (Status s = (*impl)->prepareForWriting(); !s)
                return fail(s);
        }
        return impl;
    }

} // namespace

Result<Table> Table::open(const QString& dbPath, Mode mode, const Acceptor& accept)
{
    const bool writable = mode == Mode::ReadWrite;
    // A reader that meets a table a writer is changing reads it again: the
    // file grew past what it saw, or a commit is half way.
    constexpr int kTries = 50;
    for (int attempt = 1;; ++attempt) {
        bool writerAtWork = false;
        auto impl = openOnce(dbPath, writable, accept, &writerAtWork);
        if (writerAtWork && attempt < kTries) {
            ::usleep(20000);
            continue;
        }
        if (!impl)
            return fail(impl);
        return Table(std::move(*impl));
    }
}

Result<Table> Table::openKnown(const QString& dbPath, const std::vector<RecordRef>& refs)
{
    const QString name = QFileInfo(dbPath).fileName();
    auto db = Storage::openFile(dbPath, false, name);
    if (!db)
        return fail(db.error());
    auto impl = TableImpl::load(std::move(*db), name, false);
    if (!impl)
        return fail(impl.error());
    if ((*impl)->hasMemoFields()) {
        const QString mbPath = memoPathFor(dbPath);
        auto mb = Storage::openFile(mbPath, false, QFileInfo(mbPath).fileName());
        if (!mb)
            return fail(mb.error());
        MemoFile memoFile(std::move(*mb), QFileInfo(mbPath).fileName());
        if (Status s = memoFile.checkHeader(); !s)
            return fail(s.error());
        (*impl)->attachMemo(std::move(memoFile));
    }
    if (Status s = (*impl)->adopt(refs); !s)
        return fail(s.error());
    return Table(std::move(*impl));
}

Result<Table> Table::fromBytes(QByteArray db, std::optional<QByteArray> mb)
{
    const QString name = QStringLiteral("table");
    auto impl = TableImpl::load(Storage::fromBytes(std::move(db)), name, false);
    if (!impl)
        return fail(impl.error());
    if (mb)
        (*impl)->attachMemo(MemoFile(Storage::fromBytes(std::move(*mb)), QStringLiteral("memo file")));
    if (Status s = (*impl)->walk(); !s)
        return fail(s.error());
    return Table(std::move(*impl));
}

Result<Table> Table::create(const QString& dbPath, const std::vector<FieldDef>& fields, int versionByte, int codePage)
{
    const QFileInfo fi(dbPath);
    const QString name = fi.fileName();
    const bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return isMemoType(f.type); });
    QString mbPath = memoPathLike(dbPath, lowerSuffix(dbPath));

    // What a killed create left: its process is gone, so no one finishes it.
    host::removeStaleTemporaries(dbPath, kTemporaryKind);
    if (memo) {
        host::removeStaleTemporaries(memoPathLike(dbPath, true), kTemporaryKind);
        host::removeStaleTemporaries(memoPathLike(dbPath, false), kTemporaryKind);
    }

    // Nothing already there is ever replaced: not a table, not a link, not a memo file.
    const Entry dbEntry = entryAt(dbPath);
    Entry mbEntry = memo ? entryAt(mbPath) : Entry {};
    if (memo && !mbEntry.exists) {
        const QString other = memoPathLike(dbPath, !lowerSuffix(dbPath));
        if (const Entry e = entryAt(other); e.exists) {
            mbEntry = e;
            mbPath = other;
        }
    }
    const QString mbFound = QFileInfo(mbPath).fileName();
    if (dbEntry.exists) {
        if (dbEntry.link && !fi.exists()) {
            const QString target = fi.symLinkTarget();
            if (mbEntry.exists)
                return fail(QStringLiteral("%1 is a link to %2, which does not exist, and %3 is beside it: no new "
                                           "table is made, so that %3 is not replaced")
                                .arg(name, target, mbFound));
            return fail(QStringLiteral("%1 is a link to %2, which does not exist").arg(name, target));
        }
        return fail(QStringLiteral("%1 already exists").arg(name), ErrorKind::Exists);
    }
    // The empty memo file a create killed between its two files leaves is
    // replaced; anything else may be another table's memos.
    const bool memoLeftover = mbEntry.exists && mbEntry.regular && mbEntry.size == MemoFile::kBlockSize && [&] {
        auto existing = Storage::openFile(mbPath, false, mbFound);
        auto bytes = existing ? existing->read(0, MemoFile::kBlockSize) : Result<QByteArray>::failure({});
        return bytes && *bytes == MemoFile::headerBlock();
    }();
    if (mbEntry.exists && !memoLeftover)
        return fail(QStringLiteral("%1 is missing but its memo file %2 is there: no new table is made, so that %2 "
                                   "is not replaced")
                        .arg(name, mbFound));

    auto header = TableImpl::newHeader(name, fields, versionByte, codePage);
    if (!header)
        return fail(QStringLiteral("%1: %2").arg(name, header.error()));

    // Each file under a temporary name, synced, then renamed into place: a kill
    // leaves no table, or a whole one.
    Leftovers leftovers;
    auto write = [&](const QString& target, const QByteArray& bytes) -> Result<std::pair<QString, Storage>> {
        const QString targetName = QFileInfo(target).fileName();
        auto created = createTemporary(target);
        if (!created)
            return fail(QStringLiteral("%1: cannot create: %2").arg(targetName, created.error()));
        leftovers.add(created->first);
        if (Status s = created->second.writeAt(0, bytes); !s)
            return fail(QStringLiteral("%1: %2").arg(targetName, s.error()));
        if (Status s = created->second.sync(); !s)
            return fail(QStringLiteral("%1: %2").arg(targetName, s.error()));
        return created;
    };
    auto db = write(dbPath, *header);
    if (!db)
        return fail(db.error());
    std::optional<std::pair<QString, Storage>> mb;
    if (memo) {
        auto written = write(mbPath, MemoFile::headerBlock());
        if (!written)
            return fail(written.error());
        mb = std::move(*written);
    }
    const QString inUse = QStringLiteral("%1 is in use by another program").arg(name);
    if (!db->second.tryLock())
        return fail(inUse, ErrorKind::Busy);
    // The memo file first: a table whose memo file is missing cannot be opened.
    // A name taken meanwhile is another create's, racing this one.
    if (mb) {
        // Only the leftover looked at goes, not what another create put there since.
        if (memoLeftover && sameFile(entryAt(mbPath), mbEntry))
            Storage::remove(mbPath);
        if (Status placed = Storage::placeNew(mb->first, mbPath); !placed)
            return placed.kind() == ErrorKind::Exists
                ? fail(inUse, ErrorKind::Busy)
                : fail(QStringLiteral("%1: cannot create: %2").arg(mbFound, placed.error()), placed.kind());
        leftovers.keep(mb->first);
        // Its name is on disk before the table's: a table whose memo file is missing cannot be opened.
        if (Status s = Storage::syncDirectory(fi.absolutePath()); !s) {
            Storage::remove(mbPath);
            return fail(QStringLiteral("%1: cannot sync its directory: %2").arg(mbFound, s.error()));
        }
    }
    const Entry ourMemo = mb ? entryAt(mbPath) : Entry {};
    if (Status s = Storage::placeNew(db->first, dbPath); !s) {
        // Ours, placed a moment ago, unless the winner of a race has put its own there since.
        if (mb && sameFile(entryAt(mbPath), ourMemo))
            Storage::remove(mbPath);
        return s.kind() == ErrorKind::Exists
            ? fail(inUse, ErrorKind::Busy)
            : fail(QStringLiteral("%1: cannot create: %2").arg(name, s.error()), s.kind());
    }
    leftovers.keep(db->first);
    if (Status s = Storage::syncDirectory(fi.absolutePath()); !s)
        return fail(QStringLiteral("%1: cannot sync its directory: %2").arg(name, s.error()));

    auto impl = TableImpl::load(std::move(db->second), name, true);
    if (!impl)
        return fail(impl.error());
    if (mb)
        (*impl)->attachMemo(MemoFile(std::move(mb->second), mbFound));
    if (Status s = (*impl)->walk(); !s)
        return fail(s.error());
    return Table(std::move(*impl));
}

const TableInfo& Table::info() const
{
    return m_impl->info();
}
QString Table::damage() const
{
    return m_impl->damage();
}
QString Table::repairNote() const
{
    return m_impl->repairNote();
}
std::int64_t Table::recordCount() const
{
    return m_impl->recordCount();
}

Status Table::scan(const std::vector<int>& fieldIndexes, const Visitor& visit) const
{
    return m_impl->scan(fieldIndexes, visit);
}

Status Table::scanRaw(const RawVisitor& visit) const
{
    return m_impl->scanRaw(visit);
}

std::vector<RecordRef> Table::refs() const
{
    return m_impl->refs();
}

Result<Value> Table::readField(RecordRef ref, int field) const
{
    return m_impl->readField(ref, field);
}

int Table::fieldOffset(int field) const
{
    return m_impl->fieldOffset(field);
}

int Table::textCodePage() const
{
    return m_impl->textCodePage();
}

Result<std::vector<Value>> Table::read(RecordRef ref) const
{
    return m_impl->read(ref);
}
Result<PartialRecord> Table::readPartial(RecordRef ref) const
{
    return m_impl->readPartial(ref);
}
Result<RecordRef> Table::append(const std::vector<Value>& values)
{
    return m_impl->append(values);
}
Status Table::empty()
{
    return m_impl->empty();
}
Status Table::sync()
{
    return m_impl->sync();
}

} // namespace paradox
