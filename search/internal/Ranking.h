#pragma once

#include "host/Result.h"
#include "search/internal/Sqlite.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace search {

// FTS5's bm25, computed with the statistics of every shard together, so that
// a record scores the same whichever shard holds it:
//   tl_stats(s)           a blob: rows, tokens, and for each phrase the rows it is in
//   tl_rank(s, argument)  the score of the current row, lower is better
[[nodiscard]] Status registerRanking(sql::Db& db);

struct ShardStats {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
    std::vector<std::int64_t> hits; // rows each phrase of the query is in
};
ShardStats parseStats(const QByteArray& blob);
// What tl_rank is given: the average length of a record and each phrase's idf.
QByteArray rankArgument(const std::vector<ShardStats>& shards);

// The column weights, in the index's column order: the body 1, name 10,
// title 5, product, version and OS 2, the three sections 1.5.
inline constexpr double kColumnWeights[] = { 1.0, 10.0, 5.0, 2.0, 2.0, 2.0, 1.5, 1.5, 1.5 };

} // namespace search
