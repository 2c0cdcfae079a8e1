/*
 * Gives read access to a table of TI records through the paradox engine: by position, by name, in
 * one pass, or as raw bytes. Both open and openKnown refuse a table whose fields differ from
 * tiDefinition(), and both fill refs, the list of record places that positions index. A decoded
 * read goes from a place through the engine's values to valuesOf, and from there into a TIRecord.
 * The name index is not built on opening: the first find scans the table for it, and from then on
 * added and emptied keep it in step with refs.
 */
#include "table/TIListReader.h"

#include "host/CodePage.h"
#include "table/internal/TIListReaderImpl.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Words one field for the mismatch message. A date is shown without a size; other types show
// definedSize, not the raw width.
QString describe(const paradox::FieldDef& d)
{
    const QString type = paradox::fieldTypeName(d.type);
    if (d.type == static_cast<std::uint8_t>(paradox::FieldType::Date))
        return QStringLiteral("%1 (%2)").arg(d.name, type);
    return QStringLiteral("%1 (%2 %3)").arg(d.name, type).arg(paradox::definedSize(d));
}

// Every difference from the expected structure, empty when there is none.
QStringList structureDifferences(const std::vector<paradox::FieldDef>& actual)
{
    const std::vector<paradox::FieldDef> expected = tilist::tiDefinition();
    QStringList diffs;
    if (actual.size() != expected.size())
        diffs << QStringLiteral("has %1 fields, expected %2").arg(actual.size()).arg(expected.size());
    // Only the positions both lists have can be compared pairwise; what lies beyond them is
    // reported as extra or missing below.
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& a = actual[i];
        const auto& e = expected[i];
        // The case of a field name does not matter, but type and width must match exactly, since
        // raw reads rely on the stored layout.
        if (a.name.compare(e.name, Qt::CaseInsensitive) != 0 || a.type != e.type || a.width != e.width)
            diffs << QStringLiteral("field %1 is %2, expected %3").arg(i + 1).arg(describe(a), describe(e));
    }
    // At most one of these two loops runs. With 5 actual and 7 expected fields n is 5, so this one
    // adds nothing and the next reports fields 6 and 7 as missing.
    for (size_t i = n; i < actual.size(); ++i)
        diffs << QStringLiteral("extra field %1 %2").arg(i + 1).arg(describe(actual[i]));
    for (size_t i = n; i < expected.size(); ++i)
        diffs << QStringLiteral("missing field %1 %2").arg(i + 1).arg(describe(expected[i]));
    return diffs;
}

// The fields before the memos: what a listing of the records shows.
const std::vector<int> kHeaderFields { 0, 1, 2, 3, 4, 5, 6 };

// Takes the open result by value so that the table can be moved into the new object. The path is
// made absolute here, so a later change of working directory does not alter what it names.
Result<std::unique_ptr<TIListReaderImpl>> implFor(const QString& dbPath, Result<paradox::Table> opened)
{
    if (!opened)
        return fail(opened);
    return std::make_unique<TIListReaderImpl>(std::move(*opened), QFileInfo(dbPath).absoluteFilePath());
}

} // namespace

