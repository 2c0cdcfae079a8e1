#include "paradox/internal/TableImpl.h"

#include "host/CodePage.h"
#include "host/FileReason.h"
#include "paradox/internal/FieldCodec.h"
#include "paradox/internal/Header.h"

#include <algorithm>
#include <cstring>

namespace paradox {

using namespace header;

namespace {

    constexpr qint64 kScanChunk = 1 << 20;

    // Reads a file front to back in large pieces, for walks over many blocks.
    class ChunkReader {
    public:
        explicit ChunkReader(const Storage& file)
            : m_file(file)
        {
        }
        // The len bytes at offset, or null when they are not in the file or
        // could not be read (then error() says why).
        const char* at(qint64 offset, qint64 len)
        {
            m_error = 0;
            if (m_buffer.isEmpty() || offset < m_start || offset + len > m_start + m_buffer.size()) {
                if (offset < 0 || len < 0 || offset > m_file.size() || len > m_file.size() - offset)
                    return nullptr;
                const qint64 want = std::min(std::max(len, kScanChunk), m_file.size() - offset);
                m_buffer.resize(want);
                if (!m_file.readAt(offset, m_buffer.data(), want, m_error)) {
                    m_buffer.clear();
                    return nullptr;
                }
                m_start = offset;
            }
            return m_buffer.constData() + (offset - m_start);
        }
        // The system's error of the last at() that failed; 0 when the bytes were not in the file.
        int error() const { return m_error; }

    private:
        const Storage& m_file;
        QByteArray m_buffer;
        qint64 m_start = 0;
        int m_error = 0;
    };

    // What a failed read says: the disk's error when there was one, else what
    // the missing bytes mean. A failing disk is not a damaged table.
    QString unreadable(int error, const QString& otherwise)
    {
        return error ? QStringLiteral("cannot read: %1").arg(host::describe(error)) : otherwise;
    }
    // A read the system failed, or bytes that are not there.
    ErrorKind unreadableKind(int error)
    {
        return error ? ErrorKind::IO : ErrorKind::Damaged;
    }

    int blockSizeOf(int code)
    {
        switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 8:
        case 16:
        case 32:
            return code * 1024;
        default:
            return 0;
        }
    }

} // namespace

QString TableImpl::widthProblem(const FieldDef& f)
{
    const QString type = fieldTypeName(f.type);
    if (f.type == std::uint8_t(FieldType::Bcd) && (f.places < 0 || f.places > kMaxBcdPlaces))
        return QStringLiteral("is bcd with %1 decimal places, not 0 to %2").arg(f.places).arg(kMaxBcdPlaces);
    if (const int fixed = codec::fixedWidth(f.type); fixed) {
        if (f.width != fixed)
            return QStringLiteral("is %1 with width %2, not %3").arg(type).arg(f.width).arg(fixed);
        return {};
    }
    // A memo may keep no leader in its record, only the pointer: all of it is in the memo file.
    const int least = isMemoType(f.type) ? kMemoPointerSize : 1;
    const int most = isMemoType(f.type) ? 250 : 255;
    if (f.width < least || f.width > most)
        return QStringLiteral("is %1 with width %2, not %3 to %4").arg(type).arg(f.width).arg(least).arg(most);
    return {};
}

TableImpl::TableImpl(Storage db, QString name, bool writable)
    : m_db(std::move(db))
    , m_name(std::move(name))
    , m_writable(writable)
{
}

TableImpl::~TableImpl()
{
    if (m_dirty && !sync())
        return; // the mark stays: the next writer cuts what was not committed
    (void)closeSession();
}

QString TableImpl::bad(const QString& what) const
{
    return QStringLiteral("%1: %2").arg(m_name, what);
}

Result<std::unique_ptr<TableImpl>> TableImpl::load(Storage db, QString name, bool writable)
{
    std::unique_ptr<TableImpl> t(new TableImpl(std::move(db), std::move(name), writable));
    if (Status s = t->parseHeader(); !s)
        return fail(s);
    return t;
}

Status TableImpl::walk()
{
    return walkChain();
}

