#include "paradox/internal/TableImpl.h"

#include "host/CodePage.h"
#include "host/FileReason.h"
#include "paradox/internal/FieldCodec.h"
#include "paradox/internal/Header.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace paradox {

using namespace header;

namespace {

    constexpr qint64 kScanChunk = 1 << 20;
    constexpr char kSortNameAscii[] = "ascii";
    constexpr char kSortNameAnsiIntl[] = "ANSII850";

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

    // Why a field cannot be defined so, or nothing.
    QString widthProblem(const FieldDef& f)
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

    // Where the parts after the field list lie, for a header that parsed.
    struct Layout {
        int fixed = 0;
        int fields = 0;
        int tableNameAt = 0;
        std::vector<int> nameAt;
        int namesEnd = 0; // the field numbers follow, then the sort order's name
    };

    Layout layoutOf(const QByteArray& h, int version)
    {
        Layout l;
        l.fixed = hasExtendedHeader(version) ? kExtendedHeader : kPlainHeader;
        l.fields = codec::le16(h.constData() + kFieldCount);
        l.tableNameAt = l.fixed + 6 * l.fields + 4;
        int at = l.tableNameAt + tableNameLength(version);
        for (int i = 0; i < l.fields; ++i) {
            l.nameAt.push_back(at);
            const qsizetype nul = h.indexOf('\0', at);
            at = int(nul < 0 ? h.size() : nul + 1);
        }
        l.namesEnd = at;
        return l;
    }

    // A counter engines keep in one byte and never leave at zero.
    void countUp(char* p)
    {
        const std::uint8_t next = std::uint8_t(static_cast<std::uint8_t>(*p) + 1);
        *p = static_cast<char>(next ? next : 1);
    }

