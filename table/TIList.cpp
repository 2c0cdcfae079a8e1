#include "table/TIList.h"

#include "host/CodePage.h"
#include "host/FileSystem.h"
#include "host/SafeWrite.h"
#include "paradox/Table.h"
#include "table/TIListReader.h"
#include "table/internal/TIListReaderImpl.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kVersionByte = 9; // level 4: the first with memos, read by every later engine
constexpr int kCodePage = 1252;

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

// What an alpha field keeps of text, as it reads back: its code page's bytes
// up to a NUL and the field's width.
QString storedAlpha(int codePage, const QString& text, int width)
{
    // ASCII without NUL is itself in every code page the table keeps text in:
    // nearly every field of an import, which need not be encoded and decoded.
    if (text.size() <= width
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; }))
        return text;
    QByteArray bytes = codepage::encode(codePage, text);
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    bytes.truncate(width);
    return codepage::decode(codePage, bytes);
}

} // namespace

class TIListImpl {
public:
    std::unique_ptr<TIListReader> reader;
    // Reads and writes go through the reader's table: one list of places, one name index.
    TIListReaderImpl& store;
    paradox::Table& table;
    TextColumn names;
    TextColumn titles;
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
    ErrorKind lastErrorKind = ErrorKind::Other;
    // A deque: one added while another is being called leaves that one where it is.
    std::deque<std::pair<int, TIList::Observer>> observers;
    int nextObserverId = 1;
    int notifying = 0; // depth of notify calls under way
    bool unsubscribedWhileNotifying = false;

    // What the title column reads the file through; cut off when the table
    // goes, so that a column copied elsewhere never reads a closed table.
    struct FileAccess {
        const TIListReader* reader = nullptr;
    };
    std::shared_ptr<FileAccess> access;

    explicit TIListImpl(std::unique_ptr<TIListReader> r)
        : reader(std::move(r))
        , store(*reader->m_impl)
        , table(store.table)
        , access(std::make_shared<FileAccess>())
    {
        access->reader = reader.get();
    }
    ~TIListImpl() { access->reader = nullptr; }

    std::shared_ptr<const TextColumn::Source> columnSource(TIField field) const
    {
        return std::make_shared<const TextColumn::Source>([a = access, field](qsizetype i) -> QString {
            return a->reader ? a->reader->text(i, field) : QString();
        });
    }

    // An observer may subscribe or unsubscribe while being told: one added is
    // told from the next change on, one removed is not told again, and no
    // entry goes until the outermost notify is done with the list.
    void notify()
    {
        ++notifying;
        const size_t count = observers.size();
        for (size_t i = 0; i < count; ++i) {
            if (observers[i].first != 0)
                observers[i].second();
        }
        if (--notifying == 0 && unsubscribedWhileNotifying) {
            std::erase_if(observers, [](const auto& entry) { return entry.first == 0; });
            unsubscribedWhileNotifying = false;
        }
    }
    void unsubscribe(int id)
    {
        if (notifying == 0) {
            std::erase_if(observers, [id](const auto& entry) { return entry.first == id; });
            return;
        }
        for (auto& entry : observers) {
            if (entry.first == id) {
                entry.first = 0;
                unsubscribedWhileNotifying = true;
            }
        }
    }

    void setCurrent(int64_t pos)
    {
        if (pos != current) {
            cache.reset();
            cacheError.clear();
        }
        current = pos;
    }

