#pragma once

#include "app/CliCommand.h"
#include "host/Result.h"
#include "search/SearchIndex.h"

// The best `limit` hits of the query in the table, the index brought in step
// with the table first (with a progress line on a terminal). limit 0: only
// how many match, nothing ranked.
[[nodiscard]] Result<search::SearchResult> searchTable(
    CliContext& ctx, const QString& tablePath, const search::Query& query, int limit);
