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

// Reads words' lists straight from the leaf pages of a shard's one FTS5
// segment. FTS5's own cursor costs a call of ours and a step of its VM for
// every row, which was most of a common word's search.
class Postings {
public:
    Postings(Postings&&) = default;
    // nullopt when the shard's index is not one segment, laid out as expected.
    static std::optional<Postings> open(const sql::Db& db, std::int64_t shard);

    // The word's list (a word as indexWords makes it); empty when the shard
    // does not hold it. nullopt when anything is not as expected: a page
    // missing or cut short, a number out of bounds, a row deleted.
    std::optional<Doclist> read(const QString& word);

private:
    Postings() = default;
    // The leaf page into m_page; false when it cannot be read.
    bool load(std::uint64_t page);

    const sql::Db* m_db = nullptr;
    std::int64_t m_shard = 0;
    std::uint64_t m_segment = 0;
    std::uint64_t m_lastPage = 0;
    sql::Stmt m_findPage;
    std::optional<sql::Blob> m_blob;
    bool m_blobFailed = false;
    QByteArray m_page;
};

} // namespace search
