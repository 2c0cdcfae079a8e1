#pragma once

#include <QString>

#include <cstdint>

namespace search {

// A list of hits shown a page at a time, best first, as the find panel and
// the documents list show them.
inline constexpr int kPageSize = 200;

// "19,982 documents match; best 200 shown", or "3 documents match" once all are shown.
QString matchSummary(std::int64_t matches, std::int64_t shown);
// The limit to ask for to show one page more; shown itself when all are shown.
int nextLimit(std::int64_t shown, std::int64_t matches);

} // namespace search
