#include "search/internal/Ranking.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstring>

namespace search {

namespace {

    // As FTS5's own bm25.
    constexpr double kK1 = 1.2;
    constexpr double kB = 0.75;
    constexpr int kMaxPhrases = 64;

    int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count)
    {
        ++*static_cast<sqlite3_int64*>(count);
        return SQLITE_OK;
    }

    void statsFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
    {
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        int rc = api->xRowCount(fts, &rows);
        if (rc == SQLITE_OK)
            rc = api->xColumnTotalSize(fts, -1, &tokens);
        std::vector<sqlite3_int64> out { rows, tokens };
        for (int p = 0; rc == SQLITE_OK && p < api->xPhraseCount(fts); ++p) {
            sqlite3_int64 hits = 0;
            rc = api->xQueryPhrase(fts, p, &hits, countRow);
            out.push_back(hits);
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        sqlite3_result_blob(context, out.data(), int(out.size() * sizeof out[0]), SQLITE_TRANSIENT);
    }

    void rankFunction(
        const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count, sqlite3_value** values)
    {
        const int phrases = api->xPhraseCount(fts);
        std::array<double, kMaxPhrases + 1> argument {};
        const int given = count > 0 ? sqlite3_value_bytes(values[0]) / int(sizeof(double)) : 0;
        if (phrases > kMaxPhrases || given != phrases + 1) {
            sqlite3_result_error(context, "tl_rank: wrong statistics for this query", -1);
            return;
        }
        // Copied: a blob's bytes need not be aligned for doubles.
        std::memcpy(argument.data(), sqlite3_value_blob(values[0]), size_t(given) * sizeof(double));
        const double averageLength = argument[0] > 0 ? argument[0] : 1.0;
        // Each phrase's own positions, walked in place: xInst would first
        // merge every phrase's positions into one sorted array, row by row.
        std::array<double, kMaxPhrases> frequency {};
        int rc = SQLITE_OK;
        for (int p = 0; rc == SQLITE_OK && p < phrases; ++p) {
            Fts5PhraseIter at;
            int column = 0, offset = 0;
            rc = api->xPhraseFirst(fts, p, &at, &column, &offset);
            for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &at, &column, &offset))
                frequency[size_t(p)] += column < int(std::size(kColumnWeights)) ? kColumnWeights[column] : 1.0;
        }
        int length = 0;
        if (rc == SQLITE_OK)
            rc = api->xColumnSize(fts, -1, &length);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        double score = 0;
        for (int p = 0; p < phrases; ++p) {
            const double f = frequency[size_t(p)];
            score += argument[size_t(p) + 1] * (f * (kK1 + 1.0))
                / (f + kK1 * (1 - kB + kB * double(length) / averageLength));
        }
        sqlite3_result_double(context, -score);
    }

} // namespace

Status registerRanking(sql::Db& db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return fail(db.lastError());
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!api)
        return fail(QStringLiteral("this SQLite has no FTS5"));
    if (api->xCreateFunction(api, "tl_stats", nullptr, statsFunction, nullptr) != SQLITE_OK
        || api->xCreateFunction(api, "tl_rank", nullptr, rankFunction, nullptr) != SQLITE_OK)
        return fail(db.lastError());
    return {};
}

ShardStats parseStats(const QByteArray& blob)
{
    std::vector<std::int64_t> v(size_t(blob.size()) / sizeof(std::int64_t));
    std::memcpy(v.data(), blob.constData(), v.size() * sizeof(std::int64_t));
    ShardStats s;
    if (v.size() >= 2) {
        s.rows = v[0];
        s.tokens = v[1];
        s.hits.assign(v.begin() + 2, v.end());
    }
    return s;
}

QByteArray rankArgument(const std::vector<ShardStats>& shards)
{
    std::int64_t rows = 0, tokens = 0;
    std::vector<std::int64_t> hits;
    for (const ShardStats& s : shards) {
        rows += s.rows;
        tokens += s.tokens;
        if (hits.size() < s.hits.size())
            hits.resize(s.hits.size());
        for (size_t p = 0; p < s.hits.size(); ++p)
            hits[p] += s.hits[p];
    }
    std::vector<double> argument { rows > 0 ? double(tokens) / double(rows) : 1.0 };
    for (std::int64_t n : hits) {
        const double idf = std::log((double(rows) - double(n) + 0.5) / (double(n) + 0.5));
        argument.push_back(idf <= 0.0 ? 1e-6 : idf);
    }
    return QByteArray(reinterpret_cast<const char*>(argument.data()), qsizetype(argument.size() * sizeof(double)));
}

} // namespace search
