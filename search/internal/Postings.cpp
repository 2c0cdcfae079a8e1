#include "search/internal/Postings.h"

#include "search/internal/ShardWords.h"

#include <QByteArrayView>

#include <algorithm>
#include <limits>

namespace search {

namespace {

    std::uint32_t bigEndian16(const QByteArray& page, qsizetype at)
    {
        return std::uint32_t(std::uint8_t(page[at])) << 8 | std::uint8_t(page[at + 1]);
    }

    // Larger pages are not FTS5's: its offsets on a page are 16 bits.
    constexpr int kMostPageBytes = 1 << 17;

} // namespace

std::optional<std::vector<std::pair<int, int>>> decodePlaces(const unsigned char* begin, const unsigned char* end)
{
    const QByteArrayView bytes(begin, end - begin);
    std::vector<std::pair<int, int>> out;
    qsizetype at = 0;
    std::uint64_t column = 0, offset = 0;
    while (at < bytes.size()) {
        std::uint64_t v = 0;
        if (!readVarint(bytes, at, v))
            return std::nullopt;
        if (v == 1) {
            if (!readVarint(bytes, at, column) || column > 1000 || at >= bytes.size())
                return std::nullopt;
            offset = 0;
            continue;
        }
        if (v < 2 || v - 2 > std::uint64_t(std::numeric_limits<int>::max()) - offset)
            return std::nullopt;
        offset += v - 2;
        out.emplace_back(int(column), int(offset));
    }
    return out;
}

std::optional<Postings> Postings::open(const sql::Db& db, std::int64_t shard)
{
    auto structure = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s%1_data WHERE id = 10").arg(shard));
    if (!structure || !structure->step())
        return std::nullopt;
    const auto segment = oneSegment(structure->blobView(0));
    if (!segment)
        return std::nullopt;
    auto find = sql::Stmt::prepare(db,
        QStringLiteral("SELECT pgno FROM s%1_idx WHERE segid = ?1 AND term <= ?2 ORDER BY term DESC LIMIT 1")
            .arg(shard));
    if (!find)
        return std::nullopt;
    Postings p;
    p.m_db = &db;
    p.m_shard = shard;
    p.m_segment = segment->first;
    p.m_lastPage = segment->second;
    p.m_findPage = std::move(*find);
    return p;
}

bool Postings::load(std::uint64_t page)
{
    if (m_blobFailed || page < 1 || page > m_lastPage)
        return false;
    // The rowid of a leaf: the segment's id above the page's number.
    const auto rowid = std::int64_t(m_segment << 37 | page);
    if (!m_blob) {
        auto blob = sql::Blob::open(*m_db, QStringLiteral("s%1_data").arg(m_shard), "block", rowid);
        if (!blob) {
            m_blobFailed = true;
            return false;
        }
        m_blob.emplace(std::move(*blob));
    } else if (!m_blob->moveTo(rowid)) {
        // A handle that failed to move reads nothing more.
        m_blobFailed = true;
        return false;
    }
    const int size = m_blob->size();
    if (size < 4 || size > kMostPageBytes)
        return false;
    m_page.resize(size);
    if (!m_blob->read(m_page.data(), size)) {
        m_blobFailed = true;
        return false;
    }
    return true;
}

// A leaf page: two big-endian numbers (the offset of the first rowid on
// the page, 0 for none; the footer's), then the words and their lists, and
// a footer of each word's offset as its distance from the last. The first
// word on a page is whole, each next one the bytes it shares with the last
// and its own. A word's list: its first rowid, then each next one's distance
// from the last, each followed by its position list's size (bytes times 2,
// plus 1 when the row was deleted) and the list. A list goes on over the
// next pages, where the first rowid is written whole, up to the next word.
std::optional<Doclist> Postings::read(const QString& word)
{
    const QByteArray key = '0' + word.toUtf8();
    m_findPage.bind(1, std::int64_t(m_segment));
    m_findPage.bindBlob(2, key.constData(), int(key.size()));
    std::uint64_t page = 1;
    if (m_findPage.step())
        page = std::uint64_t(m_findPage.int64(0)) >> 1;
    const bool found = m_findPage.status().ok();
    m_findPage.reset();
    if (!found || !load(page))
        return std::nullopt;

    // The word on its page, and where its list ends there.
    qsizetype footer = bigEndian16(m_page, 2);
    if (footer < 4 || footer >= m_page.size())
        return std::nullopt;
    qsizetype from = -1, limit = footer;
    {
        const QByteArrayView bytes(m_page);
        qsizetype at = footer;
        std::uint64_t offset = 0;
        QByteArray term;
        bool first = true;
        while (at < bytes.size()) {
            std::uint64_t delta = 0;
            if (!readVarint(bytes, at, delta))
                return std::nullopt;
            offset += delta;
            if (offset < 4 || offset >= std::uint64_t(footer) || (!first && delta == 0))
                return std::nullopt;
            if (from >= 0) {
                limit = qsizetype(offset);
                if (limit < from)
                    return std::nullopt;
                break;
            }
            const QByteArrayView termBytes = bytes.first(footer);
            qsizetype p = qsizetype(offset);
            std::uint64_t shared = 0, own = 0;
            if (!first && !readVarint(termBytes, p, shared))
                return std::nullopt;
            if (!readVarint(termBytes, p, own) || shared > std::uint64_t(term.size())
                || own > std::uint64_t(footer - p))
                return std::nullopt;
            const QByteArray before = term;
            term.truncate(qsizetype(shared));
            term += termBytes.sliced(p, qsizetype(own));
            if (!first && term <= before)
                return std::nullopt;
            first = false;
            if (term == key)
                from = p + qsizetype(own);
            else if (term > key)
                return Doclist(); // not in the shard
        }
        if (first)
            return std::nullopt; // a page found for a word holds one
        if (from < 0)
            return Doclist();
    }

    Doclist list;
    enum class Next { Rowid, Size, Places } next = Next::Rowid;
    bool whole = true; // the next rowid is written whole
    std::int64_t rowid = 0;
    std::uint64_t left = 0; // of the current position list
    for (std::uint64_t pages = 0;; ++pages) {
        // From the second page on: the rowid the header points to is the
        // first one; before it, the rest of a position list.
        const qsizetype firstRowid = pages == 0 ? -1 : qsizetype(bigEndian16(m_page, 0));
        const QByteArrayView bytes = QByteArrayView(m_page).first(limit);
        qsizetype at = from;
        bool rowidOnPage = false;
        while (at < limit) {
            if (next == Next::Places) {
                const auto n = qsizetype(std::min<std::uint64_t>(left, std::uint64_t(limit - at)));
                const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
                list.places.insert(list.places.end(), p, p + n);
                at += n;
                left -= std::uint64_t(n);
                if (left == 0) {
                    list.ends.push_back(list.places.size());
                    next = Next::Rowid;
                }
                continue;
            }
            std::uint64_t v = 0;
            const qsizetype start = at;
            if (!readVarint(bytes, at, v))
                return std::nullopt;
            if (next == Next::Rowid) {
                if (pages > 0 && !rowidOnPage) {
                    if (start != firstRowid)
                        return std::nullopt;
                    whole = true;
                }
                rowidOnPage = true;
                if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                    || (!whole && (v == 0 || std::int64_t(v) > std::numeric_limits<std::int64_t>::max() - rowid)))
                    return std::nullopt;
                const std::int64_t r = whole ? std::int64_t(v) : rowid + std::int64_t(v);
                if (!list.rowids.empty() && r <= list.rowids.back())
                    return std::nullopt;
                rowid = r;
                list.rowids.push_back(r);
                whole = false;
                next = Next::Size;
            } else {
                // A deleted row, or none of its places: not a list that was built in one.
                if ((v & 1) != 0 || v < 2 || v / 2 > std::uint64_t(kMostPageBytes) * 1024)
                    return std::nullopt;
                left = v / 2;
                next = Next::Places;
            }
        }
        // A rowid the header points to is one of the list's, where the list has a rowid.
        if (pages > 0 && !rowidOnPage && firstRowid >= 4 && firstRowid < limit)
            return std::nullopt;
        // The next word's offset ends the list; the footer, when the list may go on.
        if (limit != footer || page == m_lastPage)
            break;
        if (!load(++page))
            return std::nullopt;
        footer = bigEndian16(m_page, 2);
        if (footer < 4 || footer > m_page.size())
            return std::nullopt;
        from = 4;
        limit = footer;
        if (footer < m_page.size()) {
            qsizetype at = footer;
            std::uint64_t firstWord = 0;
            if (!readVarint(QByteArrayView(m_page), at, firstWord) || firstWord < 4
                || firstWord >= std::uint64_t(footer))
                return std::nullopt;
            limit = qsizetype(firstWord);
        }
        if (pages > m_lastPage)
            return std::nullopt;
    }
    if (next != Next::Rowid || list.rowids.empty())
        return std::nullopt;
    return list;
}

} // namespace search
