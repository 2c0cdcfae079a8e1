#pragma once

#include "host/Result.h"
#include "search/internal/Sqlite.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace search {

// The words of shard s<shard> that start with prefix, in order, as FTS5
// holds them; nullopt when there are more than most. From the pages of
// FTS5's one segment when the shard has one (a built shard, optimized):
// FTS5's own list of its words (fts5vocab) reads every place of each word,
// which cost as much as the search. Otherwise from that list.
[[nodiscard]] Result<std::optional<QStringList>> shardWords(
    sql::Db& db, std::int64_t shard, const QString& prefix, int most);

} // namespace search