Status TableImpl::adopt(const std::vector<RecordRef>& refs)
{
    const qint64 dataBytes = m_db.size() - m_headerSize;
    const std::uint32_t blocksInFile = std::uint32_t((dataBytes + m_info.blockSize - 1) / m_info.blockSize);
    if (std::int64_t(refs.size()) != m_count)
        return fail(bad(QStringLiteral("holds %1 records, not %2").arg(m_count).arg(refs.size())));
    m_recordsIn.assign(blocksInFile + 1, 0);
    m_chain.clear();
    for (const RecordRef& ref : refs) {
        // Each block once, its slots from the first in order, within the file.
        const bool fits = ref.block > 0 && ref.block <= blocksInFile && ref.slot < m_perBlock
            && ref.slot == m_recordsIn[ref.block]
            && blockOffset(ref.block) + kBlockHeader + qint64(ref.slot + 1) * m_info.recordSize <= m_db.size();
        const bool sameBlock = !m_chain.empty() && m_chain.back().number == ref.block;
        if (!fits || (ref.slot == 0) == sameBlock)
            return fail(bad(QStringLiteral("has no record %1 in block %2").arg(ref.slot).arg(ref.block)));
        if (ref.slot == 0)
            m_chain.push_back({ static_cast<std::uint16_t>(ref.block), 0 });
        ++m_chain.back().records;
        m_recordsIn[ref.block] = m_chain.back().records;
    }
    for (const ChainBlock& c : m_chain)
        m_fileBlocks = std::max<std::uint32_t>(m_fileBlocks, c.number);
    return {};
}

bool TableImpl::hasMemoFields() const
{
    return std::any_of(
        m_info.fields.begin(), m_info.fields.end(), [](const FieldDef& f) { return isMemoType(f.type); });
}