    void setUpdateTime(char* h)
    {
        codec::putLe32(h + kFileUpdateTime, static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch()));
    }

    // The fields real engines fill that follow from the header's layout and
    // level; counters already set stay. A 1252 table with no room for the
    // longer sort order name keeps "ascii" (never one made here).
    void setBookkeeping(QByteArray& header, int version, int codePage)
    {
        char* p = header.data();
        const Layout l = layoutOf(header, version);
        // Engines leave where these lay in their memory; nothing reads them,
        // but none is ever blank. Ours are the places in the header itself.
        codec::putLe32(p + kFieldInfoPtr, std::uint32_t(l.fixed));
        codec::putLe32(p + kTableNamePtrPtr, std::uint32_t(l.fixed + 2 * l.fields));
        codec::putLe32(p + l.fixed + 2 * l.fields, std::uint32_t(l.tableNameAt));
        for (int i = 0; i < l.fields; ++i)
            codec::putLe32(p + l.fixed + 2 * l.fields + 4 + 4 * i, std::uint32_t(l.nameAt[size_t(i)]));
        codec::putLe16(p + kUnknown3E, kUnknown3EValue);
        for (int at : { kChangeCount3, kChangeCount1, kChangeCount2 }) {
            if (!p[at])
                p[at] = 1;
        }
        if (!hasExtendedHeader(version))
            return;
        const int sortAt = l.namesEnd + 2 * l.fields;
        if (sortAt >= header.size())
            return;
        const qsizetype nul = header.indexOf('\0', sortAt);
        QByteArrayView sortName(p + sortAt, (nul < 0 ? header.size() : nul) - sortAt);
        // "ascii" orders code page 437 and 850 text; the engines pair 1252 with an ANSI order.
        if (codePage == 1252 && p[kSortOrder] == char(kSortAscii)
            && (sortName == QByteArrayView(kSortNameAscii) || sortName == QByteArrayView(kSortNameAnsiIntl))
            && sortAt + qsizetype(sizeof kSortNameAnsiIntl) <= header.size()) {
            std::memcpy(p + sortAt, kSortNameAnsiIntl, sizeof kSortNameAnsiIntl);
            p[kSortOrder] = char(kSortAnsiIntl);
            sortName = QByteArrayView(kSortNameAnsiIntl);
        }
        codec::putLe16(p + kUsedHeader, std::uint16_t(sortAt + sortName.size() + 1));
        p[kExtFlags] = char(kExtFlagsValue);
        codec::putLe16(p + kFieldNumbersAt, std::uint16_t(l.namesEnd - kPlainHeader));
        codec::putLe16(p + kSortOrderNameAt, std::uint16_t(sortAt - kPlainHeader));
        codec::putLe16(p + kUnknown6C, kUnknown6CValue);
        if (!codec::le16(p + kChangeCount4))
            codec::putLe16(p + kChangeCount4, 1);
        setUpdateTime(p);
    }

    // A header whose change counters were never set: written by tilist before it kept them.
    bool lacksBookkeeping(const QByteArray& h)
    {
        return !h[kChangeCount3] && !h[kChangeCount1] && !h[kChangeCount2];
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
        return fail(s.error());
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
        return fail(bad(unreadable(error, QStringLiteral("cannot read its header"))));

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
        return fail(bad(header.error()));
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
                return fail(bad(unreadable(reader.error(), {})));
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
                return fail(bad(unreadable(reader.error(), QStringLiteral("block %1 is cut short").arg(block))));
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

Status TableImpl::repair()
{
    // What an unfinished write left past the committed records goes: the last
    // block's header says what is committed again, and the blocks after it are cut.
    std::int64_t dropped = 0;
    if (!m_chain.empty()) {
        const ChainBlock& last = m_chain.back();
        if (m_lastDiskRecords != last.records || m_lastNext != 0) {
            dropped += std::max(0, m_lastDiskRecords - int(last.records));
            m_firstDirty = std::min(m_firstDirty, m_chain.size() - 1);
        }
    }
    const qint64 end = committedEnd();
    if (m_db.size() > end) {
        dropped += (m_db.size() - end + m_info.blockSize - 1) / m_info.blockSize;
        if (Status s = m_db.truncate(end); !s)
            return fail(bad(s.error()));
    }
    if (m_firstDirty < m_chain.size() || dropped) {
        if (Status s = writeBlockHeaders(); !s)
            return s;
        m_lastDiskRecords = m_chain.empty() ? 0 : m_chain.back().records;
        m_lastNext = 0;
        m_dirty = true;
        m_uncommitted = true;
        m_repairNote
            = QStringLiteral("what an interrupted write had left past its %1 records was removed").arg(m_count);
    }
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
            return fail(bad(unreadable(reader.error(), QStringLiteral("block %1 cannot be read").arg(block.number))));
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

// How a commit survives a power cut, with ordered syncs.
//
// A disk that loses power keeps what a completed fsync covered; of the later
// writes any subset may have arrived, in any order, and torn at sectors. So:
// - The first write of a session puts the writer's mark (the header's modified
//   flag, 0 at rest) on disk and syncs it before anything else. While it is on
//   disk, nothing past the header's count is trusted: the next session's first
//   write cuts it (repair()).
// - An append writes only where no committed record or memo lies: its memos
//   past every memo the committed records use, its record past the count
//   (with its block's header when it opens a new block). Nothing points at
//   them yet; a torn or lost one is simply never counted. The writes are kept
//   in memory and go out together, adjacent ones in one pwritev, at the
//   commit or when many bytes wait; a failed one fails the commit.
// - A commit writes what points at them, except the count: the memo slot
//   tables and the block headers (last record, links). Then it syncs the memo
//   file and the table, in that order, then writes the header's commit range
//   (count, blocks, counters) in one write inside the first sector, which a
//   disk writes whole or not at all, and syncs again. Old header or new, every
//   record either side counts is on disk.
// - Closing the session (the last commit) cuts what failed appends left past
//   the count, syncs, and takes the mark off.
// A kill keeps the page cache, so it loses only what was not committed.

Status TableImpl::beginWrite()
{
    if (m_wroteHeader)
        return {};
    if (lacksBookkeeping(m_header)) {
        // Written before tilist kept the header as engines do: the fields past
        // the commit go first; the counters, written by the commit, say it is done.
        QByteArray updated = m_header;
        setBookkeeping(updated, m_info.versionByte, m_codePage);
        const int tail = hasExtendedHeader(m_info.versionByte) ? kExtCommitEnd : kCommitEnd;
        if (Status s = m_db.writeAt(tail, QByteArrayView(updated).sliced(tail)); !s)
            return fail(bad(s.error()));
        // On disk before the counters that say it is done.
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()));
        m_header = std::move(updated);
    } else {
        // Counted once for each session that writes.
        countUp(m_header.data() + kChangeCount2);
    }
    m_wroteHeader = true;
    return {};
}

