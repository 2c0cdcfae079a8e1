#pragma once

#include "host/Result.h"
#include "search/internal/Sqlite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace search {

// FTS5's bm25, computed with the statistics of every shard together, so that
// a record scores the same whichever shard holds it:
//   tl_stats(s)            a blob: rows, tokens, and for each phrase the rows it is in
//   tl_collect(s, rows)    keeps what bm25 needs of the current row in rows,
//                          a CollectedRows bound as a pointer of kCollectedType
// Rows are scored once every shard's statistics are known, with bm25Score.
[[nodiscard]] Status registerRanking(sql::Db& db);

struct ShardStats {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    std::vector<std::int64_t> hits; // rows each phrase of the query is in
};
ShardStats parseStats(const QByteArray& blob);
// What bm25Score is given: the average length of a record and each phrase's idf.
std::vector<double> rankArgument(const std::vector<ShardStats>& shards);

inline constexpr const char* kCollectedType = "tl_collected";

// Of each row a MATCH returns: its rowid, each phrase's occurrences weighted
// by their columns, and its length in tokens, read in one walk over its
// positions.
struct CollectedRows {
    // Asked for: which rows have a title that starts with the phrases, one after another.
    bool titleStart = false;
    int phrases = -1; // known from the first row
    qsizetype phraseTokens = 0; // in all phrases together
    // The query's phrases are the words of one phrase, whose places are
    // compared here: a row where they do not follow each other is left out.
    bool wordsOfOnePhrase = false;
    // The term each of the expression's phrases is scored for, set with
    // phrases when a term stands for several (a prefix written out as its
    // words); -1: not scored. Empty: each phrase for itself.
    std::vector<int> scoredAs;
    std::vector<std::int64_t> rowids;
    std::vector<double> frequency; // phrases for each row
    std::vector<int> lengths; // filled from the sizes table, after
    std::vector<size_t> titled; // indexes of rows, when titleStart
    // Asked for: which rows hold the phrases in the name column, so that
    // the rows named like the query need no walk of their own.
    bool nameColumn = false;
    std::vector<size_t> named; // indexes of rows, when nameColumn
    size_t size() const { return rowids.size(); }
};

class WordCursor;
// A term of a query of words and phrases ANDed, some excluded: its words' rows, in order.
struct ListTerm {
    std::vector<WordCursor*> words;
    bool excluded = false;
    bool anyOf = false; // the words each a phrase of the term's: a prefix written out
};
// What tl_collect keeps of the rows such a query gives, each term a phrase
// of its own, the excluded after the wanted ones (as the expression has
// them): from the words' cursors, new ones, as FTS5 would find them. Only
// the rows, without weigh. hits: the rows each term is in, as tl_stats
// counts them (when weighed). False for a query it cannot take, or a list that failed.
// grouped: as tl_collect with scoredAs, each wanted term one weight, none
// for the excluded, no title start.
bool collectTerms(
    const std::vector<ListTerm>& terms, bool weigh, bool grouped, CollectedRows& rows, std::vector<std::int64_t>& hits);

// The weight of a row's places in one position list, as tl_collect weighs a
// phrase of one word.
double placesWeight(const unsigned char* begin, const unsigned char* end);

// The words FTS5 makes of text, as the index's tokenizer makes them.
[[nodiscard]] Result<QStringList> indexWords(const sql::Db& db, const QString& text);

// A row's length in tokens from its record in an FTS5 table's sizes table
// (a number for each column), as xColumnSize(-1) gives it.
int rowLength(QByteArrayView sizes);
// The score of a collected row, lower is better: as FTS5's bm25 with kColumnWeights.
double bm25Score(const CollectedRows& rows, size_t row, const std::vector<double>& argument);
// FTS5's bm25 of a row that holds its only phrase once, in the one column
// weighted 1 (the others 0), with the statistics of its own shard.
double singleColumnBm25(const ShardStats& shard, std::int64_t hits, int length);

// The column weights, in the index's column order: the body 1, name 10,
// title 5, product, version and OS 2, the three sections 1.5.
inline constexpr double kColumnWeights[] = { 1.0, 10.0, 5.0, 2.0, 2.0, 2.0, 1.5, 1.5, 1.5 };
inline constexpr int kNameColumn = 1;
inline constexpr int kTitleColumn = 2;

} // namespace search