Status TableImpl::parseHeader()
{
    const qint64 size = m_db.size();
    if (size < kPlainHeader)
        return fail(bad(QStringLiteral("is too short to be a table (%1 bytes)").arg(size)));
    char h[kExtendedHeader] = {};
    int error = 0;
    if (!m_db.readAt(0, h, std::min<qint64>(size, kExtendedHeader), error))
        return fail(bad(unreadable(error, QStringLiteral("cannot read its header"))), unreadableKind(error));

    m_info.versionByte = static_cast<std::uint8_t>(h[kVersion]);
    if (m_info.versionByte < 3 || m_info.versionByte > 12)
        return fail(bad(QStringLiteral("has an unknown version byte %1").arg(m_info.versionByte)));
    m_info.fileType = static_cast<std::uint8_t>(h[kFileType]);
    if (m_info.fileType != 0 && m_info.fileType != 2)
        return fail(bad(QStringLiteral("is not a table's data file (file type %1)").arg(m_info.fileType)));
    const bool ext = hasExtendedHeader(m_info.versionByte);
    m_fixedHeader = ext ? kExtendedHeader : kPlainHeader;
    m_headerSize = codec::le16(h + kHeaderSize);
    if (m_headerSize < m_fixedHeader || m_headerSize > size)
        return fail(
            bad(QStringLiteral("its header size %1 does not fit a file of %2 bytes").arg(m_headerSize).arg(size)));
    m_info.headerSize = m_headerSize;
    m_info.blockSize = blockSizeOf(static_cast<std::uint8_t>(h[kBlockSizeCode]));
    if (!m_info.blockSize)
        return fail(bad(QStringLiteral("has an unknown block size code %1")
                            .arg(int(static_cast<std::uint8_t>(h[kBlockSizeCode])))));
    m_info.encrypted = ext ? codec::le32(h + kExtEncryption) != 0 : codec::le32(h + kEncryption) != 0;
    if (m_info.encrypted)
        return fail(bad(QStringLiteral("is encrypted with a password; encrypted tables cannot be read")));
    if (ext) {
        m_info.codePage = codec::le16(h + kCodePage);
        m_codePage = *m_info.codePage;
    }
    m_info.recordSize = codec::le16(h + kRecordSize);
    if (m_info.recordSize <= 0 || m_info.recordSize > m_info.blockSize - kBlockHeader)
        return fail(bad(QStringLiteral("its record size %1 does not fit its blocks of %2 bytes")
                            .arg(m_info.recordSize)
                            .arg(m_info.blockSize)));
    m_perBlock = (m_info.blockSize - kBlockHeader) / m_info.recordSize;

    const int fieldCount = codec::le16(h + kFieldCount);
    const int nameLength = tableNameLength(m_info.versionByte);
    const qint64 namesAt = qint64(m_fixedHeader) + 6 * qint64(fieldCount) + 4 + nameLength;
    if (fieldCount <= 0 || namesAt > m_headerSize)
        return fail(bad(QStringLiteral("its field count %1 does not fit its header").arg(fieldCount)));
    auto header = m_db.read(0, m_headerSize);
    if (!header)
        return fail(bad(header.error()), header.kind());
    m_header = std::move(*header);
    const QByteArray& head = m_header;

    int offset = 0;
    const char* nameAt = head.constData() + namesAt;
    const char* end = head.constData() + head.size();
    for (int i = 0; i < fieldCount; ++i) {
        FieldDef f;
        f.type = static_cast<std::uint8_t>(head[m_fixedHeader + 2 * i]);
        f.width = static_cast<std::uint8_t>(head[m_fixedHeader + 2 * i + 1]);
        if (f.type == std::uint8_t(FieldType::Bcd)) {
            f.places = f.width;
            f.width = kBcdWidth;
        }
        const char* nul = static_cast<const char*>(std::memchr(nameAt, 0, static_cast<size_t>(end - nameAt)));
        if (!nul)
            return fail(bad(QStringLiteral("the name of field %1 runs past its header").arg(i + 1)));
        f.name = codepage::decode(m_codePage, QByteArrayView(nameAt, nul - nameAt));
        nameAt = nul + 1;
        if (const QString why = widthProblem(f); !why.isEmpty())
            return fail(bad(QStringLiteral("field %1 (%2) %3").arg(i + 1).arg(f.name, why)));
        m_offsets.push_back(offset);
        offset += f.width;
        m_info.fields.push_back(std::move(f));
    }
    if (offset != m_info.recordSize)
        return fail(bad(QStringLiteral("its fields take %1 bytes but its records are %2 bytes")
                            .arg(offset)
                            .arg(m_info.recordSize)));
    m_count = codec::le32(h + kRecordCount);
    m_fileBlocks = codec::le16(h + kFileBlocks);
    return {};
}

