#include "search/internal/ShardWords.h"

#include <QByteArray>
#include <QByteArrayView>

namespace search {

bool readVarint(QByteArrayView bytes, qsizetype& at, std::uint64_t& v)
{
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= bytes.size())
            return false;
        const auto b = std::uint8_t(bytes[at++]);
        if (i == 8) {
            v = (v << 8) | b;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// The structure record (rowid 10 of the data table): a cookie, the counts
// of levels and segments, a write counter, then for each level the segments
// merging, the segments, and each one's id, first and last page.
std::optional<std::pair<std::uint64_t, std::uint64_t>> oneSegment(QByteArrayView s)
{
    qsizetype at = 4;
    std::uint64_t levels = 0, segments = 0, counter = 0;
    if (!readVarint(s, at, levels) || !readVarint(s, at, segments) || !readVarint(s, at, counter) || segments != 1
        || levels > 64)
        return std::nullopt;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
    for (std::uint64_t l = 0; l < levels; ++l) {
        std::uint64_t merging = 0, count = 0;
        if (!readVarint(s, at, merging) || !readVarint(s, at, count) || merging != 0 || count > 1)
            return std::nullopt;
        for (std::uint64_t k = 0; k < count; ++k) {
            std::uint64_t id = 0, first = 0, last = 0;
            if (!readVarint(s, at, id) || !readVarint(s, at, first) || !readVarint(s, at, last) || found || first != 1
                || last < first || id == 0 || id > 0xFFFF)
                return std::nullopt;
            found = std::pair { id, last };
        }
    }
    return at == s.size() ? found : std::nullopt;
}

namespace {

    enum class Page { Read, Done, Unknown };

    // The words on one leaf page whose key starts with key, added to words:
    // a header of two big-endian numbers (the first rowid's offset, the
    // footer's), the words and their lists of places, and a footer with each
    // word's offset, as its distance from the last. The first word on a page
    // is whole, each next one the bytes it shares with the last and its own.
    // Done: a word past those that start with key.
    Page readPage(QByteArrayView page, const QByteArray& key, QByteArray& last, QList<QByteArray>& words, int most)
    {
        if (page.size() < 4)
            return Page::Unknown;
        const auto footer = qsizetype(std::uint8_t(page[2]) << 8 | std::uint8_t(page[3]));
        if (footer < 4 || footer > page.size())
            return Page::Unknown;
        qsizetype at = footer;
        std::uint64_t offset = 0;
        bool first = true;
        QByteArray word;
        while (at < page.size()) {
            std::uint64_t delta = 0;
            if (!readVarint(page, at, delta))
                return Page::Unknown;
            offset += delta;
            if (offset < 4 || offset >= std::uint64_t(footer))
                return Page::Unknown;
            qsizetype p = qsizetype(offset);
            std::uint64_t shared = 0, own = 0;
            if (!first && !readVarint(page, p, shared))
                return Page::Unknown;
            if (!readVarint(page, p, own) || p > footer || shared > std::uint64_t(word.size())
                || own > std::uint64_t(footer - p))
                return Page::Unknown;
            word.truncate(qsizetype(shared));
            word += page.sliced(p, qsizetype(own));
            first = false;
            // Each word after the one before it, on this page and the last.
            if (!last.isEmpty() && word <= last)
                return Page::Unknown;
            last = word;
            if (word.startsWith(key)) {
                words << word.sliced(1); // less the main index's mark, "0"
                if (words.size() > most)
                    return Page::Done;
            } else if (word > key) {
                return Page::Done;
            }
        }
        return Page::Read;
    }

    // From the leaves; nullopt when they are not laid out as expected.
    Result<std::optional<QList<QByteArray>>> fromLeaves(
        const sql::Db& db, std::int64_t shard, const QByteArray& key, int most)
    {
        using Words = std::optional<QList<QByteArray>>;
        auto structure = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s%1_data WHERE id = 10").arg(shard));
        if (!structure)
            return fail(structure.error());
        if (!structure->step())
            return structure->status() ? Result<Words>(Words()) : fail(structure->status().error());
        const auto segment = oneSegment(structure->blobView(0));
        structure = sql::Stmt();
        if (!segment)
            return Words();
        const auto [id, lastPage] = *segment;

        // The page where the words before key end, then each page whose first word may start with it.
        auto before = sql::Stmt::prepare(db,
            QStringLiteral("SELECT pgno FROM s%1_idx WHERE segid = ?1 AND term <= ?2 ORDER BY term DESC LIMIT 1")
                .arg(shard));
        auto after = sql::Stmt::prepare(db,
            QStringLiteral("SELECT pgno FROM s%1_idx WHERE segid = ?1 AND term > ?2 AND term < ?3 ORDER BY term")
                .arg(shard));
        auto leaf = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s%1_data WHERE id = ?1").arg(shard));
        if (!before || !after || !leaf)
            return fail(db.lastError());
        // Past every key that starts so: no UTF-8 byte is 0xFF.
        const QByteArray end = key + char(0xFF);
        before->bind(1, std::int64_t(id));
        before->bindBlob(2, key.constData(), int(key.size()));
        std::vector<std::uint64_t> pages { 1 };
        if (before->step())
            pages.front() = std::uint64_t(before->int64(0)) >> 1;
        if (Status s = before->status(); !s)
            return fail(s.error());
        after->bind(1, std::int64_t(id));
        after->bindBlob(2, key.constData(), int(key.size()));
        after->bindBlob(3, end.constData(), int(end.size()));
        while (after->step())
            pages.push_back(std::uint64_t(after->int64(0)) >> 1);
        if (Status s = after->status(); !s)
            return fail(s.error());

        QList<QByteArray> words;
        QByteArray last;
        for (size_t k = 0; k < pages.size(); ++k) {
            if (pages[k] < 1 || pages[k] > lastPage || (k > 0 && pages[k] <= pages[k - 1]))
                return Words();
            // The rowid of a leaf: the segment's id above the page's number.
            leaf->bind(1, std::int64_t(id << 37 | pages[k]));
            if (!leaf->step())
                return leaf->status() ? Result<Words>(Words()) : fail(leaf->status().error());
            const Page read = readPage(leaf->blobView(0), key, last, words, most);
            leaf->reset();
            if (read == Page::Unknown)
                return Words();
            if (read == Page::Done)
                break;
        }
        return Words(std::move(words));
    }

    // From FTS5's own list.
    Result<QList<QByteArray>> fromVocabulary(sql::Db& db, std::int64_t shard, const QByteArray& prefix, int most)
    {
        // Made once a connection: the list is read where FTS5 keeps it.
        if (Status s
            = db.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.words%1 USING fts5vocab(main, s%1, row)")
                          .arg(shard));
            !s)
            return fail(s.error());
        auto stmt = sql::Stmt::prepare(
            db, QStringLiteral("SELECT term FROM temp.words%1 WHERE term >= ?1 AND term <= ?2").arg(shard));
        if (!stmt)
            return fail(stmt.error());
        const QByteArray end = prefix + char(0xFF);
        // Text, as the words are: a blob sorts after every text.
        stmt->bind(1, QString::fromUtf8(prefix));
        stmt->bindBlob(2, end.constData(), int(end.size()));
        QList<QByteArray> words;
        while (words.size() <= most && stmt->step()) {
            QByteArray word = stmt->blob(0);
            if (!word.startsWith(prefix))
                break;
            words << std::move(word);
        }
        if (Status s = stmt->status(); !s)
            return fail(s.error());
        return words;
    }

} // namespace

Result<std::optional<QStringList>> shardWords(sql::Db& db, std::int64_t shard, const QString& prefix, int most)
{
    const QByteArray bytes = prefix.toUtf8();
    auto leaves = fromLeaves(db, shard, '0' + bytes, most);
    if (!leaves)
        return fail(leaves.error());
    QList<QByteArray> words;
    if (*leaves) {
        words = std::move(**leaves);
    } else {
        auto listed = fromVocabulary(db, shard, bytes, most);
        if (!listed)
            return fail(listed.error());
        words = std::move(*listed);
    }
    if (words.size() > most)
        return std::optional<QStringList>();
    QStringList out;
    for (const QByteArray& w : words)
        out << QString::fromUtf8(w);
    return std::optional<QStringList>(std::move(out));
}

} // namespace search
