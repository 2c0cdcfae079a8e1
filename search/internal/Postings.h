#pragma once

#include "search/internal/Sqlite.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace search {

// Off in tests only: what the leaves give is compared with what FTS5 gives.
inline std::atomic<bool> readPostings { true };

// One word's rows in a shard, in rowid order, each with its position list
// as FTS5 writes it: 0x01 and a column number start a column (the body,
// column 0, has none), each offset is its distance from the last plus 2.
struct Doclist {
    std::vector<std::int64_t> rowids;
    std::vector<size_t> ends; // row k's list ends at places[ends[k]], and starts where row k - 1's ends
    std::vector<unsigned char> places;

    size_t size() const { return rowids.size(); }
    const unsigned char* begin(size_t k) const { return places.data() + (k == 0 ? 0 : ends[k - 1]); }
    const unsigned char* end(size_t k) const { return places.data() + ends[k]; }
};

// A position list's places, each its column and offset; nullopt when the
// bytes are not one.
std::optional<std::vector<std::pair<int, int>>> decodePlaces(const unsigned char* begin, const unsigned char* end);

// One word's rows in a shard, one after another, read from the leaves: a
// page at a time, each row's position list where it lies on its page (or,
// when it goes on over the next, put together). A common word's list is
// megabytes, and most of it may not be asked for.
class WordCursor {
public:
    WordCursor(WordCursor&&) = default;

    // To the next row; false at the end, or when the list is not as
    // expected (failed()).
    bool next();
    // To the first row from rowid on; false when there is none.
    bool seek(std::int64_t rowid);
    std::int64_t rowid() const { return m_rowid; }
    // The row's position list, valid until the next move.
    const unsigned char* begin() const { return m_begin; }
    const unsigned char* end() const { return m_end; }
    bool failed() const { return m_failed; }
    // Rows moved to so far.
    std::int64_t rows() const { return m_rows; }
    bool atEnd() const { return m_done; }

private:
    friend class Postings;
    WordCursor() = default;
    bool fail();
    // The next page of the list into m_page; false at its end (m_done) or when it fails.
    bool nextPage();
    bool load(std::uint64_t page);

    const sql::Db* m_db = nullptr;
    QString m_table;
    std::uint64_t m_segment = 0;
    std::uint64_t m_lastPage = 0;
    std::optional<sql::Blob> m_blob;
    QByteArray m_page;
    std::uint64_t m_pageNumber = 0;
    std::uint64_t m_pages = 0; // read, the word's first one too
    qsizetype m_at = 0;
    qsizetype m_limit = 0; // where the list ends on the page
    qsizetype m_footer = 0;
    qsizetype m_firstRowid = -1; // on a page after the first, from its header
    bool m_rowidOnPage = false;
    bool m_whole = true; // the next rowid is written whole
    std::int64_t m_rowid = 0;
    std::int64_t m_rows = 0;
    const unsigned char* m_begin = nullptr;
    const unsigned char* m_end = nullptr;
    std::vector<unsigned char> m_split; // a position list over pages
    bool m_started = false;
    bool m_done = false;
    bool m_failed = false;
};

// Reads words' lists straight from the leaf pages of a shard's one FTS5
// segment. FTS5's own cursor costs a call of ours and a step of its VM for
// every row, which was most of a common word's search.
class Postings {
public:
    Postings(Postings&&) = default;
    // nullopt when the shard's index is not one segment, laid out as expected.
    static std::optional<Postings> open(const sql::Db& db, std::int64_t shard);

    // The word's rows (a word as indexWords makes it); none when the shard
    // does not hold it. nullopt, or a cursor that fails on the way, when
    // anything is not as expected: a page missing or cut short, a number
    // out of bounds, a row deleted.
    std::optional<WordCursor> cursor(const QString& word);
    // All of the word's list at once.
    std::optional<Doclist> read(const QString& word);

private:
    Postings() = default;

    const sql::Db* m_db = nullptr;
    std::int64_t m_shard = 0;
    std::uint64_t m_segment = 0;
    std::uint64_t m_lastPage = 0;
    sql::Stmt m_findPage;
};

} // namespace search