Status TableImpl::walkChain()
{
    const qint64 dataBytes = m_db.size() - m_headerSize;
    const std::uint32_t blocksInFile = std::uint32_t((dataBytes + m_info.blockSize - 1) / m_info.blockSize);
    // A file cut short keeps the records of its whole blocks: they are shown, nothing is written.
    const auto cut = [&](const QString& why, std::int64_t seen) {
        m_damage = bad(QStringLiteral("%1: %2 of its %3 records can be read").arg(why).arg(seen).arg(m_count));
        m_count = seen;
    };
    m_recordsIn.assign(std::max(blocksInFile, m_fileBlocks) + 1, 0);
    std::vector<bool> visited(blocksInFile + 1, false);
    std::uint32_t block = codec::le16(m_header.constData() + kFirstBlock);
    std::int64_t seen = 0;
    // A writable open also checks that no record's memo runs past the end of
    // the memo file, from the pointers alone, in the same pass: no memo is read.
    std::vector<int> memoPointers;
    if (m_writable && m_memo.isOpen() && checkWritable()) {
        for (size_t i = 0; i < m_info.fields.size(); ++i) {
            if (isMemoType(m_info.fields[i].type))
                memoPointers.push_back(m_offsets[i] + m_info.fields[i].width - kMemoPointerSize);
        }
    }
    // Block headers only: the records are read once, by whoever scans them. The
    // headers are read in large pieces, as blocks mostly follow each other.
    ChunkReader reader(m_db);
    while (seen < m_count) {
        if (block == 0)
            return fail(bad(QStringLiteral("its block chain ends after %1 of its %2 records").arg(seen).arg(m_count)));
        if (block > blocksInFile) {
            cut(QStringLiteral("block %1 is past the end of the file").arg(block), seen);
            break;
        }
        if (visited[block])
            return fail(bad(QStringLiteral("its block chain comes back to block %1").arg(block)));
        visited[block] = true;
        const qint64 at = blockOffset(block);
        const char* bh = reader.at(at, kBlockHeader);
        if (!bh) {
            // A failing disk is not a table cut short.
            if (reader.error())
                return fail(bad(unreadable(reader.error(), {})), ErrorKind::IO);
            cut(QStringLiteral("block %1 is cut short").arg(block), seen);
            break;
        }
        const std::uint32_t next = codec::le16(bh);
        const auto last = static_cast<std::int16_t>(codec::le16(bh + 4));
        int records = 0;
        if (last >= 0) {
            if (last % m_info.recordSize)
                return fail(bad(QStringLiteral("block %1 has a bad last-record offset %2").arg(block).arg(last)));
            records = last / m_info.recordSize + 1;
        }
        if (records > m_perBlock)
            return fail(
                bad(QStringLiteral("block %1 says it holds %2 records, more than fit").arg(block).arg(records)));
        const int taken = int(std::min<std::int64_t>(records, m_count - seen));
        if (at + kBlockHeader + qint64(taken) * m_info.recordSize > m_db.size()) {
            cut(QStringLiteral("block %1 is cut short").arg(block), seen);
            break;
        }
        if (!memoPointers.empty() && m_damagedMemo < 0) {
            const char* data = reader.at(at + kBlockHeader, qint64(taken) * m_info.recordSize);
            if (!data)
                return fail(bad(unreadable(reader.error(), QStringLiteral("block %1 is cut short").arg(block))),
                    unreadableKind(reader.error()));
            for (int slot = 0; slot < taken && m_damagedMemo < 0; ++slot) {
                for (int pointerAt : memoPointers) {
                    const codec::MemoPointer ptr
                        = codec::readMemoPointer(data + qint64(slot) * m_info.recordSize + pointerAt);
                    if (ptr.length && ptr.offset && !m_memo.noteReference(ptr)) {
                        m_damagedMemo = seen + slot;
                        break;
                    }
                }
            }
        }
        m_chain.push_back({ static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(taken) });
        m_recordsIn[block] = static_cast<std::uint16_t>(taken);
        m_lastDiskRecords = records;
        m_lastNext = next;
        seen += taken;
        block = next;
    }
    for (const ChainBlock& c : m_chain)
        m_fileBlocks = std::max<std::uint32_t>(m_fileBlocks, c.number);
    m_firstDirty = m_chain.size();
    return {};
}

Status TableImpl::prepareForWriting()
{
    // A table we never write has nothing of ours to repair.
    if (!checkWritable())
        return {};
    m_writerMarkFound = m_header[kModifiedFlags1] != 0;
    if (Status s = checkUncounted(); !s)
        return s;
    return checkMemoReferences();
}

Status TableImpl::checkUncounted() const
{
    // With the writer's mark on disk, whatever lies past the count was never
    // committed: a commit writes the count only once the records are synced.
    if (m_writerMarkFound)
        return {};
    // Without it, one append interrupted by an older tilist leaves at most one
    // record past the count: in the last block, or in a new block chained
    // after it. More were counted once and would be lost.
    std::int64_t uncounted = 0;
    std::uint32_t block = codec::le16(m_header.constData() + kFirstBlock);
    if (!m_chain.empty()) {
        uncounted = m_lastDiskRecords - m_chain.back().records;
        block = m_lastNext;
    }
    const std::uint32_t blocksInFile
        = std::uint32_t((m_db.size() - m_headerSize + m_info.blockSize - 1) / m_info.blockSize);
    std::vector<bool> visited(blocksInFile + 1, false);
    for (const ChainBlock& c : m_chain) {
        if (c.number <= blocksInFile)
            visited[c.number] = true;
    }
    ChunkReader reader(m_db);
    while (block && block <= blocksInFile && !visited[block]) {
        visited[block] = true;
        const char* bh = reader.at(blockOffset(block), kBlockHeader);
        if (!bh)
            break;
        const auto last = static_cast<std::int16_t>(codec::le16(bh + 4));
        if (last >= 0 && last % m_info.recordSize == 0)
            uncounted += std::min(last / m_info.recordSize + 1, m_perBlock);
        block = codec::le16(bh);
    }
    if (uncounted > 1)
        return fail(bad(QStringLiteral("its header counts %1 records but its blocks hold %2; it is not written, so "
                                       "that none of them is lost")
                            .arg(m_count)
                            .arg(m_count + uncounted)));
    return {};
}

