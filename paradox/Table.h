#pragma once

#include "host/Result.h"
#include "paradox/RecordRef.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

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
[[nodiscard]] QString fieldTypeName(std::uint8_t type);

// Memo, BLOB, formatted memo, OLE and graphic fields keep their data in the memo file.
[[nodiscard]] constexpr bool isMemoType(std::uint8_t type)
{
    return type >= std::uint8_t(FieldType::Memo) && type <= std::uint8_t(FieldType::Graphic);
}

// Memo and formatted memo fields hold text; the other memo types hold bytes.
[[nodiscard]] constexpr bool isTextMemoType(std::uint8_t type)
{
    return type == std::uint8_t(FieldType::Memo) || type == std::uint8_t(FieldType::FmtMemo);
}

// A memo field ends with a pointer to its data in the memo file: offset, length, modification number.
inline constexpr int kMemoPointerSize = 10;

// A BCD field always takes 17 bytes: its header gives the decimal places instead.
inline constexpr int kBcdWidth = 17;
inline constexpr int kMaxBcdPlaces = 32;

struct FieldDef {
    QString name;
    std::uint8_t type = 0; // a FieldType, kept raw so unknown types survive
    int width = 0; // bytes in the record (for memo types: leader + kMemoPointerSize; kBcdWidth for BCD)
    int places = 0; // BCD only: digits after the decimal point
};

// The size a field is defined with: for memo types the part kept in the
// record, for BCD the decimal places.
[[nodiscard]] constexpr int definedSize(const FieldDef& f)
{
    if (f.type == std::uint8_t(FieldType::Bcd))
        return f.places;
    return isMemoType(f.type) ? f.width - kMemoPointerSize : f.width;
}

// The memo file of FILE.DB: FILE.MB beside it, in the letter case of the table's
// extension, or in the other case when only that one exists.
[[nodiscard]] QString memoPathFor(const QString& dbPath);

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

// A decoded value: blank, text (alpha, memo and formatted memo; BCD as its
// exact decimal, "-1.23"), integer (short, long, autoinc), logical, date,
// number/currency, raw bytes (binary, OLE and graphic memos, and every other
// type), time of day, or timestamp (a date and time in no time zone, held as UTC).
// A blank alpha reads as blank; a blank text memo reads as empty text, as
// engines show it. For append, blank and empty text both store a blank; a BCD
// is given as its 17 bytes.
using Value = std::variant<std::monostate, QString, std::int64_t, bool, QDate, double, QByteArray, QTime, QDateTime>;

// "HH:MM:SS", with ".zzz" when there are milliseconds.
[[nodiscard]] QString timeText(QTime time);
// "YYYY-MM-DDTHH:MM:SS", with ".zzz" when there are milliseconds; no time zone.
[[nodiscard]] QString timestampText(const QDateTime& timestamp);

// A record read as far as it can be: a memo that cannot be read holds the text
// its record keeps (the leader), and why it could not be read is in damaged.
struct PartialRecord {
    std::vector<Value> values;
    QStringList damaged; // one reason per memo field that could not be read; empty when whole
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
    // Anything but a regular file is refused without blocking on it.
    // ReadWrite takes an advisory lock on the .DB; a held lock fails with
    // "<NAME> is in use by another program". It also checks that no record's
    // memo runs past the end of the memo file, and refuses a table whose
    // blocks hold more records than an interrupted write leaves behind. It
    // writes nothing: what an interrupted write left is mended by the first
    // change (repairNote() then says so). accept, when given, sees the
    // structure first: its failure is the open's.
    // A ReadOnly open of a table that a writer holds reads what its header
    // counts; one that does not read whole while the writer works is tried
    // again for a moment. A file cut short opens with the records of its whole
    // blocks, and damage() says why; nothing is written into it.
    using Acceptor = std::function<Status(const TableInfo&)>;
    [[nodiscard]] static Result<Table> open(const QString& dbPath, Mode mode, const Acceptor& accept = {});
    // Opens read-only with the records where refs says they are, as an earlier
    // refs() of the unchanged files gave: no block is read. Fails when refs
    // cannot be this table's (count, blocks or slots out of range).
    [[nodiscard]] static Result<Table> openKnown(const QString& dbPath, const std::vector<RecordRef>& refs);
    // Reads a table held in memory (tests and fuzzing); read-only.
    [[nodiscard]] static Result<Table> fromBytes(QByteArray db, std::optional<QByteArray> mb);
    // Creates a new empty non-indexed table (and its memo file when a field
    // needs one), opened ReadWrite. The files are written under temporary
    // names and renamed into place, so a kill leaves no table or a whole one.
    // An existing table, link or memo file is never replaced; only the empty
    // memo file an interrupted create left is.
    [[nodiscard]] static Result<Table> create(
        const QString& dbPath, const std::vector<FieldDef>& fields, int versionByte, int codePage);

