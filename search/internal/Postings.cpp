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

bool WordCursor::load(std::uint64_t page)
{
    if (page < 1 || page > m_lastPage)
        return false;
    // The rowid of a leaf: the segment's id above the page's number.
    const auto rowid = std::int64_t(m_segment << 37 | page);
    if (!m_blob) {
        auto blob = sql::Blob::open(*m_db, m_table, "block", rowid);
        if (!blob)
            return false;
        m_blob.emplace(std::move(*blob));
    } else if (!m_blob->moveTo(rowid)) {
        return false;
    }
    const int size = m_blob->size();
    if (size < 4 || size > kMostPageBytes)
        return false;
    m_page.resize(size);
    if (!m_blob->read(m_page.data(), size))
        return false;
    m_pageNumber = page;
    ++m_pages;
    return true;
}

bool WordCursor::fail()
{
    m_failed = true;
    m_done = true;
    return false;
}

bool WordCursor::nextPage()
{
    // A rowid the header points to is one of the list's, where the list has a rowid.
    if (m_pages > 1 && !m_rowidOnPage && m_firstRowid >= 4 && m_firstRowid < m_limit)
        return fail();
    // The next word's offset ends the list; the footer, when the list may go on.
    if (m_limit != m_footer || m_pageNumber == m_lastPage) {
        m_done = true;
        return false;
    }
    if (m_pages > m_lastPage || !load(m_pageNumber + 1))
        return fail();
    m_footer = bigEndian16(m_page, 2);
    if (m_footer < 4 || m_footer > m_page.size())
        return fail();
    m_at = 4;
    m_limit = m_footer;
    if (m_footer < m_page.size()) {
        qsizetype at = m_footer;
        std::uint64_t firstWord = 0;
        if (!readVarint(QByteArrayView(m_page), at, firstWord) || firstWord < 4 || firstWord >= std::uint64_t(m_footer))
            return fail();
        m_limit = qsizetype(firstWord);
    }
    // The rowid the header points to is the page's first; before it, the rest of a position list.
    m_firstRowid = qsizetype(bigEndian16(m_page, 0));
    m_rowidOnPage = false;
    return true;
}

bool WordCursor::next()
{
    if (m_done)
        return false;
    enum class Next { Rowid, Size, Places } next = Next::Rowid;
    std::uint64_t left = 0; // of the position list
    bool split = false;
    for (;;) {
        if (m_at >= m_limit) {
            if (!nextPage()) {
                // Ended within a row, or a word without one: not a list FTS5 wrote.
                return next == Next::Rowid && m_started && !m_failed ? false : fail();
            }
            continue;
        }
        if (next == Next::Places) {
            const auto n = qsizetype(std::min<std::uint64_t>(left, std::uint64_t(m_limit - m_at)));
            const auto* p = reinterpret_cast<const unsigned char*>(m_page.constData()) + m_at;
            m_at += n;
            left -= std::uint64_t(n);
            if (!split && left == 0) {
                m_begin = p;
                m_end = p + n;
                ++m_rows;
                return true;
            }
            if (!split)
                m_split.clear();
            split = true;
            m_split.insert(m_split.end(), p, p + n);
            if (left == 0) {
                m_begin = m_split.data();
                m_end = m_split.data() + m_split.size();
                ++m_rows;
                return true;
            }
            continue;
        }
        const QByteArrayView bytes = QByteArrayView(m_page).first(m_limit);
        const qsizetype start = m_at;
        std::uint64_t v = 0;
        if (!readVarint(bytes, m_at, v))
            return fail();
        if (next == Next::Rowid) {
            if (m_pages > 1 && !m_rowidOnPage) {
                if (start != m_firstRowid)
                    return fail();
                m_whole = true;
            }
            m_rowidOnPage = true;
            if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                || (!m_whole && (v == 0 || std::int64_t(v) > std::numeric_limits<std::int64_t>::max() - m_rowid)))
                return fail();
            const std::int64_t r = m_whole ? std::int64_t(v) : m_rowid + std::int64_t(v);
            if (m_started && r <= m_rowid)
                return fail();
            m_rowid = r;
            m_started = true;
            m_whole = false;
            next = Next::Size;
        } else {
            // A deleted row, or none of its places: not a list that was built in one.
            if ((v & 1) != 0 || v < 2 || v / 2 > std::uint64_t(kMostPageBytes) * 1024)
                return fail();
            left = v / 2;
            next = Next::Places;
        }
    }
}

bool WordCursor::seek(std::int64_t rowid)
{
    if (m_done)
        return false;
    if (m_rows == 0 && !next())
        return false;
    while (m_rowid < rowid) {
        if (!next())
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
std::optional<WordCursor> Postings::cursor(const QString& word)
{
    const QByteArray key = '0' + word.toUtf8();
    m_findPage.bind(1, std::int64_t(m_segment));
    m_findPage.bindBlob(2, key.constData(), int(key.size()));
    std::uint64_t page = 1;
    if (m_findPage.step())
        page = std::uint64_t(m_findPage.int64(0)) >> 1;
    const bool found = m_findPage.status().ok();
    m_findPage.reset();
    WordCursor c;
    c.m_db = m_db;
    c.m_table = QStringLiteral("s%1_data").arg(m_shard);
    c.m_segment = m_segment;
    c.m_lastPage = m_lastPage;
    if (!found || !c.load(page))
        return std::nullopt;

    // The word on its page, and where its list ends there.
    const QByteArray& bytes = c.m_page;
    const qsizetype footer = bigEndian16(bytes, 2);
    if (footer < 4 || footer >= bytes.size())
        return std::nullopt;
    qsizetype from = -1, limit = footer;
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
        const QByteArrayView termBytes = QByteArrayView(bytes).first(footer);
        qsizetype p = qsizetype(offset);
        std::uint64_t shared = 0, own = 0;
        if (!first && !readVarint(termBytes, p, shared))
            return std::nullopt;
        if (!readVarint(termBytes, p, own) || shared > std::uint64_t(term.size()) || own > std::uint64_t(footer - p))
            return std::nullopt;
        const QByteArray before = term;
        term.truncate(qsizetype(shared));
        term += termBytes.sliced(p, qsizetype(own));
        if (!first && term <= before)
            return std::nullopt;
        first = false;
        if (term == key) {
            from = p + qsizetype(own);
        } else if (term > key) {
            break; // not in the shard
        }
    }
    if (first)
        return std::nullopt; // a page found for a word holds one
    if (from < 0) {
        c.m_done = true;
        return c;
    }
    c.m_at = from;
    c.m_limit = limit;
    c.m_footer = footer;
    return c;
}

std::optional<Doclist> Postings::read(const QString& word)
{
    auto c = cursor(word);
    if (!c)
        return std::nullopt;
    Doclist list;
    while (c->next()) {
        list.rowids.push_back(c->rowid());
        list.places.insert(list.places.end(), c->begin(), c->end());
        list.ends.push_back(list.places.size());
    }
    if (c->failed())
        return std::nullopt;
    return list;
}

} // namespace search