    void setError(QString message, ErrorKind kind = ErrorKind::Other)
    {
        lastError = std::move(message);
        lastErrorKind = kind;
    }
    bool post();
    QString readOnlyError() const
    {
        if (const QString why = table.damage(); !why.isEmpty())
            return why;
        return QStringLiteral("%1 is read-only").arg(QFileInfo(store.path).fileName());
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
};

namespace {

std::vector<paradox::Value> toValues(
    const TIRecord& r, const std::array<std::optional<QByteArray>, TIFieldCount>& encoded)
{
    std::vector<paradox::Value> v = tilist::engineValues(TIRecordValues::of(r));
    for (size_t i = 0; i < v.size(); ++i) {
        if (encoded[i])
            v[i] = encoded[i]->isEmpty() ? paradox::Value {} : paradox::Value { *encoded[i] };
    }
    return v;
}

} // namespace

bool TIListImpl::post()
{
    if (!pending)
        return true;
    auto stored = table.append(toValues(*pending, pendingEncoded));
    if (!stored) {
        setError(stored.error(), stored.kind());
        return false;
    }
    const int64_t pos = int64_t(store.refs.size());
    // The alpha fields and the columns hold what the file holds, as a
    // restart would read them.
    const int codePage = table.textCodePage();
    for (int i = 0; i < TIFieldCount; ++i) {
        QString* text = tiText(*pending, TIField(i));
        if (text && !tiFields()[size_t(i)].isMemo)
            *text = storedAlpha(codePage, *text, table.info().fields[size_t(i)].width);
    }
    store.added(*stored, pending->TIName);
    names.append(pending->TIName);
    titles.append(pending->TITitle);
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

TIList::TIList(std::unique_ptr<TIListImpl> impl)
    : m_impl(std::move(impl))
{
}

TIList::~TIList() = default;

Result<std::unique_ptr<TIList>> TIList::open(const QString& dir, Access access)
{
    if (const QString why = FileSystem::notADirectory(dir); !why.isEmpty())
        return fail(why);
    const bool readOnly = access == Access::ReadOnly;
    auto existing = TIListReader::tableIn(dir);
    if (!existing && readOnly)
        return fail(existing);
    const QString path = existing ? *existing : QDir(dir).filePath(QLatin1String(fileName));
    const QString name = QFileInfo(path).fileName();

    std::unique_ptr<TIListReader> reader;
    if (readOnly) {
        auto opened = TIListReader::open(path);
        if (!opened)
            return fail(opened);
        reader = std::move(*opened);
    } else {
        std::optional<Result<paradox::Table>> opened;
        if (QFileInfo::exists(path)) {
            const QString memoPath = paradox::memoPathFor(path);
            if (markedReadOnly(path) || (QFileInfo::exists(memoPath) && markedReadOnly(memoPath)))
                return fail(QStringLiteral("%1 is read-only").arg(name));
            for (const QString& file : { path, memoPath }) {
                if (const QString why = notItsOwn(file); !why.isEmpty())
                    return fail(why);
            }
            // Checked before the open may repair anything: a table of another
            // structure is never written.
            opened.emplace(paradox::Table::open(path, paradox::Table::Mode::ReadWrite,
                [&name](const paradox::TableInfo& info) { return tilist::acceptTIList(name, info); }));
        } else {
            opened.emplace(paradox::Table::create(path, tilist::tiDefinition(), kVersionByte, kCodePage));
        }
        if (!*opened)
            return fail(*opened);
        auto store = std::make_unique<TIListReaderImpl>(std::move(opened->value()), QFileInfo(path).absoluteFilePath());
        // Only where the records are: titles are read when asked for.
        store->refs = store->table.refs();
        reader.reset(new TIListReader(std::move(store)));
    }

    auto impl = std::make_unique<TIListImpl>(std::move(reader));
    // A table cut short is shown as far as it is whole, and never written.
    impl->readOnly = readOnly || !impl->table.damage().isEmpty();
    const auto count = qsizetype(impl->store.refs.size());
    impl->names.setSource(impl->columnSource(TIField::TIName), count);
    impl->titles.setSource(impl->columnSource(TIField::TITitle), count);
    if (count > 0)
        impl->current = 0;
    return std::unique_ptr<TIList>(new TIList(std::move(impl)));
}

QString TIList::existingFile(const QString& dir)
{
    auto path = TIListReader::tableIn(dir);
    return path ? *path : QString();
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

QString TIList::path() const { return m_impl->store.path; }

int TIList::textCodePage() const { return m_impl->table.textCodePage(); }

qint64 TIList::maxMemoBytes() { return paradox::Table::maxMemoBytes; }

int64_t TIList::recordCount() const { return m_impl->reader->count(); }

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
    if (const Status indexed = m_impl->store.ensureIndex(); !indexed) {
        m_impl->locateError = indexed.error();
        m_impl->setError(indexed.error());
        return false;
    }
    const auto it = m_impl->store.byName.constFind(value);
    if (it == m_impl->store.byName.constEnd())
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
        m_impl->setError(m_impl->readOnlyError());
        return false;
    }
    if (!m_impl->editing) {
        m_impl->setError(QStringLiteral("not in edit mode"));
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
        m_impl->setError(QStringLiteral("no new record to change"));
        return false;
    }
    const TIFieldInfo& info = tiFields()[size_t(field)];
    if (info.isDate) {
        m_impl->setError(QStringLiteral("%1 takes a date").arg(QLatin1String(info.name)));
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
        m_impl->setError(QStringLiteral("no new record to change"));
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
        m_impl->setError(QStringLiteral("no new record to change"));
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

Result<TIRecord> TIList::header(int64_t position) const
{
    return m_impl->reader->header(position);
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
        m_impl->cache = m_impl->reader->record(m_impl->current, m_impl->cacheError);
        if (!m_impl->cacheError.isEmpty())
            m_impl->setError(m_impl->cacheError);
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
        m_impl->setError(m_impl->readOnlyError());
        return fail(m_impl->lastError);
    }
    const Status emptied = m_impl->table.empty();
    if (!emptied) {
        m_impl->setError(emptied.error());
        return emptied;
    }
    m_impl->store.emptied();
    m_impl->names.clear();
    m_impl->titles.clear();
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
    return m_impl->reader->forEachRecord(withMemos, visit);
}

QString TIList::lastError() const { return m_impl->lastError; }

ErrorKind TIList::lastErrorKind() const
{
    return m_impl->lastErrorKind;
}

int TIList::subscribe(Observer observer)
{
    const int id = m_impl->nextObserverId++;
    m_impl->observers.emplace_back(id, std::move(observer));
    return id;
}

void TIList::unsubscribe(int id)
{
    m_impl->unsubscribe(id);
}
