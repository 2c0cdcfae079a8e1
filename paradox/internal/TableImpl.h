#pragma once

#include "paradox/Table.h"
#include "paradox/internal/MemoFile.h"
#include "paradox/internal/Storage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace paradox {

// The engine behind Table: the header, the chain of data blocks as it stood
// at open (kept up to date by appends), and the memo file.
class TableImpl {
public:
    // Reads and checks the header.
    [[nodiscard]] static Result<std::unique_ptr<TableImpl>> load(Storage db, QString name, bool writable);
    ~TableImpl();

    bool hasMemoFields() const;
    // Before walk(): a writable walk checks the records' memo pointers against it.
    void attachMemo(MemoFile memo) { m_memo = std::move(memo); }
    // Walks the block chain; nothing can be read before. A chain cut short by
    // the end of the file keeps the records before the cut: damage() says why.
    [[nodiscard]] Status walk();
    // Instead of walk(): the chain as refs lists its records, checked only against the header.
    [[nodiscard]] Status adopt(const std::vector<RecordRef>& refs);
    // At a writable open, before anything is written: refuses a table that
    // writing could damage. Nothing is written until the first change.
    [[nodiscard]] Status prepareForWriting();
    // Why the table can only be read as far as it is whole; "" when whole.
    const QString& damage() const { return m_damage; }
    // What the first write had to mend first; "" when nothing.
    const QString& repairNote() const { return m_repairNote; }
    // Whether the file's header was read while a writer held the table.
    [[nodiscard]] bool writerAtWork() const { return m_db.lockedElsewhere(); }

    const TableInfo& info() const { return m_info; }
    std::int64_t recordCount() const { return m_count; }
    [[nodiscard]] Status scan(const std::vector<int>& fieldIndexes, const Table::Visitor& visit) const;
    [[nodiscard]] Status scanRaw(const Table::RawVisitor& visit) const;
    std::vector<RecordRef> refs() const;
    [[nodiscard]] Result<Value> readField(RecordRef ref, int field) const;
    int fieldOffset(int field) const { return m_offsets[static_cast<size_t>(field)]; }
    int textCodePage() const { return m_codePage; }
    [[nodiscard]] Result<std::vector<Value>> read(RecordRef ref) const;
    [[nodiscard]] Result<PartialRecord> readPartial(RecordRef ref) const;
    [[nodiscard]] Result<RecordRef> append(const std::vector<Value>& values);
    [[nodiscard]] Status empty();
    [[nodiscard]] Status sync();

    // A header for a new empty table; fails on a definition no engine could read.
    [[nodiscard]] static Result<QByteArray> newHeader(
        const QString& tableName, const std::vector<FieldDef>& fields, int versionByte, int codePage);

private:
    struct ChainBlock {
        std::uint16_t number;
        std::uint16_t records;
    };

    TableImpl(Storage db, QString name, bool writable);
    // Why a field cannot be defined so, or nothing.
    static QString widthProblem(const FieldDef& f);
    QString bad(const QString& what) const;
    [[nodiscard]] Status parseHeader();
    [[nodiscard]] Status walkChain();
    [[nodiscard]] Status checkUncounted() const;
    [[nodiscard]] Status checkMemoReferences() const;
    [[nodiscard]] Status repair();
    [[nodiscard]] Status openSession();
    [[nodiscard]] Status closeSession();
    [[nodiscard]] Status writeHeader();
    [[nodiscard]] Status writeBlockHeaders();
    qint64 committedEnd() const { return m_headerSize + qint64(m_fileBlocks) * m_info.blockSize; }
    qint64 blockOffset(std::uint32_t block) const { return m_headerSize + qint64(block - 1) * m_info.blockSize; }
    [[nodiscard]] Result<Value> decodeField(int field, const char* record, bool wholeMemo) const;
    [[nodiscard]] Result<QByteArray> readRecord(RecordRef ref) const;
    [[nodiscard]] Status beginWrite();
    [[nodiscard]] Status commitHeader();
    [[nodiscard]] Status checkWritable() const;

    Storage m_db;
    MemoFile m_memo;
    QString m_name;
    bool m_writable = false;
    bool m_dirty = false;
    bool m_wroteHeader = false; // the header's bookkeeping was brought up to date in this session
    bool m_sessionOpen = false; // the header's writer mark is on disk: records past the count are not committed
    bool m_writerMarkFound = false; // the mark was there at open: a writer ended without closing
    size_t m_firstDirty = 0; // the first block in m_chain whose header on disk is behind
    bool m_uncommitted = false; // records or a repair that no commit counted yet
    TableInfo m_info;
    int m_codePage = 437;
    int m_headerSize = 0;
    int m_fixedHeader = 0;
    int m_perBlock = 0;
    std::vector<int> m_offsets;
    QByteArray m_header; // the whole header as on disk; its commit range is rewritten at each commit

    std::int64_t m_count = 0;
    std::uint32_t m_fileBlocks = 0;
    std::vector<ChainBlock> m_chain; // committed blocks in table order
    std::vector<std::uint16_t> m_recordsIn; // committed records by block number
    // What the last committed block says on disk, for repair().
    int m_lastDiskRecords = 0;
    std::uint32_t m_lastNext = 0;
    std::int64_t m_damagedMemo = -1; // the first record whose memo runs past the end of the memo file
    QString m_damage;
    QString m_repairNote;
};

} // namespace paradox
