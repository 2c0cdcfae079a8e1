#include "paradox/internal/TableImpl.h"

#include "host/CodePage.h"
#include "paradox/internal/FieldCodec.h"

#include <algorithm>

namespace paradox {

namespace {

    // Offsets in the fixed header.
    constexpr int kRecordSize = 0x00;
    constexpr int kHeaderSize = 0x02;
    constexpr int kFileType = 0x04;
    constexpr int kBlockSizeCode = 0x05;
    constexpr int kRecordCount = 0x06;
    constexpr int kUsedBlocks = 0x0A;
    constexpr int kFileBlocks = 0x0C;
    constexpr int kFirstBlock = 0x0E;
    constexpr int kLastBlock = 0x10;
    constexpr int kFieldCount = 0x21;
    constexpr int kKeyFields = 0x23;
    constexpr int kEncryption = 0x25;
    constexpr int kVersion = 0x39;
    constexpr int kMaxBlocks = 0x3A;
    constexpr int kExtVersion = 0x58;
    constexpr int kExtEncryption = 0x5C;
    constexpr int kExtHighFieldId = 0x64;
    constexpr int kExtCodePage = 0x6A;
    constexpr int kPlainHeader = 0x58;
    constexpr int kExtendedHeader = 0x78;
    // The commit writes the count and block numbers in one go.
    constexpr int kCommitStart = kRecordCount;
    constexpr int kCommitEnd = kMaxBlocks + 2;

    constexpr int kBlockHeader = 6;
    constexpr qint64 kScanChunk = 1 << 20;

    // Reads a file front to back in large pieces, for walks over many blocks.
    class ChunkReader {
    public:
        explicit ChunkReader(const Storage& file)
            : m_file(file)
        {
        }
        // The len bytes at offset, or null when they are not in the file.
        const char* at(qint64 offset, qint64 len)
        {
            if (m_buffer.isEmpty() || offset < m_start || offset + len > m_start + m_buffer.size()) {
                if (offset < 0 || len < 0 || offset > m_file.size() || len > m_file.size() - offset)
                    return nullptr;
                const qint64 want = std::min(std::max(len, kScanChunk), m_file.size() - offset);
                m_buffer.resize(want);
                if (!m_file.readAt(offset, m_buffer.data(), want)) {
                    m_buffer.clear();
                    return nullptr;
                }
                m_start = offset;
            }
            return m_buffer.constData() + (offset - m_start);
        }

    private:
        const Storage& m_file;
        QByteArray m_buffer;
        qint64 m_start = 0;
    };

