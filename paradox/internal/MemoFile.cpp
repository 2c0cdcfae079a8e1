#include "paradox/internal/MemoFile.h"

#include "host/FileReason.h"

#include <algorithm>
#include <cstring>

namespace paradox {

namespace {

    // The first byte of each block after the header block says what it holds.
    constexpr char kSingleBlock = 2; // the first block of a memo's run of its own
    constexpr char kSharedBlock = 3; // small memos in slots
    constexpr int kSlots = 64;
    constexpr int kSlotTable = 12;
    constexpr int kSharedData = 0x150; // first 16-byte chunk after the slot table
    constexpr int kSingleHeader = 9;
    // Memos up to this size share blocks, as real engines do; bigger ones get blocks of their own.
    constexpr int kSharedLimit = 2048;
    constexpr std::uint16_t kModification = 1;

} // namespace

MemoFile::MemoFile(Storage storage, QString name)
    : m_file(std::move(storage))
    , m_name(std::move(name))
{
}

QByteArray MemoFile::headerBlock()
{
    // The header block as engines of every level write it.
    static const unsigned char head[] = { 0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00, 0x00, 0x10,
        0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08 };
    QByteArray b(kBlockSize, '\0');
    std::memcpy(b.data(), head, sizeof head);
    b[0x29] = char(0xA1);
    b[0x2A] = 0x02;
    b[0x38] = 0x02;
    b[0x39] = 0x10;
    return b;
}

Status MemoFile::checkHeader() const
{
    // The fields every engine writes alike: a header block (type 0) one block
    // long, 4 KB blocks, sub-allocation in 16-byte chunks, 64 slots, up to 2 KB.
    struct Field {
        int at;
        int size;
        std::uint16_t value;
    };
    static constexpr Field fields[] = { { 0x00, 1, 0 }, { 0x01, 2, 1 }, { 0x0B, 2, kBlockSize },
        { 0x0D, 2, kBlockSize }, { 0x10, 1, 16 }, { 0x11, 2, kSlots }, { 0x13, 2, kSharedLimit } };
    if (m_file.size() < kBlockSize)
        return fail(QStringLiteral("%1 is not a memo file: it is %2 bytes long, shorter than a header block")
                        .arg(m_name)
                        .arg(m_file.size()));
    char head[0x15];
    if (int error = 0; !m_file.readAt(0, head, sizeof head, error)) {
        return fail(error ? QStringLiteral("%1: cannot read: %2").arg(m_name, host::describe(error))
                          : QStringLiteral("%1: cannot read its header block").arg(m_name),
            error ? ErrorKind::IO : ErrorKind::Damaged);
    }
    for (const Field& f : fields) {
        const unsigned value = f.size == 1 ? static_cast<std::uint8_t>(head[f.at]) : codec::le16(head + f.at);
        if (value != f.value)
            return fail(QStringLiteral("%1 is not a memo file: its header block is not one").arg(m_name));
    }
    return {};
}

QString MemoFile::bad(const QString& what) const
{
    return QStringLiteral("%1: %2").arg(m_name, what);
}

Result<QByteArray> MemoFile::read(const codec::MemoPointer& p) const
{
    if (!m_file.isOpen())
        return fail(bad(QStringLiteral("the memo file is missing")));
    const qint64 block = p.offset & ~0xFFu;
    const int slot = int(p.offset & 0xFF);
    if (block == m_shared && slot != 0xFF && !m_sharedBlock.isEmpty())
        return readShared(m_sharedBlock.constData(), block, slot, p);
    if (block < kBlockSize || block + kSingleHeader > m_file.size())
        return fail(bad(QStringLiteral("memo block at %1 is outside the file").arg(block)));
    char head[kSingleHeader];
    if (!m_file.readAt(block, head, kSingleHeader))
        return fail(bad(QStringLiteral("memo block at %1 cannot be read").arg(block)));
    const int type = static_cast<std::uint8_t>(head[0]);
    if (slot == 0xFF) {
        if (type != kSingleBlock)
            return fail(
                bad(QStringLiteral("memo block at %1 has type %2, not a memo of its own").arg(block).arg(type)));
        const std::uint32_t length = codec::le32(head + 3);
        const qint64 span = qint64(codec::le16(head + 1)) * kBlockSize;
        if (length != p.length || qint64(length) + kSingleHeader > span)
            return fail(bad(
                QStringLiteral("memo at %1 has length %2, its record says %3").arg(block).arg(length).arg(p.length)));
        if (qint64(length) > m_file.size() - block - kSingleHeader)
            return fail(bad(QStringLiteral("memo at %1 runs past the end of the file").arg(block)));
        auto data = m_file.read(block + kSingleHeader, length);
        if (!data)
            return fail(bad(data.error()));
        return data;
    }
    if (type != kSharedBlock)
        return fail(bad(QStringLiteral("memo block at %1 has type %2, not a shared block").arg(block).arg(type)));
    if (slot >= kSlots)
        return fail(bad(QStringLiteral("memo slot %1 in block at %2 does not exist").arg(slot).arg(block)));
    char entry[5];
    if (!m_file.readAt(block + kSlotTable + slot * 5, entry, 5))
        return fail(bad(QStringLiteral("memo block at %1 cannot be read").arg(block)));
    const int start = static_cast<std::uint8_t>(entry[0]) * 16;
    const int chunks = static_cast<std::uint8_t>(entry[1]);
    if (start < kSharedData || qint64(p.length) > qint64(chunks) * 16 || start + qint64(p.length) > kBlockSize)
        return fail(bad(
            QStringLiteral("memo slot %1 in block at %2 does not hold %3 bytes").arg(slot).arg(block).arg(p.length)));
    auto data = m_file.read(block + start, p.length);
    if (!data)
        return fail(bad(data.error()));
    return data;
}

Result<QByteArray> MemoFile::readShared(const char* image, qint64 block, int slot, const codec::MemoPointer& p) const
{
    if (slot >= kSlots)
        return fail(bad(QStringLiteral("memo slot %1 in block at %2 does not exist").arg(slot).arg(block)));
    const char* entry = image + kSlotTable + slot * 5;
    const int start = static_cast<std::uint8_t>(entry[0]) * 16;
    const int chunks = static_cast<std::uint8_t>(entry[1]);
    if (start < kSharedData || qint64(p.length) > qint64(chunks) * 16 || start + qint64(p.length) > kBlockSize)
        return fail(bad(
            QStringLiteral("memo slot %1 in block at %2 does not hold %3 bytes").arg(slot).arg(block).arg(p.length)));
    return QByteArray(image + start, qsizetype(p.length));
}

bool MemoFile::noteReference(const codec::MemoPointer& p)
{
    const qint64 block = p.offset & ~0xFFu;
    const bool single = (p.offset & 0xFF) == 0xFF;
    // A shared memo's data starts past the slot table; where exactly, only its slot says.
    const qint64 end = block + (single ? kSingleHeader : kSharedData) + qint64(p.length);
    if (end > m_file.size())
        return false;
    m_referencedEnd = std::max(m_referencedEnd, end);
    if (single && m_file.size() % kBlockSize == 0) {
        const qint64 last = m_file.size() - kBlockSize;
        const qint64 runEnd = block + (qint64(p.length) + kSingleHeader + kBlockSize - 1) / kBlockSize * kBlockSize;
        if (block <= last && last < runEnd)
            m_lastBlockInLongMemo = true;
    }
    return true;
}

qint64 MemoFile::endOfBlocks() const
{
    // Past every byte in the file, even a block that ends early: other writers
    // leave those after whole data, and what a record refers to is never written over.
    const qint64 end = std::max({ m_file.size(), m_referencedEnd, m_reservedEnd });
    return std::max<qint64>((end + kBlockSize - 1) / kBlockSize * kBlockSize, kBlockSize);
}

Result<codec::MemoPointer> MemoFile::write(QByteArrayView data)
{
    if (!m_file.isOpen())
        return fail(bad(QStringLiteral("the memo file is missing")));
    if (data.size() > 0x7FFFFFFF - kBlockSize)
        return fail(bad(QStringLiteral("a memo of %1 bytes is too long").arg(data.size())));
    if (data.size() <= kSharedLimit)
        return writeShared(data);
    return writeSingle(data);
}

Result<codec::MemoPointer> MemoFile::writeSingle(QByteArrayView data)
{
    const qint64 at = endOfBlocks();
    const qint64 blocks = (data.size() + kSingleHeader + kBlockSize - 1) / kBlockSize;
    if (at + blocks * kBlockSize > 0xFFFFFF00LL || blocks > 0xFFFF)
        return fail(bad(QStringLiteral("the memo file is full")));
    char head[kSingleHeader];
    head[0] = kSingleBlock;
    codec::putLe16(head + 1, static_cast<std::uint16_t>(blocks));
    codec::putLe32(head + 3, static_cast<std::uint32_t>(data.size()));
    codec::putLe16(head + 7, kModification);
    // The text is written where it lies, then zeros to the end of the last block.
    static const char zeros[kBlockSize] = {};
    const qint64 padding = blocks * kBlockSize - kSingleHeader - data.size();
    if (Status s = m_file.writeLater(at, { QByteArrayView(head, kSingleHeader), data, QByteArrayView(zeros, padding) });
        !s)
        return fail(bad(s.error()), s.kind());
    return codec::MemoPointer { static_cast<std::uint32_t>(at) | 0xFFu, static_cast<std::uint32_t>(data.size()),
        kModification };
}

void MemoFile::findSharedBlock()
{
    // Only the last block is a candidate: it is found without reading the whole file.
    m_sharedLooked = true;
    const qint64 last = m_file.size() / kBlockSize * kBlockSize - kBlockSize;
    if (last < kBlockSize || m_file.size() % kBlockSize || m_lastBlockInLongMemo)
        return;
    char block[kBlockSize];
    if (!m_file.readAt(last, block, kBlockSize) || block[0] != kSharedBlock || codec::le16(block + 1) != 1)
        return;
    // The last block may also be the tail of a long memo: take it only when every slot makes sense.
    int used = kSharedData;
    for (int i = 0; i < kSlots; ++i) {
        const char* e = block + kSlotTable + i * 5;
        const int start = static_cast<std::uint8_t>(e[0]) * 16;
        const int chunks = static_cast<std::uint8_t>(e[1]);
        if (!start)
            continue;
        if (start < kSharedData || chunks == 0 || start + chunks * 16 > kBlockSize)
            return;
        used = std::max(used, start + chunks * 16);
    }
    m_shared = last;
    m_sharedUsed = used;
    m_sharedBlock = QByteArray(block, kBlockSize);
    m_sharedOnDisk = true;
}

Result<codec::MemoPointer> MemoFile::writeShared(QByteArrayView data)
{
    if (!m_sharedLooked)
        findSharedBlock();
    const int chunks = int((data.size() + 15) / 16);
    QByteArray padded(chunks * 16, '\0');
    std::memcpy(padded.data(), data.data(), static_cast<size_t>(data.size()));
    char entry[5];
    auto fillEntry = [&](int start) {
        entry[0] = static_cast<char>(start / 16);
        entry[1] = static_cast<char>(chunks);
        codec::putLe16(entry + 2, kModification);
        entry[4] = static_cast<char>(data.size() - (chunks - 1) * 16);
    };

    int slot = -1;
    if (m_shared >= 0 && m_sharedUsed + chunks * 16 <= kBlockSize) {
        for (int i = kSlots - 1; i >= 0 && slot < 0; --i) {
            if (m_sharedBlock[kSlotTable + i * 5] == 0)
                slot = i;
        }
    }
    if (slot >= 0) {
        // Written with the block by the next flush: until then the slot is free on disk.
        fillEntry(m_sharedUsed);
        std::memcpy(m_sharedBlock.data() + m_sharedUsed, padded.constData(), size_t(padded.size()));
        std::memcpy(m_sharedBlock.data() + kSlotTable + slot * 5, entry, 5);
        m_sharedDirty = true;
        m_sharedUsed += chunks * 16;
        return codec::MemoPointer { static_cast<std::uint32_t>(m_shared) | std::uint32_t(slot),
            static_cast<std::uint32_t>(data.size()), kModification };
    }

    if (Status s = flush(); !s)
        return fail(s);
    const qint64 at = endOfBlocks();
    if (at + kBlockSize > 0xFFFFFF00LL)
        return fail(bad(QStringLiteral("the memo file is full")));
    QByteArray block(kBlockSize, '\0');
    block[0] = kSharedBlock;
    codec::putLe16(block.data() + 1, 1);
    slot = kSlots - 1;
    fillEntry(kSharedData);
    std::memcpy(block.data() + kSlotTable + slot * 5, entry, 5);
    std::memcpy(block.data() + kSharedData, padded.constData(), static_cast<size_t>(padded.size()));
    // Its place is taken now; it is written by the next flush.
    m_shared = at;
    m_sharedUsed = kSharedData + chunks * 16;
    m_sharedBlock = std::move(block);
    m_sharedOnDisk = false;
    m_sharedDirty = true;
    m_reservedEnd = at + kBlockSize;
    return codec::MemoPointer { static_cast<std::uint32_t>(at) | std::uint32_t(slot),
        static_cast<std::uint32_t>(data.size()), kModification };
}

Status MemoFile::flush()
{
    if (!m_sharedDirty)
        return {};
    // A block on disk already: from its slot table to its last memo, what
    // is there written again as it is; a new block whole.
    const qint64 from = m_sharedOnDisk ? kSlotTable : 0;
    const qint64 to = m_sharedOnDisk ? m_sharedUsed : kBlockSize;
    if (Status s = m_file.writeLater(m_shared + from, QByteArrayView(m_sharedBlock).sliced(from, to - from)); !s)
        return fail(bad(s.error()), s.kind());
    m_sharedOnDisk = true;
    m_sharedDirty = false;
    return {};
}

Status MemoFile::reset()
{
    if (!m_file.isOpen())
        return {};
    if (Status s = m_file.truncate(kBlockSize); !s)
        return fail(bad(s.error()), s.kind());
    m_referencedEnd = 0;
    m_lastBlockInLongMemo = false;
    m_shared = -1;
    m_sharedLooked = true;
    m_sharedBlock.clear();
    m_sharedOnDisk = false;
    m_sharedDirty = false;
    m_reservedEnd = 0;
    m_sharedUsed = 0;
    return {};
}

} // namespace paradox