namespace tilist {

// Builds the expected structure from tiFields(), in that order. Both the structure check and the
// conversion of values depend on the position of a field, so the order matters as much as the
// contents.
std::vector<paradox::FieldDef> tiDefinition()
{
    std::vector<paradox::FieldDef> defs;
    for (const TIFieldInfo& f : tiFields()) {
        paradox::FieldDef d;
        d.name = QLatin1String(f.name);
        if (f.isDate) {
            d.type = static_cast<std::uint8_t>(paradox::FieldType::Date);
            d.width = 4;
        } else if (f.isMemo) {
            d.type = static_cast<std::uint8_t>(paradox::FieldType::Memo);
            // A memo's width in the record is its leader, the first part of the text, plus the
            // pointer into the memo file.
            d.width = f.size + paradox::kMemoPointerSize;
        } else {
            d.type = static_cast<std::uint8_t>(paradox::FieldType::Alpha);
            d.width = f.size;
        }
        defs.push_back(d);
    }
    return defs;
}

// An empty Status accepts the table. Otherwise all differences are joined into one message, so the
// user sees them together.
Status acceptTIList(const QString& name, const paradox::TableInfo& info)
{
    const QStringList diffs = structureDifferences(info.fields);
    if (diffs.isEmpty())
        return {};
    return fail(QStringLiteral("%1 is not a TI list table: %2").arg(name, diffs.join(QStringLiteral("; "))),
        ErrorKind::Damaged);
}

// Matches values to fields by position alone. A shorter list is allowed: header passes only the
// leading fields, and the rest keep their default value. An engine value that is neither text nor
// date also leaves the default.
TIRecordValues::Values valuesOf(const std::vector<paradox::Value>& values)
{
    TIRecordValues::Values out;
    for (size_t i = 0; i < out.size() && i < values.size(); ++i) {
        if (const QString* s = std::get_if<QString>(&values[i]))
            out[i] = *s;
        else if (const QDate* d = std::get_if<QDate>(&values[i]))
            out[i] = *d;
    }
    return out;
}

// The reverse of valuesOf: each field keeps its position, and whichever type it holds is handed
// over as it is.
std::vector<paradox::Value> engineValues(const TIRecordValues::Values& values)
{
    std::vector<paradox::Value> out(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::visit([&](const auto& v) { out[i] = v; }, values[i]);
    return out;
}

} // namespace tilist

// Returns a record even on failure, so callers must look at error to know whether it is whole. If
// the record cannot be read in one go, each field is tried alone, and those that fail stay blank
// in their own position.
TIRecord TIListReaderImpl::read(paradox::RecordRef ref, QString& error) const
{
    // A memo that cannot be read keeps only the leader the record carries,
    // and spoils no other field.
    auto record = table.readPartial(ref);
    if (!record) {
        error = record.error();
        std::vector<paradox::Value> parts(TIFieldCount);
        for (int i = 0; i < TIFieldCount; ++i) {
            if (auto v = table.readField(ref, i))
                parts[size_t(i)] = std::move(*v);
        }
        return TIRecordValues::recordOf(tilist::valuesOf(parts));
    }
    error = record->damaged.join(QStringLiteral("; "));
    return TIRecordValues::recordOf(tilist::valuesOf(record->values));
}

// Builds the name index once; later calls return at once. A failed scan leaves indexed false, so
// the next call tries again from an empty index.
Status TIListReaderImpl::ensureIndex()
{
    if (indexed)
        return {};
    byName.reserve(qsizetype(refs.size()));
    const int at = table.fieldOffset(0);
    const int width = table.info().fields[0].width;
    const int codePage = table.textCodePage();
    // The stored records are all in the file: one pass over it.
    const Status scanned = table.scanRaw([&](int64_t index, paradox::RecordRef, const char* record) {
        // The view covers the full field width, so the name is cut at the first NUL to drop the
        // padding. A name filling the whole field has no NUL and is used entire.
        QByteArrayView name(record + at, width);
        if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
            name = name.first(nul);
        // An older table may hold a name twice; the first is found.
        int64_t& position = byName[codepage::decode(codePage, name)];
        // Positions are stored 1-based so that the 0 of a freshly inserted entry means "not seen
        // yet". The record at index 0 is stored as 1, and find subtracts 1 again; a name not in
        // the index yields 0 and so becomes -1.
        if (!position)
            position = index + 1;
        return true;
    });
    if (!scanned) {
        byName.clear();
        return scanned;
    }
    indexed = true;
    return {};
}

// Call once for each record appended, in table order. The size after push_back is already the
// 1-based position the index wants. While no index exists only refs grows, and the later scan
// finds the name in the file.
void TIListReaderImpl::added(paradox::RecordRef ref, const QString& name)
{
    refs.push_back(ref);
    if (indexed) {
        int64_t& position = byName[name];
        if (!position)
            position = int64_t(refs.size());
    }
}

void TIListReaderImpl::emptied()
{
    refs.clear();
    byName.clear();
    // An empty index is a complete one for an empty table, so no scan is needed and added can
    // extend it from here.
    indexed = true;
}

TIListReader::TIListReader(std::unique_ptr<TIListReaderImpl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here because destroying the unique_ptr needs the complete TIListReaderImpl.
TIListReader::~TIListReader() = default;

Result<QString> TIListReader::tableIn(const QString& dir)
{
    const QString fileName = QStringLiteral("TILIST.DB");
    const QDir d(dir);
    const QString exact = d.filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    // QDir matches name filters without regard to case by default, so this finds "tilist.db" too.
    // Sorting by name makes the choice repeatable when several spellings exist.
    const QStringList found = d.entryList({ fileName }, QDir::Files, QDir::Name);
    if (found.isEmpty())
        return fail(QStringLiteral("no %1 in %2").arg(fileName, dir), ErrorKind::NotFound);
    return d.filePath(found.first());
}

Result<std::unique_ptr<TIListReader>> TIListReader::open(const QString& dbPath)
{
    const QString name = QFileInfo(dbPath).fileName();
    auto impl = implFor(dbPath,
        paradox::Table::open(dbPath, paradox::Table::Mode::ReadOnly,
            [&name](const paradox::TableInfo& info) { return tilist::acceptTIList(name, info); }));
    if (!impl)
        return fail(impl);
    // Only where the records are: none is read.
    (*impl)->refs = (*impl)->table.refs();
    return std::unique_ptr<TIListReader>(new TIListReader(std::move(*impl)));
}

// Opens with record places the caller already has. Their order becomes the table order for every
// position, and they are moved into refs only after the structure has been accepted.
Result<std::unique_ptr<TIListReader>> TIListReader::openKnown(const QString& dbPath, std::vector<TIRecordPlace> places)
{
    auto impl = implFor(dbPath, paradox::Table::openKnown(dbPath, places));
    if (!impl)
        return fail(impl);
    if (Status s = tilist::acceptTIList(QFileInfo(dbPath).fileName(), (*impl)->table.info()); !s)
        return fail(s);
    (*impl)->refs = std::move(places);
    return std::unique_ptr<TIListReader>(new TIListReader(std::move(*impl)));
}

QString TIListReader::memoPathFor(const QString& dbPath)
{
    return paradox::memoPathFor(dbPath);
}

QString TIListReader::path() const
{
    return m_impl->path;
}

int64_t TIListReader::count() const
{
    return int64_t(m_impl->refs.size());
}

std::vector<TIRecordPlace> TIListReader::places() const
{
    return m_impl->refs;
}

QString TIListReader::damage() const
{
    return m_impl->table.damage();
}

int TIListReader::versionByte() const
{
    return m_impl->table.info().versionByte;
}

std::optional<int> TIListReader::codePage() const
{
    return m_impl->table.info().codePage;
}

QStringList TIListReader::fieldNames() const
{
    QStringList names;
    for (const paradox::FieldDef& f : m_impl->table.info().fields)
        names << f.name;
    return names;
}

// Position is 0-based while the message counts from 1: asking for position 5 of 5 records reports
// "there is no record 6". The error is cleared first, so an old message never outlives a good
// read.
TIRecord TIListReader::record(int64_t position, QString& error) const
{
    error.clear();
    if (position < 0 || position >= count()) {
        error = QStringLiteral("there is no record %1").arg(position + 1);
        return {};
    }
    return m_impl->read(m_impl->refs[size_t(position)], error);
}

// Stricter than record: the first field that cannot be read fails the whole call.
Result<TIRecord> TIListReader::header(int64_t position) const
{
    if (position < 0 || position >= count())
        return fail(QStringLiteral("there is no record %1").arg(position + 1));
    std::vector<paradox::Value> values;
    // valuesOf goes by position, so kHeaderFields must run from 0 upwards without gaps for each
    // pushed value to land in its own field.
    for (const int field : kHeaderFields) {
        auto v = m_impl->table.readField(m_impl->refs[size_t(position)], field);
        if (!v)
            return fail(v);
        values.push_back(std::move(*v));
    }
    return TIRecordValues::recordOf(tilist::valuesOf(values));
}

// A bad position, a failed read and a field that is not text all give an empty string; use record
// when the reason matters.
QString TIListReader::text(int64_t position, TIField field) const
{
    if (position < 0 || position >= count())
        return {};
    auto v = m_impl->table.readField(m_impl->refs[size_t(position)], int(field));
    if (!v)
        return {};
    const QString* s = std::get_if<QString>(&*v);
    return s ? *s : QString();
}

// Returns a 0-based position, or -1 both for an absent name and for a failed scan. Only error
// tells them apart, and it is written on failure alone, so pass it in empty.
int64_t TIListReader::find(const QString& name, QString* error) const
{
    if (const Status indexed = m_impl->ensureIndex(); !indexed) {
        if (error)
            *error = indexed.error();
        return -1;
    }
    return m_impl->byName.value(name) - 1;
}

// The visitor gets a 1-based position, so its 1 is record(0). The record and error objects are
// reused from one visit to the next; copy what must outlast the call.
Status TIListReader::forEachRecord(bool withMemos, const RecordVisitor& visit) const
{
    const paradox::Table& table = m_impl->table;
    QString error;
    TIRecord record;
    return table.scan(withMemos ? std::vector<int> {} : kHeaderFields,
        [&](std::int64_t index, paradox::RecordRef ref, const std::vector<paradox::Value>& values) {
            if (withMemos) {
                auto whole = table.readPartial(ref);
                if (whole) {
                    error = whole->damaged.join(QStringLiteral("; "));
                    record = TIRecordValues::recordOf(tilist::valuesOf(whole->values));
                } else {
                    // Without the memo file's text, each memo keeps the leader the record carries.
                    error = whole.error();
                    record = TIRecordValues::recordOf(tilist::valuesOf(values));
                }
            } else {
                record = TIRecordValues::recordOf(tilist::valuesOf(values));
            }
            return visit(index + 1, record, error);
        });
}

// Unlike forEachRecord, this hands on the engine's 0-based index unchanged.
Status TIListReader::scanRaw(const RawVisitor& visit) const
{
    return m_impl->table.scanRaw(
        [&](std::int64_t index, paradox::RecordRef ref, const char* record) { return visit(index, ref, record); });
}

int TIListReader::recordSize() const
{
    return m_impl->table.info().recordSize;
}

// The result is a view into the caller's record bytes and lives no longer than they do. Cutting at
// the first NUL suits text only: a date's bytes may contain zeros, which is why rawDate reads them
// itself.
QByteArrayView TIListReader::rawField(const char* record, TIField field) const
{
    const int i = int(field);
    QByteArrayView bytes(record + m_impl->table.fieldOffset(i), m_impl->table.info().fields[size_t(i)].width);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes = bytes.first(nul);
    return bytes;
}

QString TIListReader::rawText(QByteArrayView bytes) const
{
    return codepage::decode(m_impl->table.textCodePage(), bytes);
}

QDate TIListReader::rawDate(const char* record) const
{
    // Days since 1 January of year 1, big-endian with the sign bit flipped; zero bytes are blank.
    const auto* p = reinterpret_cast<const unsigned char*>(record + m_impl->table.fieldOffset(int(TIField::TIDate)));
    // Each byte is widened to unsigned before shifting, as a top byte of 0x80 or more would not
    // fit a signed int.
    const std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    if (bits == 0)
        return {};
    const auto days = std::int32_t(bits ^ 0x80000000u);
    // Day 1 is 1 January of year 1, Julian day 1721426, hence the offset. Bytes 80 0B 24 08 give
    // 0x000B2408 = 730120 days, Julian day 2451545, which is 1 January 2000. Zero or negative
    // counts give an invalid date.
    return days > 0 ? QDate::fromJulianDay(qint64(days) + 1721425) : QDate();
}