    bool hasExtendedHeader(int version)
    {
        return version >= 5;
    }
    int tableNameLength(int version)
    {
        return version >= 12 ? 261 : 79;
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

    // Why a field of this type cannot have this width, or nothing.
    QString widthProblem(std::uint8_t type, int width)
    {
        if (width <= 0)
            return QStringLiteral("has width %1").arg(width);
        if (const int fixed = codec::fixedWidth(type); fixed && width != fixed)
            return QStringLiteral("is %1 with width %2, not %3").arg(fieldTypeName(type)).arg(width).arg(fixed);
        if (codec::isMemoType(type) && (width < 11 || width > 250))
            return QStringLiteral("is %1 with width %2").arg(fieldTypeName(type)).arg(width);
        return {};
    }

} // namespace

TableImpl::TableImpl(Storage db, QString name, bool writable)
    : m_db(std::move(db))
    , m_name(std::move(name))
    , m_writable(writable)
{
}

TableImpl::~TableImpl()
{
    if (m_dirty)
        (void)sync();
}

QString TableImpl::bad(const QString& what) const
{
    return QStringLiteral("%1: %2").arg(m_name, what);
}

Result<std::unique_ptr<TableImpl>> TableImpl::load(Storage db, QString name, bool writable)
{
    std::unique_ptr<TableImpl> t(new TableImpl(std::move(db), std::move(name), writable));
    if (Status s = t->parseHeader(); !s)
        return fail(s.error());
    if (Status s = t->walkChain(); !s)
        return fail(s.error());
    return t;
}

bool TableImpl::hasMemoFields() const
{
    return std::any_of(
        m_info.fields.begin(), m_info.fields.end(), [](const FieldDef& f) { return codec::isMemoType(f.type); });
}

Status TableImpl::parseHeader()
{
    const qint64 size = m_db.size();
    if (size < kPlainHeader)
        return fail(bad(QStringLiteral("is too short to be a table (%1 bytes)").arg(size)));
    char h[kExtendedHeader] = {};
    if (!m_db.readAt(0, h, std::min<qint64>(size, kExtendedHeader)))
        return fail(bad(QStringLiteral("cannot read its header")));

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
        m_info.codePage = codec::le16(h + kExtCodePage);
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
        return fail(bad(header.error()));
    const QByteArray& head = *header;
    m_head = head.left(m_fixedHeader);

    int offset = 0;
    const char* nameAt = head.constData() + namesAt;
    const char* end = head.constData() + head.size();
    for (int i = 0; i < fieldCount; ++i) {
        FieldDef f;
        f.type = static_cast<std::uint8_t>(head[m_fixedHeader + 2 * i]);
        f.width = static_cast<std::uint8_t>(head[m_fixedHeader + 2 * i + 1]);
        const char* nul = static_cast<const char*>(std::memchr(nameAt, 0, static_cast<size_t>(end - nameAt)));
        if (!nul)
            return fail(bad(QStringLiteral("the name of field %1 runs past its header").arg(i + 1)));
        f.name = codepage::decode(m_codePage, QByteArrayView(nameAt, nul - nameAt));
        nameAt = nul + 1;
        if (const QString why = widthProblem(f.type, f.width); !why.isEmpty())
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
    if (m_count > qint64(blocksInFile) * m_perBlock)
        return fail(bad(QStringLiteral("says it holds %1 records but its file has room for %2")
                            .arg(m_count)
                            .arg(qint64(blocksInFile) * m_perBlock)));
    m_recordsIn.assign(std::max(blocksInFile, m_fileBlocks) + 1, 0);
    std::vector<bool> visited(blocksInFile + 1, false);
    std::uint32_t block = codec::le16(m_head.constData() + kFirstBlock);
    std::int64_t seen = 0;
    // Block headers only: the records are read once, by whoever scans them.
    char bh[kBlockHeader];
    while (seen < m_count) {
        if (block == 0)
            return fail(bad(QStringLiteral("its block chain ends after %1 of its %2 records").arg(seen).arg(m_count)));
        if (block > blocksInFile)
            return fail(bad(QStringLiteral("block %1 is past the end of the file").arg(block)));
        if (visited[block])
            return fail(bad(QStringLiteral("its block chain comes back to block %1").arg(block)));
        visited[block] = true;
        const qint64 at = blockOffset(block);
        if (at + kBlockHeader > m_db.size() || !m_db.readAt(at, bh, kBlockHeader))
            return fail(bad(QStringLiteral("block %1 is cut short").arg(block)));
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
        if (at + kBlockHeader + qint64(records) * m_info.recordSize > m_db.size())
            return fail(bad(QStringLiteral("block %1 is cut short").arg(block)));
        const int taken = int(std::min<std::int64_t>(records, m_count - seen));
        m_chain.push_back({ static_cast<std::uint16_t>(block), static_cast<std::uint16_t>(taken) });
        m_recordsIn[block] = static_cast<std::uint16_t>(taken);
        m_lastDiskRecords = records;
        m_lastNext = next;
        seen += taken;
        block = next;
    }
    for (const ChainBlock& c : m_chain)
        m_fileBlocks = std::max<std::uint32_t>(m_fileBlocks, c.number);
    return {};
}

Status TableImpl::repair()
{
    const std::uint32_t headerBlocks = codec::le16(m_head.constData() + kFileBlocks);
    if (!m_chain.empty()) {
        const ChainBlock& last = m_chain.back();
        if (m_lastDiskRecords > last.records || m_lastNext > headerBlocks) {
            char bh[kBlockHeader];
            if (!m_db.readAt(blockOffset(last.number), bh, kBlockHeader))
                return fail(bad(QStringLiteral("block %1 is cut short").arg(last.number)));
            codec::putLe16(bh, 0);
            codec::putLe16(bh + 4, static_cast<std::uint16_t>((last.records - 1) * m_info.recordSize));
            if (Status s = m_db.writeAt(blockOffset(last.number), QByteArrayView(bh, kBlockHeader)); !s)
                return fail(bad(s.error()));
            m_dirty = true;
        }
    }
    const qint64 end = m_headerSize + qint64(m_fileBlocks) * m_info.blockSize;
    if (m_db.size() > end) {
        if (Status s = m_db.truncate(end); !s)
            return fail(bad(s.error()));
        m_dirty = true;
    }
    return {};
}

Result<Value> TableImpl::decodeField(int field, const char* record, bool wholeMemo) const
{
    const FieldDef& f = m_info.fields[static_cast<size_t>(field)];
    const char* p = record + m_offsets[static_cast<size_t>(field)];
    if (f.type != std::uint8_t(FieldType::Memo)) {
        auto v = codec::decode(f.type, QByteArrayView(p, f.width), m_codePage);
        if (!v)
            return fail(bad(QStringLiteral("field %1 holds %2").arg(f.name, v.error())));
        return v;
    }
    const int leader = f.width - 10;
    const codec::MemoPointer ptr = codec::readMemoPointer(p + leader);
    // Engines read a memo that was never written as empty text.
    if (ptr.length == 0)
        return Value { QString() };
    if (ptr.offset == 0 && ptr.length > std::uint32_t(leader))
        return fail(bad(
            QStringLiteral("field %1 has a memo of %2 bytes that is in no memo block").arg(f.name).arg(ptr.length)));
    if (ptr.offset == 0 || !wholeMemo) {
        QByteArrayView inRecord(p, std::min<qsizetype>(leader, ptr.length));
        if (const qsizetype nul = inRecord.indexOf('\0'); nul >= 0)
            inRecord = inRecord.first(nul);
        return Value { codepage::decode(m_codePage, inRecord) };
    }
    auto bytes = m_memo.read(ptr);
    if (!bytes)
        return fail(bytes.error());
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
            return fail(bad(QStringLiteral("block %1 cannot be read").arg(block.number)));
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

Result<std::vector<Value>> TableImpl::read(RecordRef ref) const
{
    if (ref.block == 0 || ref.block >= m_recordsIn.size() || ref.slot >= m_recordsIn[ref.block])
        return fail(bad(QStringLiteral("has no record %1 in block %2").arg(ref.slot).arg(ref.block)));
    QByteArray record(m_info.recordSize, Qt::Uninitialized);
    if (!m_db.readAt(blockOffset(ref.block) + kBlockHeader + qint64(ref.slot) * m_info.recordSize, record.data(),
            m_info.recordSize))
        return fail(bad(QStringLiteral("block %1 cannot be read").arg(ref.block)));
    std::vector<Value> values;
    values.reserve(m_info.fields.size());
    for (int i = 0; i < int(m_info.fields.size()); ++i) {
        auto v = decodeField(i, record.constData(), true);
        if (!v)
            return fail(v.error());
        values.push_back(std::move(*v));
    }
    return values;
}

Status TableImpl::commitHeader()
{
    char* h = m_head.data();
    const std::uint32_t last = m_chain.empty() ? 0 : m_chain.back().number;
    const std::uint32_t first = m_chain.empty() ? 0 : m_chain.front().number;
    codec::putLe32(h + kRecordCount, static_cast<std::uint32_t>(m_count));
    codec::putLe16(h + kUsedBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    codec::putLe16(h + kFileBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    codec::putLe16(h + kFirstBlock, static_cast<std::uint16_t>(first));
    codec::putLe16(h + kLastBlock, static_cast<std::uint16_t>(last));
    codec::putLe16(h + kMaxBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    m_dirty = true;
    if (Status s = m_db.writeAt(kCommitStart, QByteArrayView(h + kCommitStart, kCommitEnd - kCommitStart)); !s)
        return fail(bad(s.error()));
    return {};
}

Status TableImpl::checkWritable() const
{
    if (!m_writable)
        return fail(bad(QStringLiteral("is open read-only")));
    // A keyed table keeps its records in key order and an index beside it that we do not maintain.
    if (m_info.fileType == 0 || codec::le16(m_head.constData() + kKeyFields) != 0)
        return fail(bad(QStringLiteral("has a primary key; only tables without a key can be written")));
    return {};
}

Result<RecordRef> TableImpl::append(const std::vector<Value>& values)
{
    if (Status s = checkWritable(); !s)
        return fail(s.error());
    if (values.size() != m_info.fields.size())
        return fail(bad(QStringLiteral("has %1 fields, not %2").arg(m_info.fields.size()).arg(values.size())));
    if (m_count >= 0x7FFFFFFF)
        return fail(bad(QStringLiteral("is full")));

    QByteArray record(m_info.recordSize, '\0');
    struct PendingMemo {
        int field;
        QByteArray bytes;
    };
    std::vector<PendingMemo> memos;
    for (size_t i = 0; i < values.size(); ++i) {
        const FieldDef& f = m_info.fields[i];
        char* p = record.data() + m_offsets[i];
        if (f.type == std::uint8_t(FieldType::Memo)) {
            if (std::holds_alternative<std::monostate>(values[i]))
                continue;
            QByteArray bytes;
            if (const QString* text = std::get_if<QString>(&values[i]))
                bytes = codepage::encode(m_codePage, *text);
            else if (const QByteArray* encoded = std::get_if<QByteArray>(&values[i]))
                bytes = *encoded;
            else
                return fail(bad(QStringLiteral("field %1 expects text").arg(f.name)));
            const int leader = f.width - 10;
            std::memcpy(p, bytes.constData(), static_cast<size_t>(std::min<qsizetype>(leader, bytes.size())));
            codec::writeMemoPointer({ 0, static_cast<std::uint32_t>(bytes.size()), 0 }, p + leader);
            if (bytes.size() > leader)
                memos.push_back({ int(i), std::move(bytes) });
            continue;
        }
        QString why;
        if (!codec::encode(f.type, values[i], m_codePage, p, f.width, &why))
            return fail(bad(QStringLiteral("field %1 %2").arg(f.name, why)));
    }

    const bool newBlock = m_chain.empty() || m_chain.back().records >= m_perBlock;
    if (newBlock && m_fileBlocks >= 0xFFFF)
        return fail(bad(QStringLiteral("has no room for another block")));
    if (!memos.empty() && !m_memo.isOpen())
        return fail(bad(QStringLiteral("has no memo file")));

    // Memos first, then the record, then the count: until the count is written the record is not there.
    for (const PendingMemo& m : memos) {
        auto ptr = m_memo.write(m.bytes);
        if (!ptr)
            return fail(ptr.error());
        const FieldDef& f = m_info.fields[static_cast<size_t>(m.field)];
        codec::writeMemoPointer(*ptr, record.data() + m_offsets[static_cast<size_t>(m.field)] + f.width - 10);
    }
    m_dirty = true;

    RecordRef ref;
    if (newBlock) {
        const std::uint32_t number = m_fileBlocks + 1;
        const std::uint32_t previous = m_chain.empty() ? 0 : m_chain.back().number;
        QByteArray block(m_info.blockSize, '\0');
        codec::putLe16(block.data() + 2, static_cast<std::uint16_t>(previous));
        std::memcpy(block.data() + kBlockHeader, record.constData(), static_cast<size_t>(record.size()));
        if (Status s = m_db.writeAt(blockOffset(number), block); !s)
            return fail(bad(s.error()));
        if (previous) {
            char next[2];
            codec::putLe16(next, static_cast<std::uint16_t>(number));
            if (Status s = m_db.writeAt(blockOffset(previous), QByteArrayView(next, 2)); !s)
                return fail(bad(s.error()));
        }
        m_fileBlocks = number;
        m_chain.push_back({ static_cast<std::uint16_t>(number), 1 });
        if (m_recordsIn.size() <= number)
            m_recordsIn.resize(number + 1, 0);
        ref = { number, 0 };
    } else {
        ChainBlock& last = m_chain.back();
        const qint64 at = blockOffset(last.number);
        if (Status s = m_db.writeAt(at + kBlockHeader + qint64(last.records) * m_info.recordSize, record); !s)
            return fail(bad(s.error()));
        char lastOffset[2];
        codec::putLe16(lastOffset, static_cast<std::uint16_t>(last.records * m_info.recordSize));
        if (Status s = m_db.writeAt(at + 4, QByteArrayView(lastOffset, 2)); !s)
            return fail(bad(s.error()));
        ref = { last.number, last.records };
        ++last.records;
    }
    ++m_count;
    m_recordsIn[ref.block] = m_chain.back().records;
    if (Status s = commitHeader(); !s) {
        // Not committed: the record is not there, and the next append writes over it.
        --m_count;
        m_recordsIn[ref.block] = ref.slot;
        if (newBlock) {
            m_chain.pop_back();
            --m_fileBlocks;
        } else {
            --m_chain.back().records;
        }
        return fail(s.error());
    }
    return ref;
}

Status TableImpl::empty()
{
    if (Status s = checkWritable(); !s)
        return s;
    // The count goes to zero first; what follows only frees space.
    m_count = 0;
    m_chain.clear();
    m_fileBlocks = 0;
    std::fill(m_recordsIn.begin(), m_recordsIn.end(), 0);
    if (Status s = commitHeader(); !s)
        return s;
    if (Status s = m_db.truncate(m_headerSize); !s)
        return fail(bad(s.error()));
    return m_memo.reset();
}

Status TableImpl::sync()
{
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()));
    if (Status s = m_memo.sync(); !s)
        return fail(QStringLiteral("%1: %2").arg(m_memo.name(), s.error()));
    m_dirty = false;
    return {};
}

Result<QByteArray> TableImpl::newHeader(
    const QString& tableName, const std::vector<FieldDef>& fields, int versionByte, int codePage)
{
    if (versionByte < 3 || versionByte > 12)
        return fail(QStringLiteral("version byte %1 is not one of 3 to 12").arg(versionByte));
    if (fields.empty() || fields.size() > 255)
        return fail(QStringLiteral("a table has 1 to 255 fields, not %1").arg(fields.size()));
    const bool ext = hasExtendedHeader(versionByte);
    const int fixed = ext ? kExtendedHeader : kPlainHeader;
    const int nameLength = tableNameLength(versionByte);
    const int n = int(fields.size());
    const int encodingPage = ext ? codePage : 437;

    QByteArray names;
    int recordSize = 0;
    for (const FieldDef& f : fields) {
        const QByteArray name = codepage::encode(encodingPage, f.name);
        if (name.isEmpty() || name.size() > 25 || name.contains('\0'))
            return fail(QStringLiteral("field name \"%1\" is not 1 to 25 characters").arg(f.name));
        if (const QString why = widthProblem(f.type, f.width); !why.isEmpty())
            return fail(QStringLiteral("field %1 %2").arg(f.name, why));
        if (f.type == std::uint8_t(FieldType::Alpha) && f.width > 255)
            return fail(QStringLiteral("field %1 is wider than 255").arg(f.name));
        names += name;
        names += '\0';
        recordSize += f.width;
    }
    constexpr int blockCode = 4;
    if (recordSize > blockCode * 1024 - kBlockHeader)
        return fail(QStringLiteral("records of %1 bytes do not fit a block").arg(recordSize));
    static const char sortOrder[] = "ascii";
    const int content = fixed + 6 * n + 4 + nameLength + int(names.size()) + 2 * n + int(sizeof sortOrder);
    const int headerSize = (content + 0x7FF) / 0x800 * 0x800;

    QByteArray h(headerSize, '\0');
    char* p = h.data();
    codec::putLe16(p + kRecordSize, static_cast<std::uint16_t>(recordSize));
    codec::putLe16(p + kHeaderSize, static_cast<std::uint16_t>(headerSize));
    p[kFileType] = 2; // no key
    p[kBlockSizeCode] = blockCode;
    codec::putLe16(p + kFieldCount, static_cast<std::uint16_t>(n));
    if (ext)
        codec::putLe32(p + kEncryption, 0xFF00FF00u); // "look in the extended header"
    p[kVersion] = static_cast<char>(versionByte);
    p[0x3E] = 0x1F;
    p[0x3F] = 0x0F;
    if (ext) {
        codec::putLe16(p + kExtVersion, static_cast<std::uint16_t>(0x100 | versionByte));
        codec::putLe16(p + kExtVersion + 2, static_cast<std::uint16_t>(0x100 | versionByte));
        codec::putLe16(p + kExtHighFieldId, static_cast<std::uint16_t>(n + 1));
        codec::putLe16(p + kExtCodePage, static_cast<std::uint16_t>(codePage));
    }
    int at = fixed;
    for (const FieldDef& f : fields) {
        p[at++] = static_cast<char>(f.type);
        p[at++] = static_cast<char>(f.width);
    }
    at += 4 + 4 * n; // pointers the engines keep in memory only
    const QByteArray table = codepage::encode(encodingPage, tableName).left(nameLength - 1);
    std::memcpy(p + at, table.constData(), static_cast<size_t>(table.size()));
    at += nameLength;
    std::memcpy(p + at, names.constData(), static_cast<size_t>(names.size()));
    at += int(names.size());
    for (int i = 1; i <= n; ++i) {
        codec::putLe16(p + at, static_cast<std::uint16_t>(i));
        at += 2;
    }
    std::memcpy(p + at, sortOrder, sizeof sortOrder);
    return h;
}

} // namespace paradox