Status TableImpl::openSession()
{
    if (m_sessionOpen)
        return {};
    if (Status s = beginWrite(); !s)
        return s;
    m_header[kModifiedFlags1] = 1;
    m_dirty = true;
    if (Status s = writeHeader(); !s) {
        m_header[kModifiedFlags1] = char(m_writerMarkFound ? 1 : 0);
        return s;
    }
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()));
    m_sessionOpen = true;
    if (Status s = repair(); !s) {
        m_sessionOpen = false; // tried again by the next write
        return s;
    }
    return {};
}

Status TableImpl::closeSession()
{
    if (!m_sessionOpen)
        return {};
    // No record may lie past the count once the mark is off.
    if (m_db.size() > committedEnd()) {
        if (Status s = m_db.truncate(committedEnd()); !s)
            return fail(bad(s.error()));
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()));
    }
    m_header[kModifiedFlags1] = 0;
    if (Status s = writeHeader(); !s)
        return s;
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()));
    m_sessionOpen = false;
    m_writerMarkFound = false;
    return {};
}

Status TableImpl::writeHeader()
{
    const bool ext = hasExtendedHeader(m_info.versionByte);
    const int end = ext ? kExtCommitEnd : kCommitEnd;
    static_assert(kExtCommitEnd <= 512, "the commit range lies in the first sector");
    if (Status s = m_db.writeAt(kCommitStart, QByteArrayView(m_header.constData() + kCommitStart, end - kCommitStart));
        !s)
        return fail(bad(s.error()));
    return {};
}

Status TableImpl::writeBlockHeaders()
{
    for (size_t i = m_firstDirty; i < m_chain.size(); ++i) {
        char bh[kBlockHeader];
        codec::putLe16(bh, i + 1 < m_chain.size() ? m_chain[i + 1].number : 0);
        codec::putLe16(bh + 2, i > 0 ? m_chain[i - 1].number : 0);
        codec::putLe16(bh + 4, static_cast<std::uint16_t>((m_chain[i].records - 1) * m_info.recordSize));
        if (Status s = m_db.writeLater(blockOffset(m_chain[i].number), QByteArrayView(bh, kBlockHeader)); !s)
            return fail(bad(s.error()));
    }
    m_firstDirty = m_chain.size();
    return {};
}

