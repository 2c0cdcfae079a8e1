#include "table/TIList.h"

#include "host/CodePage.h"
#include "host/FileSystem.h"
#include "host/SafeWrite.h"
#include "paradox/Table.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kVersionByte = 9; // level 4: the first with memos, read by every later engine
constexpr int kCodePage = 1252;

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
            d.width = f.size + paradox::kMemoPointerSize;
        } else {
            d.type = static_cast<std::uint8_t>(paradox::FieldType::Alpha);
            d.width = f.size;
        }
        defs.push_back(d);
    }
    return defs;
}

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
    const std::vector<paradox::FieldDef> expected = tiDefinition();
    QStringList diffs;
    if (actual.size() != expected.size())
        diffs << QStringLiteral("has %1 fields, expected %2").arg(actual.size()).arg(expected.size());
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& a = actual[i];
        const auto& e = expected[i];
        if (a.name.compare(e.name, Qt::CaseInsensitive) != 0 || a.type != e.type || a.width != e.width)
            diffs << QStringLiteral("field %1 is %2, expected %3").arg(i + 1).arg(describe(a), describe(e));
    }
    for (size_t i = n; i < actual.size(); ++i)
        diffs << QStringLiteral("extra field %1 %2").arg(i + 1).arg(describe(actual[i]));
    for (size_t i = n; i < expected.size(); ++i)
        diffs << QStringLiteral("missing field %1 %2").arg(i + 1).arg(describe(expected[i]));
    return diffs;
}

// A file marked read-only is not written, even by a user (root) the system would let.
bool markedReadOnly(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool writable(const QString& path)
{
    return !markedReadOnly(path) && ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Why the table file at path is never written although it could be: a link
// would carry the writes into another table's file. "" for a file of its own
// or nothing at all.
QString notItsOwn(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !(S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)))
        return {};
    const QString why = host::notReplaceableFile(st);
    return why.isEmpty() ? QString() : QStringLiteral("%1 %2; it is not written").arg(QFileInfo(path).fileName(), why);
}

QString textOf(const paradox::Value& v)
{
    if (const QString* s = std::get_if<QString>(&v))
        return *s;
    return {};
}

// What an alpha field keeps of text, as it reads back: its code page's bytes
// up to a NUL and the field's width.
QString storedAlpha(int codePage, const QString& text, int width)
{
    QByteArray bytes = codepage::encode(codePage, text);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    bytes.truncate(width);
    return codepage::decode(codePage, bytes);
}

} // namespace

class TIListImpl {
public:
    paradox::Table table;
    QString path;
    std::vector<paradox::RecordRef> refs;
    TextColumn names;
    TextColumn titles;
    // TIName → 1-based position (0 is no entry yet), built on the first
    // locate: the form opens without it.
    QHash<QString, int64_t> byName;
    bool indexed = false;
    QString locateError; // why the last locate could not look its value up
    int64_t current = -1; // 0-based; -1 none
    std::optional<TIRecord> cache; // the current stored record, once read
    QString cacheError; // why cache is not the whole record
    std::optional<TIRecord> pending; // a new record not yet stored
    // Memos of the pending record given in the code page; decoded into it only when it is read.
    std::array<std::optional<QByteArray>, TIFieldCount> pendingEncoded;
    std::array<bool, TIFieldCount> pendingDecoded {};
    std::array<qsizetype, TIFieldCount> pendingReplaced {};
    std::array<bool, TIFieldCount> pendingCut {};
    int64_t beforeInsert = -1;
    bool editing = false;
    bool readOnly = false;
    QString lastError;
    std::vector<std::pair<int, TIList::Observer>> observers;
    int nextObserverId = 1;

    // What the title column reads the file through; cut off when the table
    // goes, so that a column copied elsewhere never reads a closed table.
    struct FileAccess {
        const paradox::Table* table = nullptr;
        const std::vector<paradox::RecordRef>* refs = nullptr;
    };
    std::shared_ptr<FileAccess> access;

    explicit TIListImpl(paradox::Table t)
        : table(std::move(t))
        , access(std::make_shared<FileAccess>())
    {
        access->table = &table;
        access->refs = &refs;
    }
    ~TIListImpl() { access->table = nullptr; }

