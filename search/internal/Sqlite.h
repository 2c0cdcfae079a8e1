#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace search::sql {

// One connection. Errors come back as Status with a cause in our words (never
// SQLite's text, which names its internals); damaged() tells a failure of the
// file from one that passes (busy, out of memory), so that the index can be
// rebuilt instead of reported.
class Db {
public:
    Db() = default;
    ~Db();
    Db(Db&& other) noexcept
        : m_db(std::exchange(other.m_db, nullptr))
    {
    }
    Db& operator=(Db&& other) noexcept;
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // path ":memory:" for a private in-memory database. Without create, a
    // missing file is an error rather than a new empty database. With uris,
    // ATTACH takes URIs such as sharedUri()'s.
    [[nodiscard]] static Result<Db> open(const QString& path, bool create = true, bool uris = false);
    // An in-memory database that other connections of this process can
    // ATTACH by its sharedUri() while this one keeps it open.
    [[nodiscard]] static Result<Db> openShared(const QString& name);
    static QString sharedUri(const QString& name);

    sqlite3* handle() const { return m_db; }
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Statements without parameters, one after another.
    [[nodiscard]] Status exec(const char* sql);
    [[nodiscard]] Status exec(const QString& sql) { return exec(sql.toUtf8().constData()); }

    QString lastError() const;
    // The last failure is the file's: damaged, foreign, unwritable, full.
    bool damaged() const;

private:
    explicit Db(sqlite3* db)
        : m_db(db)
    {
    }
    sqlite3* m_db = nullptr;
};

class Stmt {
public:
    Stmt() = default;
    ~Stmt();
    Stmt(Stmt&& other) noexcept
        : m_stmt(std::exchange(other.m_stmt, nullptr))
        , m_db(other.m_db)
    {
    }
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    [[nodiscard]] static Result<Stmt> prepare(const Db& db, const QString& sql);

    // Parameters count from 1. Text and blobs are copied by SQLite.
    void bind(int i, std::int64_t v);
    void bind(int i, double v);
    void bind(int i, const QString& text);
    void bindBlob(int i, const void* data, int size);
    // For a function of ours: p as a pointer of that type, not copied.
    void bindPointer(int i, void* p, const char* type);

    // true: a row; false: done (check status()).
    bool step();
    // The error of the last step, if it failed.
    [[nodiscard]] Status status() const;
    void reset();

    std::int64_t int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    // The same without a copy, valid until the next step or reset.
    QByteArrayView blobView(int col) const;

    // Runs a statement that returns no rows.
    [[nodiscard]] Status run();

private:
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3* m_db = nullptr;
    int m_rc = 0;
};

// One column of a table read row by row, by rowid: a moved blob handle
// keeps its cursor, where a statement's is closed by every reset.
class Blob {
public:
    Blob() = default;
    ~Blob();
    Blob(Blob&& other) noexcept
        : m_blob(std::exchange(other.m_blob, nullptr))
        , m_db(other.m_db)
    {
    }
    Blob& operator=(Blob&&) = delete;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    // Read-only, at row rowid.
    [[nodiscard]] static Result<Blob> open(const Db& db, const QString& table, const char* column, std::int64_t rowid);
    // false: no such row, or it failed (told by Db::lastError()).
    [[nodiscard]] bool moveTo(std::int64_t rowid);
    int size() const;
    // size bytes from offset; false when it failed.
    [[nodiscard]] bool read(void* to, int size, int offset = 0) const;

private:
    sqlite3_blob* m_blob = nullptr;
    sqlite3* m_db = nullptr;
};

// A transaction rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Db& db)
        : m_db(db)
    {
    }
    ~Transaction();
    [[nodiscard]] Status begin(const char* how = "BEGIN");
    [[nodiscard]] Status commit();

private:
    Db& m_db;
    bool m_open = false;
};

} // namespace search::sql
