#include "paradox/Table.h"

#include "paradox/internal/TableImpl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    QString memoPathFor(const QString& dbPath)
    {
        const QString preferred = memoPathLike(dbPath, lowerSuffix(dbPath));
        if (QFileInfo::exists(preferred))
            return preferred;
        const QString other = memoPathLike(dbPath, !lowerSuffix(dbPath));
        return QFileInfo::exists(other) ? other : preferred;
    }

} // namespace

Table::Table(std::unique_ptr<TableImpl> impl)
    : m_impl(std::move(impl))
{
}

Table::~Table() = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;

Result<Table> Table::open(const QString& dbPath, Mode mode, const Acceptor& accept)
{
    const QString name = QFileInfo(dbPath).fileName();
    const bool writable = mode == Mode::ReadWrite;
    auto db = Storage::openFile(dbPath, writable);
    if (!db)
        return fail(QStringLiteral("%1: cannot open: %2").arg(name, db.error()));
    if (writable && !db->tryLock())
        return fail(QStringLiteral("%1 is in use by another program").arg(name));
    auto impl = TableImpl::load(std::move(*db), name, writable);
    if (!impl)
        return fail(impl.error());
    if (accept) {
        if (Status s = accept((*impl)->info()); !s)
            return fail(s.error());
    }
    if ((*impl)->hasMemoFields()) {
        const QString mbPath = memoPathFor(dbPath);
        const QString mbName = QFileInfo(mbPath).fileName();
        auto mb = Storage::openFile(mbPath, writable);
        if (!mb)
            return fail(QStringLiteral("%1: its memo file %2 cannot be opened: %3").arg(name, mbName, mb.error()));
        (*impl)->attachMemo(MemoFile(std::move(*mb), mbName));
    }
    if (writable) {
        if (Status s = (*impl)->repair(); !s)
            return fail(s.error());
    }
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
    return Table(std::move(*impl));
}

Result<Table> Table::create(const QString& dbPath, const std::vector<FieldDef>& fields, int versionByte, int codePage)
{
    const QFileInfo fi(dbPath);
    const QString name = fi.fileName();
    if (fi.exists())
        return fail(QStringLiteral("%1 already exists").arg(name));
    auto header = TableImpl::newHeader(name, fields, versionByte, codePage);
    if (!header)
        return fail(QStringLiteral("%1: %2").arg(name, header.error()));
    const bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) {
        return f.type >= std::uint8_t(FieldType::Memo) && f.type <= std::uint8_t(FieldType::Graphic);
    });
    auto writeNew = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::NewOnly | QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
    };
    // The memo file first: a table whose memo file is missing cannot be opened.
    if (memo) {
        const QString mbPath = memoPathLike(dbPath, lowerSuffix(dbPath));
        QFile::remove(mbPath); // a memo file without its table is nobody's
        if (!writeNew(mbPath, MemoFile::headerBlock()))
            return fail(QStringLiteral("%1: cannot create its memo file").arg(name));
    }
    if (!writeNew(dbPath, *header))
        return fail(QStringLiteral("%1: cannot create the table").arg(name));
    return open(dbPath, Mode::ReadWrite);
}

const TableInfo& Table::info() const
{
    return m_impl->info();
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