    std::shared_ptr<const TextColumn::Source> columnSource(int field) const
    {
        return std::make_shared<const TextColumn::Source>([a = access, field](qsizetype i) -> QString {
            if (!a->table || i < 0 || size_t(i) >= a->refs->size())
                return {};
            auto v = a->table->readField((*a->refs)[size_t(i)], field);
            return v ? textOf(*v) : QString();
        });
    }

    void notify()
    {
        // Copied: an observer may subscribe or unsubscribe while being told.
        const auto list = observers;
        for (const auto& [id, observer] : list)
            observer();
    }

    void setCurrent(int64_t pos)
    {
        if (pos != current) {
            cache.reset();
            cacheError.clear();
        }
        current = pos;
    }

    bool post();
    TIRecord readRecord(paradox::RecordRef ref, QString& error) const;
    QString readOnlyError() const
    {
        if (const QString why = table.damage(); !why.isEmpty())
            return why;
        return QStringLiteral("%1 is read-only").arg(QFileInfo(path).fileName());
    }

    void startPending()
    {
        pending.emplace();
        pendingEncoded.fill(std::nullopt);
        pendingDecoded.fill(false);
        pendingReplaced.fill(0);
        pendingCut.fill(false);
    }
    void dropPending()
    {
        pending.reset();
        pendingEncoded.fill(std::nullopt);
    }
    // Whether the pending record's text holds every memo given encoded.
    bool pendingDecodedWhole() const
    {
        for (size_t i = 0; i < pendingEncoded.size(); ++i) {
            if (pendingEncoded[i] && !pendingDecoded[i])
                return false;
        }
        return true;
    }