Status TableImpl::checkMemoReferences() const
{
    if (m_damagedMemo >= 0)
        return fail(QStringLiteral("%1 is damaged: record %2's memo runs past the end of the file")
                        .arg(m_memo.name())
                        .arg(m_damagedMemo + 1));
    return {};
}

Result<Value> TableImpl::decodeField(int field, const char* record, bool wholeMemo) const
{
    const FieldDef& f = m_info.fields[static_cast<size_t>(field)];
    const char* p = record + m_offsets[static_cast<size_t>(field)];
    if (!isMemoType(f.type)) {
        auto v = codec::decode(f, QByteArrayView(p, f.width), m_codePage);
        if (!v)
            return fail(bad(QStringLiteral("field %1 holds %2").arg(f.name, v.error())));
        return v;
    }
    const bool text = isTextMemoType(f.type);
    const int leader = f.width - kMemoPointerSize;
    const codec::MemoPointer ptr = codec::readMemoPointer(p + leader);
    // Engines read a text memo that was never written as empty text.
    if (ptr.length == 0)
        return text ? Value { QString() } : Value {};
    if (wholeMemo && ptr.offset == 0 && ptr.length > std::uint32_t(leader))
        return fail(bad(
            QStringLiteral("field %1 has a memo of %2 bytes that is in no memo block").arg(f.name).arg(ptr.length)));
    if (ptr.offset == 0 || !wholeMemo) {
        QByteArrayView inRecord(p, std::min<qsizetype>(leader, ptr.length));
        if (!text)
            return Value { inRecord.toByteArray() };
        if (const qsizetype nul = inRecord.indexOf('\0'); nul >= 0)
            inRecord = inRecord.first(nul);
        return Value { codepage::decode(m_codePage, inRecord) };
    }
    auto bytes = m_memo.read(ptr);
    if (!bytes)
        return fail(QStringLiteral("%1 (field %2)").arg(bytes.error(), f.name));
    if (!text)
        return Value { std::move(*bytes) };
    return Value { codepage::decode(m_codePage, *bytes) };
}

Status TableImpl::scan(const std::vector<int>& fieldIndexes, const Table::Visitor& visit) const
{
    std::vector<int> fields = fieldIndexes;
    if (fields.empty()) {
        for (int i = 0; i < int(m_info.fields.size()); ++i)
            fields.push_back(i);
    }
    for (int i : fields) {
        if (i < 0 || i >= int(m_info.fields.size()))
            return fail(bad(QStringLiteral("has no field %1").arg(i)));
    }
    std::vector<Value> values(fields.size());
    QString failure;
    const Status walked = scanRaw([&](std::int64_t index, RecordRef ref, const char* record) {
        for (size_t k = 0; k < fields.size(); ++k) {
            auto v = decodeField(fields[k], record, false);
            if (!v) {
                failure = QStringLiteral("%1 (record %2)").arg(v.error()).arg(index + 1);
                return false;
            }
            values[k] = std::move(*v);
        }
        return visit(index, ref, values);
    });
    if (!walked)
        return walked;
    if (!failure.isEmpty())
        return fail(failure);
    return {};
}

