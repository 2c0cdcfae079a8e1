#pragma once

#include "host/Result.h"
#include "search/internal/Sqlite.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace search {

// The words of shard s<shard> that start with prefix, in order, as FTS5
// holds them; nullopt when there are more than most. From the pages of
// FTS5's one segment when the shard has one (a built shard, optimized):
// FTS5's own list of its words (fts5vocab) reads every place of each word,
// which cost as much as the search. Otherwise from that list.
[[nodiscard]] Result<std::optional<QStringList>> shardWords(
    sql::Db& db, std::int64_t shard, const QString& prefix, int most);

// A varint as SQLite and FTS5 write them: 7 bits a byte, high first; the
// ninth byte gives 8. False when the bytes end first.
[[nodiscard]] bool readVarint(QByteArrayView bytes, qsizetype& at, std::uint64_t& v);

// The one segment of a shard's index, from its structure record, when that
// is all it has and no merge is under way: its id and last page.
std::optional<std::pair<std::uint64_t, std::uint64_t>> oneSegment(QByteArrayView structure);

} // namespace search
