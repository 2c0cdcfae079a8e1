#pragma once

#include "host/Result.h"
#include "search/Query.h"
#include "search/Snippet.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace search {

struct Hit {
    std::int64_t recordNumber = 0; // 1-based, in table order, as TIList::moveToRecord counts
    QString name; // TIName
    QString title; // TITitle
    // FTS5's bm25 with the column weights, over the whole table: the lower, the better.
    double score = 0;
    Snippet snippet;
};

struct SearchResult {
    QList<Hit> hits; // best first
    std::int64_t matches = 0; // indexed records that match
    std::int64_t indexed = 0; // records searchable when the search ran
    std::int64_t records = 0; // records in the table when it was last checked
    bool rebuilt = false; // the index failed this search and was made anew for it
};

// How far the index is; progress() may be read from any thread.
struct IndexProgress {
    std::int64_t indexed = 0; // records that searches find now
    std::int64_t processed = 0; // records read so far, some not yet searchable
    std::int64_t records = 0; // records in the table
    bool updating = false;
};

struct UpdateReport {
    std::int64_t records = 0;
    // 0-based position of the first record found changed or gone; -1 when none was.
    std::int64_t changedFrom = -1;
    std::int64_t added = 0; // records this update indexed
    std::int64_t fingerprinted = 0; // records whose bytes this update read and compared
    bool rebuilt = false; // the index file was new, unreadable or damaged, and was made anew
    bool stopped = false; // the stop token asked for an early end; what was done is kept
    int unreadable = 0; // records whose memos could not be read, indexed without them
};

struct IndexOptions {
    QString directory; // empty: SearchIndex::defaultDirectory()
    int threads = 0; // threads that build; 0: one for each core the process may use, at most 6
};

class SearchIndexImpl;

// The full-text index of one TI list table, kept in the user's cache
// directory, which only the user may enter (0700). Derived data: it is made
// anew whenever it cannot be read, its bookkeeping does not add up, or a link
// or another file stands in its place.
//
// Threads: update() may run on a worker thread while search() and progress()
// are called from another (the GUI's); search() answers from what is indexed
// at that moment. Two update() calls wait for each other. Destroy the index
// only when no update() runs: ask it to stop through its stop token and wait.
class SearchIndex {
public:
    ~SearchIndex();

    // Where indexes are kept: the cache location ($XDG_CACHE_HOME or
    // ~/.cache) with "tilist" under it, for the command line and the form alike.
    static QString defaultDirectory();
    // The index file of a table: named from a hash of the table's canonical path.
    static QString indexFile(const QString& tablePath, const QString& directory = {});

    // The index of the table at tablePath, created when missing, made anew
    // when unreadable. Fails when the table does not exist or the index cannot
    // be written. Reads nothing of the table yet.
    [[nodiscard]] static Result<std::unique_ptr<SearchIndex>> open(
        const QString& tablePath, const IndexOptions& options = {});

    QString path() const;

    // Brings the index in step with the table. When the table's files are as
    // they were at the last update (device, inode, size, times to the
    // nanosecond, header), no record is read. When records were only added,
    // only those are read. Otherwise it reads every record's bytes (not its
    // memos) and compares their fingerprints with the indexed ones: new
    // records at the end are added; from the first record changed or gone,
    // the index is built again. Only the table's records are read;
    // nothing is written beside it. Blocks until done: not on the GUI thread.
    // progress is called on this thread, a few times a second.
    using ProgressCallback = std::function<void(const IndexProgress&)>;
    [[nodiscard]] Result<UpdateReport> update(std::stop_token stop = {}, const ProgressCallback& progress = {});

    IndexProgress progress() const;

    // The best `limit` hits among the records indexed now, with snippets from
    // the table's text. A record named like the query (TI2683 or 2683) comes
    // first, then one whose title is the query, then the rest by bm25. Each
    // hit is checked against the record's text, so the index can only miss,
    // never invent. When the index fails (damaged, tables missing, a link in
    // its place), it is made anew once, as update() makes it, reporting to
    // rebuilding, and the search runs again; that waits for an update() that
    // is running. Errors are in our words, never SQLite's.
    [[nodiscard]] Result<SearchResult> search(
        const Query& query, int limit = 20, const ProgressCallback& rebuilding = {}) const;
    // The same among the records within only (recordNumber 1-based); matches
    // counts those.
    using RecordFilter = std::function<bool(std::int64_t recordNumber)>;
    [[nodiscard]] Result<SearchResult> search(
        const Query& query, int limit, const RecordFilter& within, const ProgressCallback& rebuilding = {}) const;
    // How many records match, as search() counts them, with no hit ranked
    // or read: hits stays empty.
    [[nodiscard]] Result<SearchResult> count(const Query& query, const ProgressCallback& rebuilding = {}) const;
    // The index was found damaged and could not be made anew yet.
    bool needsRebuild() const;

private:
    explicit SearchIndex(std::unique_ptr<SearchIndexImpl> impl);
    std::unique_ptr<SearchIndexImpl> m_impl;
};

} // namespace search
