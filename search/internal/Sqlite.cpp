#include "search/internal/Sqlite.h"

#include <QFile>

#include <sqlite3.h>

namespace search::sql {

namespace {

    // Failures that another try may not have: anything else is the file's own.
    bool isPassing(int rc)
    {
        const int primary = rc & 0xFF;
        return primary == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM
            || primary == SQLITE_INTERRUPT;
    }

    // In our words: SQLite's own text names its tables and internals.
    QString describe(int rc)
    {
        switch (rc) {
        case SQLITE_CANTOPEN_SYMLINK:
            return QStringLiteral("it is a symbolic link");
        case SQLITE_IOERR_NOMEM:
            return QStringLiteral("out of memory");
        default:
            break;
        }
        switch (rc & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_RANGE:
            return QStringLiteral("it is damaged");
        case SQLITE_FULL:
            return QStringLiteral("the disk is full");
        case SQLITE_IOERR:
            return QStringLiteral("Input/output error");
        case SQLITE_READONLY:
            return QStringLiteral("it cannot be written");
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return QStringLiteral("Permission denied");
        case SQLITE_CANTOPEN:
            return QStringLiteral("it cannot be opened");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QStringLiteral("another program holds it");
        case SQLITE_NOMEM:
            return QStringLiteral("out of memory");
        case SQLITE_TOOBIG:
            return QStringLiteral("a document is too big for it");
        case SQLITE_NOLFS:
            return QStringLiteral("the file size limit was reached");
        case SQLITE_INTERRUPT:
            return QStringLiteral("it was interrupted");
        default:
            return QStringLiteral("it failed (code %1)").arg(rc);
        }
    }

    QString message(sqlite3* db)
    {
        return db ? describe(sqlite3_extended_errcode(db)) : describe(SQLITE_NOMEM);
    }

} // namespace

Db::~Db()
{
    close();
}

Db& Db::operator=(Db&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Result<Db> Db::open(const QString& path, bool create, bool uris)
{
    // Counting every allocation takes a mutex all connections share: shards
    // built on several threads would wait for each other.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    sqlite3* db = nullptr;
    // Never through a link: SQLite follows one at the database's name unless
    // told. Its -wal, -shm and -journal it always opens with O_NOFOLLOW, which
    // stops a symbolic link (the open then fails) but not a hard link; the
    // index clears both from its directory before it opens (PrivateFiles.h).
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX
        | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW | (uris ? SQLITE_OPEN_URI : 0);
    const QByteArray name = path.startsWith(u"file:") ? path.toUtf8() : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why = db ? message(db) : describe(rc);
        sqlite3_close(db);
        return fail(why);
    }
    // Another connection committing a shard holds the write lock for a moment.
    sqlite3_busy_timeout(db, 10000);
    // The -wal and -shm files stay after the last connection closes: made
    // and removed by every search, they cost it more than its query.
    // Emptied at the last close all the same: what the index holds is in its file alone.
    if (!path.startsWith(u"file:") && path != u":memory:") {
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_exec(db, "PRAGMA journal_size_limit = 0", nullptr, nullptr, nullptr);
    }
    return Db(db);
}

QString Db::sharedUri(const QString& name)
{
    // memdb: a name that starts with "/" is one database for the whole process.
    return QStringLiteral("file:/%1?vfs=memdb").arg(name);
}

Result<Db> Db::openShared(const QString& name)
{
    return open(sharedUri(name), true, true);
}

void Db::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Status Db::exec(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(message(m_db));
    return {};
}

QString Db::lastError() const
{
    return message(m_db);
}

bool Db::damaged() const
{
    return m_db && !isPassing(sqlite3_extended_errcode(m_db));
}

Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
}

Stmt& Stmt::operator=(Stmt&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_db = other.m_db;
        m_rc = other.m_rc;
    }
    return *this;
}

Result<Stmt> Stmt::prepare(const Db& db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
        return fail(message(db.handle()));
    Stmt s;
    s.m_stmt = stmt;
    s.m_db = db.handle();
    return s;
}

void Stmt::bind(int i, std::int64_t v)
{
    sqlite3_bind_int64(m_stmt, i, v);
}

void Stmt::bind(int i, double v)
{
    sqlite3_bind_double(m_stmt, i, v);
}

void Stmt::bind(int i, const QString& text)
{
    sqlite3_bind_text16(m_stmt, i, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

void Stmt::bindBlob(int i, const void* data, int size)
{
    sqlite3_bind_blob(m_stmt, i, data, size, SQLITE_TRANSIENT);
}

void Stmt::bindPointer(int i, void* p, const char* type)
{
    sqlite3_bind_pointer(m_stmt, i, p, type, nullptr);
}

bool Stmt::step()
{
    m_rc = sqlite3_step(m_stmt);
    return m_rc == SQLITE_ROW;
}

Status Stmt::status() const
{
    if (m_rc == SQLITE_ROW || m_rc == SQLITE_DONE || m_rc == SQLITE_OK)
        return {};
    return fail(message(m_db));
}

void Stmt::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_rc = SQLITE_OK;
}

std::int64_t Stmt::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

double Stmt::real(int col) const
{
    return sqlite3_column_double(m_stmt, col);
}

QString Stmt::text(int col) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col));
}

QByteArray Stmt::blob(int col) const
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
    return QByteArray(p, sqlite3_column_bytes(m_stmt, col));
}

QByteArrayView Stmt::blobView(int col) const
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
    return QByteArrayView(p, sqlite3_column_bytes(m_stmt, col));
}

Status Stmt::run()
{
    while (step()) { }
    return status();
}

Blob::~Blob()
{
    sqlite3_blob_close(m_blob);
}

Result<Blob> Blob::open(const Db& db, const QString& table, const char* column, std::int64_t rowid)
{
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db.handle(), "main", table.toUtf8().constData(), column, rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return fail(message(db.handle()));
    }
    Blob b;
    b.m_blob = blob;
    b.m_db = db.handle();
    return b;
}

bool Blob::moveTo(std::int64_t rowid)
{
    return sqlite3_blob_reopen(m_blob, rowid) == SQLITE_OK;
}

int Blob::size() const
{
    return sqlite3_blob_bytes(m_blob);
}

bool Blob::read(void* to, int size, int offset) const
{
    return sqlite3_blob_read(m_blob, to, size, offset) == SQLITE_OK;
}

Transaction::~Transaction()
{
    if (m_open)
        (void)m_db.exec("ROLLBACK");
}

Status Transaction::begin(const char* how)
{
    if (Status s = m_db.exec(how); !s)
        return s;
    m_open = true;
    return {};
}

Status Transaction::commit()
{
    if (Status s = m_db.exec("COMMIT"); !s)
        return s;
    m_open = false;
    return {};
}

} // namespace search::sql
