#pragma once

#include "host/Result.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace paradox {

enum class FieldType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

// "alpha", "date", ... as the dump names them; "bytes" for an unknown code.
QString fieldTypeName(std::uint8_t type);

struct FieldDef {
    QString name;
    std::uint8_t type = 0; // a FieldType, kept raw so unknown types survive
    int width = 0; // bytes in the record (for memo types: leader + 10)
};

struct TableInfo {
    int versionByte = 0;
    int fileType = 0;
    std::optional<int> codePage; // none before the extended header
    int recordSize = 0;
    int headerSize = 0;
    int blockSize = 0;
    bool encrypted = false;
    std::vector<FieldDef> fields;
};

// A decoded value: blank, text (alpha and text memos), integer (short, long,
// autoinc), logical, date, number/currency, or raw bytes (every other type).
// A blank alpha reads as blank; a blank memo reads as empty text, as engines
// show it. For append, blank and empty text both store a blank.
using Value = std::variant<std::monostate, QString, std::int64_t, bool, QDate, double, QByteArray>;

// Where a record lives, so it can be read again without a scan.
struct RecordRef {
    std::uint32_t block = 0; // 1-based data block number
    std::uint16_t slot = 0; // record index inside the block
};

class TableImpl;

class Table {
public:
    enum class Mode { ReadOnly, ReadWrite };

    // The most bytes one memo can hold: a run of 65,535 blocks of 4 KB after its header.
    static constexpr qint64 maxMemoBytes = 0xFFFFLL * 4096 - 9;

    ~Table();
    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;

    // Opens FILE.DB (and FILE.MB beside it when the table has memo fields).
    // ReadWrite takes an advisory lock on the .DB; a held lock fails with
    // "<NAME> is in use by another program".
    // accept, when given, sees the structure before anything is written (a
    // ReadWrite open repairs an unfinished append): its failure is the open's.
    using Acceptor = std::function<Status(const TableInfo&)>;
    static Result<Table> open(const QString& dbPath, Mode mode, const Acceptor& accept = {});
    // Reads a table held in memory (tests and fuzzing); read-only.
    static Result<Table> fromBytes(QByteArray db, std::optional<QByteArray> mb);
    // Creates a new empty non-indexed table (and its memo file when a field
    // needs one), opened ReadWrite.
    static Result<Table> create(
        const QString& dbPath, const std::vector<FieldDef>& fields, int versionByte, int codePage);

    const TableInfo& info() const;
    std::int64_t recordCount() const;

    // Visits the records in table order. Memo fields give the text of their
    // leader only, without touching the memo file. Return false to stop.
    using Visitor = std::function<bool(std::int64_t index, RecordRef ref, const std::vector<Value>& values)>;
    Status scan(const std::vector<int>& fieldIndexes, const Visitor& visit) const;

    // The same walk over the records' bytes, undecoded: for building indexes
    // without a string per value. The bytes are valid during the call only.
    using RawVisitor = std::function<bool(std::int64_t index, RecordRef ref, const char* record)>;
    Status scanRaw(const RawVisitor& visit) const;
    // Where every record lives, in table order, known from the block chain
    // alone: no record is read.
    std::vector<RecordRef> refs() const;
    // One field of one record, read alone (memos from their leader only).
    Result<Value> readField(RecordRef ref, int field) const;
    // Where a field starts in a record.
    int fieldOffset(int field) const;
    // The code page text is read in (437 for a table that names none).
    int textCodePage() const;

    // One whole record, memos read in full from the memo file.
    Result<std::vector<Value>> read(RecordRef ref) const;

    // Appends after the last record in table order. Crash safe: the record
    // becomes visible only when the header's count is written, last. A memo
    // may be given as bytes already in the table's code page.
    Result<RecordRef> append(const std::vector<Value>& values);

    // Deletes every record; the structure stays.
    Status empty();

    // Flushes both files to disk.
    Status sync();

private:
    explicit Table(std::unique_ptr<TableImpl> impl);
    std::unique_ptr<TableImpl> m_impl;
};

} // namespace paradox
