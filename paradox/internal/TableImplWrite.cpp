#include "paradox/internal/TableImpl.h"

#include "host/CodePage.h"
#include "paradox/internal/FieldCodec.h"
#include "paradox/internal/Header.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace paradox {

using namespace header;

namespace {

    constexpr char kSortNameAscii[] = "ascii";
    constexpr char kSortNameAnsiIntl[] = "ANSII850";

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
            return fail(bad(s.error()), s.kind());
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
            return fail(bad(s.error()), s.kind());
        // On disk before the counters that say it is done.
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()), s.kind());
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
        return fail(bad(s.error()), s.kind());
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
            return fail(bad(s.error()), s.kind());
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()), s.kind());
    }
    m_header[kModifiedFlags1] = 0;
    if (Status s = writeHeader(); !s)
        return s;
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()), s.kind());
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
        return fail(bad(s.error()), s.kind());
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
            return fail(bad(s.error()), s.kind());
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
            return fail(ptr);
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
            return fail(bad(s.error()), s.kind());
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
            return fail(bad(s.error()), s.kind());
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
            s = fail(bad(synced.error()), synced.kind());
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
        return fail(bad(s.error()), s.kind());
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
        return fail(QStringLiteral("%1: %2").arg(m_memo.name(), s.error()), s.kind());
    if (Status s = m_db.sync(); !s)
        return fail(bad(s.error()), s.kind());
    if (m_sessionOpen && m_uncommitted) {
        if (Status s = commitHeader(); !s)
            return s;
        if (Status s = m_db.sync(); !s)
            return fail(bad(s.error()), s.kind());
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