Status TableImpl::commitHeader()
{
    char* h = m_header.data();
    const std::uint32_t last = m_chain.empty() ? 0 : m_chain.back().number;
    const std::uint32_t first = m_chain.empty() ? 0 : m_chain.front().number;
    codec::putLe32(h + kRecordCount, static_cast<std::uint32_t>(m_count));
    codec::putLe16(h + kUsedBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    codec::putLe16(h + kFileBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    codec::putLe16(h + kFirstBlock, static_cast<std::uint16_t>(first));
    codec::putLe16(h + kLastBlock, static_cast<std::uint16_t>(last));
    codec::putLe16(h + kMaxBlocks, static_cast<std::uint16_t>(m_fileBlocks));
    // So that an engine holding the table open sees that it changed.
    countUp(h + kChangeCount3);
    countUp(h + kChangeCount1);
    if (hasExtendedHeader(m_info.versionByte))
        setUpdateTime(h);
    m_dirty = true;
    return writeHeader();
}

Status TableImpl::checkWritable() const
{
    if (!m_writable)
        return fail(bad(QStringLiteral("is open read-only")));
    if (!m_damage.isEmpty())
        return fail(m_damage + QStringLiteral("; it is not written"));
    // A keyed table keeps its records in key order and an index beside it that we do not maintain.
    if (m_info.fileType == 0 || codec::le16(m_header.constData() + kKeyFields) != 0)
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
        if (isMemoType(f.type)) {
            if (std::holds_alternative<std::monostate>(values[i]))
                continue;
            const bool text = isTextMemoType(f.type);
            QByteArray bytes;
            if (const QString* s = std::get_if<QString>(&values[i]); s && text)
                bytes = codepage::encode(m_codePage, *s);
            else if (const QByteArray* encoded = std::get_if<QByteArray>(&values[i]))
                bytes = *encoded;
            else
                return fail(bad(QStringLiteral("field %1 expects %2").arg(f.name, text ? u"text" : u"bytes")));
            const int leader = f.width - kMemoPointerSize;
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
    if (Status s = openSession(); !s)
        return fail(s.error());

    // Memos first, then the record; both only where nothing committed lies.
    // Until a commit counts it, the record is not there.
    for (const PendingMemo& m : memos) {
        auto ptr = m_memo.write(m.bytes);
        if (!ptr)
            return fail(ptr.error());
        const FieldDef& f = m_info.fields[static_cast<size_t>(m.field)];
        codec::writeMemoPointer(
            *ptr, record.data() + m_offsets[static_cast<size_t>(m.field)] + f.width - kMemoPointerSize);
    }
    m_dirty = true;

    RecordRef ref;
    if (newBlock) {
        const std::uint32_t number = m_fileBlocks + 1;
        const std::uint32_t previous = m_chain.empty() ? 0 : m_chain.back().number;
        QByteArray block(m_info.blockSize, '\0');
        codec::putLe16(block.data() + 2, static_cast<std::uint16_t>(previous));
        std::memcpy(block.data() + kBlockHeader, record.constData(), static_cast<size_t>(record.size()));
        if (Status s = m_db.writeLater(blockOffset(number), block); !s)
            return fail(bad(s.error()));
        // The link from the block before is written by the commit.
        if (!m_chain.empty())
            m_firstDirty = std::min(m_firstDirty, m_chain.size() - 1);
        else
            m_firstDirty = 0;
        m_fileBlocks = number;
        m_chain.push_back({ static_cast<std::uint16_t>(number), 1 });
        if (m_recordsIn.size() <= number)
            m_recordsIn.resize(number + 1, 0);
        ref = { number, 0 };
    } else {
        ChainBlock& last = m_chain.back();
        const qint64 at = blockOffset(last.number);
        if (Status s = m_db.writeLater(at + kBlockHeader + qint64(last.records) * m_info.recordSize, record); !s)
            return fail(bad(s.error()));
        // Its block's last-record word is written by the commit.
        m_firstDirty = std::min(m_firstDirty, m_chain.size() - 1);
        ref = { last.number, last.records };
        ++last.records;
    }
    ++m_count;
    m_recordsIn[ref.block] = m_chain.back().records;
    m_uncommitted = true;
    return ref;
}

Status TableImpl::empty()
{
    if (Status s = checkWritable(); !s)
        return s;
    if (Status s = openSession(); !s)
        return s;
    // The count goes to zero first, synced; what follows only frees space.
    const std::int64_t count = m_count;
    const std::vector<ChainBlock> chain = m_chain;
    const std::uint32_t fileBlocks = m_fileBlocks;
    const size_t firstDirty = m_firstDirty;
    m_count = 0;
    m_chain.clear();
    m_fileBlocks = 0;
    m_firstDirty = 0;
    Status s = commitHeader();
    if (s) {
        if (Status synced = m_db.sync(); !synced)
            s = fail(bad(synced.error()));
    }
    if (!s) {
        m_count = count;
        m_chain = chain;
        m_fileBlocks = fileBlocks;
        m_firstDirty = firstDirty;
        return s;
    }
    m_uncommitted = false;
    std::fill(m_recordsIn.begin(), m_recordsIn.end(), 0);
    m_lastDiskRecords = 0;
    m_lastNext = 0;
    if (Status s = m_db.truncate(m_headerSize); !s)
        return fail(bad(s.error()));
    return m_memo.reset();
}

Status TableImpl::sync()
{
    // The commit: see the protocol above beginWrite(). A writer that ended
    // without closing left its mark: a commit asked for is a write, and mends it.
    if (m_writerMarkFound && !m_sessionOpen && checkWritable()) {
        if (Status s = openSession(); !s)
            return s;
    }
    // Nothing written since the last commit: what it synced is on disk (a
    // rerun that skips every document commits often).
    if (!m_dirty && !m_uncommitted)
        return {};
    if (Status s = m_memo.flush(); !s)
        return s;
    if (m_sessionOpen) {
        if (Status s = writeBlockHeaders(); !s)
            return s;
    }
    if (Status s = m_memo.sync(); !s)
        return fail(QStringLiteral("%1: %2").arg(m_memo.name(), s.error()));
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()));
    if (m_sessionOpen && m_uncommitted) {
        if (Status s = commitHeader(); !s)
            return s;
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()));
    }
    m_uncommitted = false;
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
        if (const QString why = widthProblem(f); !why.isEmpty())
            return fail(QStringLiteral("field %1 %2").arg(f.name, why));
        names += name;
        names += '\0';
        recordSize += f.width;
    }
    constexpr int blockCode = 4;
    if (recordSize > blockCode * 1024 - kBlockHeader)
        return fail(QStringLiteral("records of %1 bytes do not fit a block").arg(recordSize));
    // Room for the longest sort order name; setBookkeeping picks the one for the code page.
    const int content = fixed + 6 * n + 4 + nameLength + int(names.size()) + 2 * n + int(sizeof kSortNameAnsiIntl);
    const int headerSize = (content + 0x7FF) / 0x800 * 0x800;

    QByteArray h(headerSize, '\0');
    char* p = h.data();
    codec::putLe16(p + kRecordSize, static_cast<std::uint16_t>(recordSize));
    codec::putLe16(p + kHeaderSize, static_cast<std::uint16_t>(headerSize));
    p[kFileType] = 2; // no key
    p[kBlockSizeCode] = blockCode;
    codec::putLe16(p + kFieldCount, static_cast<std::uint16_t>(n));
    if (ext)
        codec::putLe32(p + kEncryption, kEncryptionInExtended);
    p[kVersion] = static_cast<char>(versionByte);
    if (ext) {
        codec::putLe16(p + kExtVersion, static_cast<std::uint16_t>(0x100 | versionByte));
        codec::putLe16(p + kExtVersion2, static_cast<std::uint16_t>(0x100 | versionByte));
        codec::putLe16(p + kHighFieldId, static_cast<std::uint16_t>(n + 1));
        codec::putLe16(p + kCodePage, static_cast<std::uint16_t>(codePage));
    }
    int at = fixed;
    for (const FieldDef& f : fields) {
        p[at++] = static_cast<char>(f.type);
        p[at++] = static_cast<char>(f.type == std::uint8_t(FieldType::Bcd) ? f.places : f.width);
    }
    at += 4 + 4 * n; // pointers the engines keep in memory; setBookkeeping fills them
    const QByteArray table = codepage::encode(encodingPage, tableName).left(nameLength - 1);
    std::memcpy(p + at, table.constData(), static_cast<size_t>(table.size()));
    at += nameLength;
    std::memcpy(p + at, names.constData(), static_cast<size_t>(names.size()));
    at += int(names.size());
    for (int i = 1; i <= n; ++i) {
        codec::putLe16(p + at, static_cast<std::uint16_t>(i));
        at += 2;
    }
    std::memcpy(p + at, kSortNameAscii, sizeof kSortNameAscii);
    setBookkeeping(h, versionByte, codePage);
    return h;
}

} // namespace paradox