    // A table whose names could not all be read has no index: a name not
    // found in it might still be there, and is tried again at the next locate.
    Status ensureIndex()
    {
        if (indexed)
            return {};
        byName.reserve(qsizetype(refs.size()));
        const int at = table.fieldOffset(0);
        const int width = table.info().fields[0].width;
        const int codePage = table.textCodePage();
        // The stored records are all in the file: one pass over it.
        const Status scanned = table.scanRaw([&](int64_t index, paradox::RecordRef, const char* record) {
            QByteArrayView name(record + at, width);
            if (const qsizetype nul = name.indexOf('\0'); nul >= 0)
                name = name.first(nul);
            // An older table may hold a name twice; locate finds the first.
            int64_t& position = byName[codepage::decode(codePage, name)];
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
};

namespace {

constexpr size_t kDateField = size_t(TIField::TIDate);

std::vector<paradox::Value> toValues(
    const TIRecord& r, const std::array<std::optional<QByteArray>, TIFieldCount>& encoded)
{
    std::vector<paradox::Value> v(TIFieldCount);
    for (size_t i = 0; i < v.size(); ++i) {
        if (encoded[i]) {
            if (!encoded[i]->isEmpty())
                v[i] = *encoded[i];
        } else if (const QString* text = tiText(r, TIField(i)); text && !text->isEmpty()) {
            v[i] = *text;
        }
    }
    if (r.TIDate.isValid())
        v[kDateField] = r.TIDate;
    return v;
}

// The values given, in table order; a shorter list leaves the later fields empty.
TIRecord fromValues(const std::vector<paradox::Value>& v)
{
    TIRecord r;
    for (size_t i = 0; i < size_t(TIFieldCount) && i < v.size(); ++i) {
        if (QString* text = tiText(r, TIField(i)))
            *text = textOf(v[i]);
    }
    if (v.size() > kDateField) {
        if (const QDate* d = std::get_if<QDate>(&v[kDateField]))
            r.TIDate = *d;
    }
    return r;
}

// The fields before the memos: what a listing of the records shows.
const std::vector<int> kHeaderFields { 0, 1, 2, 3, 4, 5, 6 };

} // namespace

bool TIListImpl::post()
{
    if (!pending)
        return true;
    auto stored = table.append(toValues(*pending, pendingEncoded));
    if (!stored) {
        lastError = stored.error();
        return false;
    }
    const int64_t pos = int64_t(refs.size());
    refs.push_back(*stored);
    // The alpha fields and the columns hold what the file holds, as a
    // restart would read them.
    const int codePage = table.textCodePage();
    for (int i = 0; i < TIFieldCount; ++i) {
        QString* text = tiText(*pending, TIField(i));
        if (text && !tiFields()[size_t(i)].isMemo)
            *text = storedAlpha(codePage, *text, table.info().fields[size_t(i)].width);
    }
    names.append(pending->TIName);
    titles.append(pending->TITitle);
    if (indexed) {
        int64_t& position = byName[pending->TIName];
        if (!position)
            position = pos + 1;
    }
    current = pos;
    // A memo never made into text is read from the file if the record is wanted.
    if (pendingDecodedWhole())
        cache = std::move(*pending);
    else
        cache.reset();
    cacheError.clear();
    dropPending();
    return true;
}

TIRecord TIListImpl::readRecord(paradox::RecordRef ref, QString& error) const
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
        return fromValues(parts);
    }
    error = record->damaged.join(QStringLiteral("; "));
    return fromValues(record->values);
}

TIList::TIList(std::unique_ptr<TIListImpl> impl)
    : m_impl(std::move(impl))
{
}

TIList::~TIList() = default;

Result<std::unique_ptr<TIList>> TIList::open(const QString& dir, Access access)
{
    if (const QString why = FileSystem::notADirectory(dir); !why.isEmpty())
        return fail(why);
    QString path = existingFile(dir);
    const bool readOnly = access == Access::ReadOnly;
    if (path.isEmpty() && readOnly)
        return fail(QStringLiteral("no %1 in %2").arg(QLatin1String(fileName), dir), ErrorKind::NotFound);
    if (path.isEmpty())
        path = QDir(dir).filePath(QLatin1String(fileName));
    const QString name = QFileInfo(path).fileName();

    std::optional<Result<paradox::Table>> opened;
    if (QFileInfo::exists(path)) {
        const QString memoPath = paradox::memoPathFor(path);
        if (!readOnly && (markedReadOnly(path) || (QFileInfo::exists(memoPath) && markedReadOnly(memoPath))))
            return fail(QStringLiteral("%1 is read-only").arg(name));
        if (!readOnly) {
            for (const QString& file : { path, memoPath }) {
                if (const QString why = notItsOwn(file); !why.isEmpty())
                    return fail(why);
            }
        }
        // Checked before the open may repair anything: a table of another
        // structure is never written.
        const auto isTIList = [&name](const paradox::TableInfo& info) -> Status {
            const QStringList diffs = structureDifferences(info.fields);
            if (diffs.isEmpty())
                return {};
            return fail(QStringLiteral("%1 is not a TI list table: %2").arg(name, diffs.join(QStringLiteral("; "))),
                ErrorKind::Damaged);
        };
        const auto mode = readOnly ? paradox::Table::Mode::ReadOnly : paradox::Table::Mode::ReadWrite;
        opened.emplace(paradox::Table::open(path, mode, isTIList));
    } else {
        opened.emplace(paradox::Table::create(path, tiDefinition(), kVersionByte, kCodePage));
    }
    if (!*opened)
        return fail(*opened);

    auto impl = std::make_unique<TIListImpl>(std::move(opened->value()));
    impl->path = QFileInfo(path).absoluteFilePath();
    // A table cut short is shown as far as it is whole, and never written.
    impl->readOnly = readOnly || !impl->table.damage().isEmpty();
    // Only where the records are: titles are read when asked for.
    impl->refs = impl->table.refs();
    impl->names.setSource(impl->columnSource(0), qsizetype(impl->refs.size()));
    impl->titles.setSource(impl->columnSource(1), qsizetype(impl->refs.size()));
    if (!impl->refs.empty())
        impl->current = 0;
    return std::unique_ptr<TIList>(new TIList(std::move(impl)));
}

QString TIList::existingFile(const QString& dir)
{
    const QDir d(dir);
    const QString exact = d.filePath(QLatin1String(fileName));
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList found = d.entryList({ QLatin1String(fileName) }, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : d.filePath(found.first());
}

QString TIList::readOnlyReason(const QString& dir)
{
    const QString path = existingFile(dir);
    if (path.isEmpty())
        return {};
    const QString memoPath = paradox::memoPathFor(path);
    for (const QString& file : { path, memoPath }) {
        if (const QString why = notItsOwn(file); !why.isEmpty())
            return why;
        if (QFileInfo::exists(file) && !writable(file))
            return QStringLiteral("%1 is read-only").arg(QFileInfo(file).fileName());
    }
    // tempMemo.txt and a new table are made beside it.
    if (!writable(dir))
        return QStringLiteral("%1 is not writable").arg(dir);
    return {};
}

QString TIList::path() const { return m_impl->path; }

int TIList::textCodePage() const { return m_impl->table.textCodePage(); }

qint64 TIList::maxMemoBytes() { return paradox::Table::maxMemoBytes; }

int64_t TIList::recordCount() const { return int64_t(m_impl->refs.size()); }

bool TIList::isReadOnly() const { return m_impl->readOnly; }

QString TIList::damage() const { return m_impl->table.damage(); }

QString TIList::repairNote() const { return m_impl->table.repairNote(); }

int TIList::versionByte() const { return m_impl->table.info().versionByte; }

std::optional<int> TIList::codePage() const { return m_impl->table.info().codePage; }

bool TIList::locate(const QString& fieldName, const QString& value)
{
    m_impl->locateError.clear();
    // The import asks once per document, in this spelling: no case folding for it.
    if (fieldName != u"tiname" && fieldName.compare(u"tiname", Qt::CaseInsensitive) != 0)
        return false;
    if (const Status indexed = m_impl->ensureIndex(); !indexed) {
        m_impl->locateError = indexed.error();
        m_impl->lastError = indexed.error();
        return false;
    }
    const auto it = m_impl->byName.constFind(value);
    if (it == m_impl->byName.constEnd())
        return false;
    // Taken before post(), which may add a name and move the entries.
    const int64_t position = it.value() - 1;
    if (m_impl->pending && !m_impl->post())
        return false;
    m_impl->setCurrent(position);
    m_impl->notify();
    return true;
}

bool TIList::insertRecord()
{
    if (m_impl->readOnly) {
        m_impl->lastError = m_impl->readOnlyError();
        return false;
    }
    if (!m_impl->editing) {
        m_impl->lastError = QStringLiteral("not in edit mode");
        return false;
    }
    if (m_impl->pending && !m_impl->post())
        return false;
    m_impl->beforeInsert = m_impl->current;
    m_impl->startPending();
    m_impl->notify();
    return true;
}

bool TIList::assign(TIField field, const QString& text)
{
    if (!m_impl->editing || !m_impl->pending) {
        m_impl->lastError = QStringLiteral("no new record to change");
        return false;
    }
    const TIFieldInfo& info = tiFields()[size_t(field)];
    if (info.isDate) {
        m_impl->lastError = QStringLiteral("%1 takes a date").arg(QLatin1String(info.name));
        return false;
    }
    QString* target = tiText(*m_impl->pending, field);
    const bool cut = !info.isMemo && text.size() > info.size;
    *target = cut ? text.left(info.size) : text;
    const size_t i = size_t(field);
    m_impl->pendingCut[i] = cut;
    m_impl->pendingEncoded[i].reset();
    m_impl->pendingReplaced[i] = codepage::countUnencodable(textCodePage(), *target);
    m_impl->notify();
    return true;
}

bool TIList::assignEncoded(TIField field, QByteArray text, qsizetype replaced)
{
    const TIFieldInfo& info = tiFields()[size_t(field)];
    if (!m_impl->editing || !m_impl->pending || !info.isMemo) {
        m_impl->lastError = QStringLiteral("no new record to change");
        return false;
    }
    const size_t i = size_t(field);
    tiText(*m_impl->pending, field)->clear();
    m_impl->pendingEncoded[i] = std::move(text);
    m_impl->pendingDecoded[i] = false;
    m_impl->pendingReplaced[i] = replaced;
    m_impl->notify();
    return true;
}

std::array<qsizetype, TIFieldCount> TIList::replacedCharacters() const
{
    if (!m_impl->pending)
        return {};
    return m_impl->pendingReplaced;
}

std::array<bool, TIFieldCount> TIList::cutFields() const
{
    if (!m_impl->pending)
        return {};
    return m_impl->pendingCut;
}

QString TIList::locateError() const
{
    return m_impl->locateError;
}

bool TIList::assign(TIField field, const QDate& date)
{
    if (!m_impl->editing || !m_impl->pending || field != TIField::TIDate) {
        m_impl->lastError = QStringLiteral("no new record to change");
        return false;
    }
    m_impl->pending->TIDate = date;
    m_impl->notify();
    return true;
}

bool TIList::unlockRecord()
{
    if (!m_impl->pending)
        return true;
    const bool stored = m_impl->post();
    if (stored)
        m_impl->notify();
    return stored;
}

void TIList::canceledit()
{
    if (!m_impl->pending)
        return;
    m_impl->dropPending();
    m_impl->setCurrent(m_impl->beforeInsert);
    m_impl->notify();
}

bool TIList::moveToRecord(int64_t n)
{
    if (n < 1 || n > recordCount())
        return false;
    if (m_impl->pending && !m_impl->post())
        return false;
    m_impl->setCurrent(n - 1);
    m_impl->notify();
    return true;
}

bool TIList::home()
{
    if (recordCount() == 0) {
        if (m_impl->pending)
            return false;
        m_impl->setCurrent(-1);
        m_impl->notify();
        return false;
    }
    return moveToRecord(1);
}

void TIList::edit() { m_impl->editing = true; }

bool TIList::endedit()
{
    if (m_impl->pending && !m_impl->post())
        return false;
    m_impl->editing = false;
    m_impl->notify();
    return true;
}

bool TIList::dmGet(const QString& tableName, const QString& fieldName, QString& value)
{
    TIField field;
    if (tableName.compare(u"TIList", Qt::CaseInsensitive) != 0 || !tiFieldByName(fieldName, field))
        return false;
    if (!m_impl->pending && m_impl->current < 0)
        return false;
    // Name and title are held in memory: no record read for the title list.
    if (!m_impl->pending && field == TIField::TITitle) {
        value = m_impl->titles.at(qsizetype(m_impl->current));
        return true;
    }
    const TIRecord& r = current();
    if (field == TIField::TIDate) {
        value = r.TIDate.isValid() ? r.TIDate.toString(Qt::ISODate) : QString();
        return true;
    }
    value = *tiText(r, field);
    return true;
}

int64_t TIList::currentPosition() const
{
    if (m_impl->pending)
        return recordCount() + 1;
    return m_impl->current + 1;
}

bool TIList::hasPendingRecord() const { return m_impl->pending.has_value(); }

const QString& TIList::pendingName() const
{
    static const QString none;
    return m_impl->pending ? m_impl->pending->TIName : none;
}

const TIRecord& TIList::current()
{
    static const TIRecord none;
    if (m_impl->pending) {
        for (size_t i = 0; i < m_impl->pendingEncoded.size(); ++i) {
            if (m_impl->pendingEncoded[i] && !m_impl->pendingDecoded[i]) {
                *tiText(*m_impl->pending, TIField(i)) = codepage::decode(textCodePage(), *m_impl->pendingEncoded[i]);
                m_impl->pendingDecoded[i] = true;
            }
        }
        return *m_impl->pending;
    }
    if (m_impl->current < 0)
        return none;
    if (!m_impl->cache) {
        const auto pos = size_t(m_impl->current);
        m_impl->cache = m_impl->readRecord(m_impl->refs[pos], m_impl->cacheError);
        if (!m_impl->cacheError.isEmpty())
            m_impl->lastError = m_impl->cacheError;
    }
    return *m_impl->cache;
}

QString TIList::currentError() const
{
    if (m_impl->pending || !m_impl->cache)
        return {};
    return m_impl->cacheError;
}

const TextColumn& TIList::titles() const { return m_impl->titles; }

const TextColumn& TIList::names() const { return m_impl->names; }

Status TIList::empty()
{
    if (m_impl->readOnly) {
        m_impl->lastError = m_impl->readOnlyError();
        return fail(m_impl->lastError);
    }
    const Status emptied = m_impl->table.empty();
    if (!emptied) {
        m_impl->lastError = emptied.error();
        return emptied;
    }
    m_impl->refs.clear();
    m_impl->names.clear();
    m_impl->titles.clear();
    m_impl->byName.clear();
    m_impl->indexed = true;
    m_impl->dropPending();
    m_impl->setCurrent(-1);
    m_impl->notify();
    return {};
}

Status TIList::sync()
{
    if (m_impl->readOnly)
        return {};
    return m_impl->table.sync();
}

Status TIList::forEachRecord(bool withMemos, const RecordVisitor& visit) const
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
                    record = fromValues(whole->values);
                } else {
                    // Without the memo file's text, each memo keeps the leader the record carries.
                    error = whole.error();
                    record = fromValues(values);
                }
            } else {
                record = fromValues(values);
            }
            return visit(index + 1, record, error);
        });
}

QString TIList::lastError() const { return m_impl->lastError; }

int TIList::subscribe(Observer observer)
{
    const int id = m_impl->nextObserverId++;
    m_impl->observers.emplace_back(id, std::move(observer));
    return id;
}

void TIList::unsubscribe(int id)
{
    std::erase_if(m_impl->observers, [id](const auto& entry) { return entry.first == id; });
}