Status TableImpl::scanRaw(const Table::RawVisitor& visit) const
{
    // Blocks usually follow each other in the file: read many at once.
    ChunkReader reader(m_db);
    std::int64_t index = 0;
    // By position and by value: a visitor may append, which can move the chain.
    const size_t blocks = m_chain.size();
    for (size_t b = 0; b < blocks; ++b) {
        const ChainBlock block = m_chain[b];
        const qint64 at = blockOffset(block.number);
        const char* start = reader.at(at, kBlockHeader + qint64(block.records) * m_info.recordSize);
        if (!start)
            return fail(bad(unreadable(reader.error(), QStringLiteral("block %1 cannot be read").arg(block.number))),
                unreadableKind(reader.error()));
        const char* records = start + kBlockHeader;
        for (std::uint16_t slot = 0; slot < block.records; ++slot) {
            if (!visit(index, RecordRef { block.number, slot }, records + qint64(slot) * m_info.recordSize))
                return {};
            ++index;
        }
    }
    return {};
}

std::vector<RecordRef> TableImpl::refs() const
{
    std::vector<RecordRef> out;
    out.reserve(size_t(m_count));
    for (const ChainBlock& block : m_chain) {
        for (std::uint16_t slot = 0; slot < block.records; ++slot)
            out.push_back(RecordRef { block.number, slot });
    }
    return out;
}

Result<Value> TableImpl::readField(RecordRef ref, int field) const
{
    if (field < 0 || field >= int(m_info.fields.size()))
        return fail(bad(QStringLiteral("has no field %1").arg(field)));
    if (ref.block == 0 || ref.block >= m_recordsIn.size() || ref.slot >= m_recordsIn[ref.block])
        return fail(bad(QStringLiteral("has no record %1 in block %2").arg(ref.slot).arg(ref.block)));
    const int offset = m_offsets[size_t(field)];
    const int width = m_info.fields[size_t(field)].width;
    // decodeField works on a whole record: only this field's bytes are filled.
    QByteArray record(m_info.recordSize, '\0');
    if (!m_db.readAt(blockOffset(ref.block) + kBlockHeader + qint64(ref.slot) * m_info.recordSize + offset,
            record.data() + offset, width))
        return fail(bad(QStringLiteral("block %1 cannot be read").arg(ref.block)));
    return decodeField(field, record.constData(), false);
}

Result<QByteArray> TableImpl::readRecord(RecordRef ref) const
{
    if (ref.block == 0 || ref.block >= m_recordsIn.size() || ref.slot >= m_recordsIn[ref.block])
        return fail(bad(QStringLiteral("has no record %1 in block %2").arg(ref.slot).arg(ref.block)));
    QByteArray record(m_info.recordSize, Qt::Uninitialized);
    if (!m_db.readAt(blockOffset(ref.block) + kBlockHeader + qint64(ref.slot) * m_info.recordSize, record.data(),
            m_info.recordSize))
        return fail(bad(QStringLiteral("block %1 cannot be read").arg(ref.block)));
    return record;
}

Result<std::vector<Value>> TableImpl::read(RecordRef ref) const
{
    auto record = readRecord(ref);
    if (!record)
        return fail(record.error());
    std::vector<Value> values;
    values.reserve(m_info.fields.size());
    for (int i = 0; i < int(m_info.fields.size()); ++i) {
        auto v = decodeField(i, record->constData(), true);
        if (!v)
            return fail(v.error());
        values.push_back(std::move(*v));
    }
    return values;
}

Result<PartialRecord> TableImpl::readPartial(RecordRef ref) const
{
    auto record = readRecord(ref);
    if (!record)
        return fail(record.error());
    PartialRecord out;
    out.values.reserve(m_info.fields.size());
    for (int i = 0; i < int(m_info.fields.size()); ++i) {
        auto v = decodeField(i, record->constData(), true);
        if (v) {
            out.values.push_back(std::move(*v));
            continue;
        }
        out.damaged << v.error();
        // What the record itself keeps: a memo's leader, else nothing.
        auto leader = decodeField(i, record->constData(), false);
        out.values.push_back(leader ? std::move(*leader) : Value {});
    }
    return out;
}

} // namespace paradox