    [[nodiscard]] const TableInfo& info() const;
    // Why only part of the table could be read ("TILIST.DB: block 3 is cut
    // short: 14 of its 20 records can be read"); "" when it is whole.
    [[nodiscard]] QString damage() const;
    // What this session's first change had to mend first, for a message
    // after the table's name; "" when nothing.
    [[nodiscard]] QString repairNote() const;
    [[nodiscard]] std::int64_t recordCount() const;

    // Visits the records in table order. Memo fields give their leader only,
    // without touching the memo file. Return false to stop.
    using Visitor = std::function<bool(std::int64_t index, RecordRef ref, const std::vector<Value>& values)>;
    // A memo pointer that cannot be followed does not stop the scan: its leader is given.
    [[nodiscard]] Status scan(const std::vector<int>& fieldIndexes, const Visitor& visit) const;

    // The same walk over the records' bytes, undecoded: for building indexes
    // without a string per value. The bytes are valid during the call only.
    using RawVisitor = std::function<bool(std::int64_t index, RecordRef ref, const char* record)>;
    [[nodiscard]] Status scanRaw(const RawVisitor& visit) const;
    // Where every record lives, in table order, known from the block chain
    // alone: no record is read.
    [[nodiscard]] std::vector<RecordRef> refs() const;
    // One field of one record, read alone (memos from their leader only).
    [[nodiscard]] Result<Value> readField(RecordRef ref, int field) const;
    // Where a field starts in a record.
    [[nodiscard]] int fieldOffset(int field) const;
    // The code page text is read in (437 for a table that names none).
    [[nodiscard]] int textCodePage() const;

    // One whole record, memos read in full from the memo file; fails when any memo cannot be read.
    [[nodiscard]] Result<std::vector<Value>> read(RecordRef ref) const;
    // The same, but a memo that cannot be read gives its leader and a reason
    // instead of failing the record. Fails only when the record itself cannot be read.
    [[nodiscard]] Result<PartialRecord> readPartial(RecordRef ref) const;

    // Appends after the last record in table order. The record is there for
    // this session at once, for other readers and on disk after the next
    // sync(), which commits every record appended since the one before.
    // After a failure the table is as before, and the next append may be
    // tried. A text memo may be given as bytes already in the table's code
    // page; the other memo types take bytes only.
    [[nodiscard]] Result<RecordRef> append(const std::vector<Value>& values);

    // Deletes every record; the structure stays.
    [[nodiscard]] Status empty();

    // Commits: the records appended since the last commit are on disk and
    // counted once it returns, and a power cut at any moment leaves either
    // them all or none (the protocol is told in internal/TableImpl.cpp). A
    // failure says why (the system's reason); the records stay pending and
    // the next sync tries again. Closing the table commits too.
    [[nodiscard]] Status sync();

private:
    explicit Table(std::unique_ptr<TableImpl> impl);
    std::unique_ptr<TableImpl> m_impl;
};

} // namespace paradox
