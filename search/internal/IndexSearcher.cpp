#include "search/internal/IndexImpl.h"

#include "search/internal/Postings.h"
#include "search/internal/PrivateFiles.h"
#include "search/internal/Ranking.h"
#include "search/internal/ShardWords.h"
#include "search/internal/TextFold.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <deque>
#include <map>
#include <optional>
#include <thread>
#include <unordered_set>

namespace search {

// What one shard answers to a query.
struct ShardHits {
    std::vector<std::pair<double, std::int64_t>> scored; // every match, with its score
    std::vector<std::int64_t> named; // named like the query
    std::vector<std::pair<double, std::int64_t>> titled; // titled like the query
    std::int64_t count = 0; // matches, when only counted
};

// One search over all shards, on several lanes: each lane reads its shards'
// matching rows and statistics, all wait, then each scores its shards' rows
// with the statistics of all of them.
struct SearchRound {
    explicit SearchRound(size_t shards, size_t lanes)
        : stats(shards)
        , rows(shards)
        , hits(shards)
        , moved(lanes, false)
        , barrier(std::ptrdiff_t(lanes), Gather { this })
    {
    }
    struct Gather {
        SearchRound* round;
        void operator()() noexcept
        {
            round->rankArgument = search::rankArgument(round->stats);
            if (round->awaitTable)
                round->table = round->awaitTable();
        }
    };
    std::vector<ShardStats> stats;
    std::vector<CollectedRows> rows;
    std::vector<ShardHits> hits;
    std::deque<bool> moved; // one per lane, written by that lane only
    bool listFromWriter = false; // the shards as the writer knows them, not as read from the file
    std::vector<double> rankArgument;
    // The table, once the rows are collected: the names and titles are read from it.
    std::function<const Snapshot*()> awaitTable;
    const Snapshot* table = nullptr;
    std::barrier<Gather> barrier;
};

namespace {

    // Each collected row's length in tokens, from the shard's sizes table,
    // through one blob handle moved from row to row: it keeps its cursor, so
    // that it costs half a statement's lookup for a few rows and no more than
    // a walk over the table for many. xColumnSize would look up each one,
    // which cost as much as the match.
    constexpr size_t kStoredLengthsFrom = 64;

    Status readLengths(const sql::Db& db, const Shard& shard, CollectedRows& rows)
    {
        rows.lengths.assign(rows.size(), -1);
        if (rows.size() == 0)
            return {};
        // Stored by the build, for a shard it made: those from the first row
        // asked to the last, in one read. A few rows cost less each by itself.
        if (rows.size() >= kStoredLengthsFrom) {
            auto stored = sql::Blob::open(db, QStringLiteral("lengths"), "data", shard.id);
            if (stored && stored->size() == shard.count * kLengthBytes && rows.rowids.front() >= shard.first
                && rows.rowids.back() < shard.end()) {
                const std::int64_t from = rows.rowids.front() - shard.first;
                const std::int64_t to = rows.rowids.back() - shard.first + 1;
                thread_local std::vector<std::uint32_t> lengths;
                lengths.resize(size_t(to - from));
                if (stored->read(lengths.data(), int((to - from) * kLengthBytes), int(from * kLengthBytes))) {
                    for (size_t k = 0; k < rows.size(); ++k)
                        rows.lengths[k] = int(qFromLittleEndian(lengths[size_t(rows.rowids[k] - shard.first - from)]));
                    return {};
                }
            }
            // Not stored (a shard grown in place), or not as expected: as FTS5 keeps them.
        }
        auto sizes = sql::Blob::open(db, QStringLiteral("s%1_docsize").arg(shard.id), "sz", rows.rowids.front());
        if (!sizes)
            return fail(sizes.error());
        std::vector<char> buffer(64);
        for (size_t k = 0; k < rows.size(); ++k) {
            if (k > 0 && !sizes->moveTo(rows.rowids[k]))
                return fail(QStringLiteral("its shard %1 has no sizes for some of its rows").arg(shard.id));
            const int size = sizes->size();
            if (size > int(buffer.size()))
                buffer.resize(size_t(size));
            if (!sizes->read(buffer.data(), size))
                return fail(db.lastError());
            rows.lengths[k] = rowLength(QByteArrayView(buffer.data(), size));
        }
        return {};
    }

    // At most this many words a prefix is written out as, and all of a
    // query's prefixes together: beyond, FTS5's merge of their places costs
    // less than an OR that asks each of them for every row. A prefix alone
    // is asked for word by word, each as cheap as a word of its own.
    constexpr int kMaxCompletions = 16;
    constexpr int kMaxCompletedPhrases = 64;
    constexpr int kMaxLoneCompletions = 128;

    // The words' rows added up from the shard's leaves; false when they
    // cannot be read so (weights are then as they were).
    bool addUpWords(
        const sql::Db& db, const Shard& shard, const QStringList& words, bool countOnly, std::vector<double>& weights)
    {
        auto postings = Postings::open(db, shard.id);
        if (!postings)
            return false;
        for (const QString& w : words) {
            auto c = postings->cursor(w);
            bool read = c.has_value();
            while (read && c->next()) {
                const std::int64_t rowid = c->rowid();
                // Out of the shard's place: FTS5 is asked, and says why.
                read = rowid >= shard.first && rowid < shard.end();
                if (read) {
                    double& weight = weights[size_t(rowid - shard.first)];
                    weight = countOnly ? 1.0 : weight + placesWeight(c->begin(), c->end());
                }
            }
            if (!read || c->failed()) {
                std::fill(weights.begin(), weights.end(), 0.0);
                return false;
            }
        }
        return true;
    }

    // The rows of a shard that hold any of phrases, each one phrase, with
    // their places' weights added up; counted only, with countOnly. words:
    // the phrases' words, when each is one word in no field.
    Status addUp(sql::Db& db, const Shard& shard, const QStringList& phrases, const std::optional<QStringList>& words,
        bool countOnly, CollectedRows& rows, std::int64_t& count)
    {
        std::vector<double> weights(size_t(std::max<std::int64_t>(shard.count, 0)), 0.0);
        auto at = [&](std::int64_t rowid) -> double* {
            return rowid >= shard.first && rowid < shard.end() ? &weights[size_t(rowid - shard.first)] : nullptr;
        };
        const bool direct = readPostings && words && words->size() == phrases.size()
            && addUpWords(db, shard, *words, countOnly, weights);
        for (const QString& phrase : direct ? QStringList() : phrases) {
            if (countOnly) {
                auto stmt
                    = sql::Stmt::prepare(db, QStringLiteral("SELECT rowid FROM s%1 WHERE s%1 MATCH ?1").arg(shard.id));
                if (!stmt)
                    return fail(stmt.error());
                stmt->bind(1, phrase);
                while (stmt->step()) {
                    double* w = at(stmt->int64(0));
                    if (!w)
                        return fail(QStringLiteral("its shard %1 has a row out of its place").arg(shard.id));
                    *w = 1;
                }
                if (Status s = stmt->status(); !s)
                    return s;
                continue;
            }
            CollectedRows one;
            auto collect = sql::Stmt::prepare(
                db, QStringLiteral("SELECT tl_collect(s%1, ?2) FROM s%1 WHERE s%1 MATCH ?1").arg(shard.id));
            if (!collect)
                return fail(collect.error());
            collect->bind(1, phrase);
            collect->bindPointer(2, &one, kCollectedType);
            while (collect->step()) { }
            if (Status s = collect->status(); !s)
                return s;
            for (size_t r = 0; r < one.size(); ++r) {
                double* w = at(one.rowids[r]);
                if (!w || one.phrases != 1)
                    return fail(QStringLiteral("its shard %1 has a row out of its place").arg(shard.id));
                *w += one.frequency[r];
            }
        }
        // Every place weighs something: a row holds a phrase when its weight is above nothing.
        rows.phrases = 1;
        for (size_t k = 0; k < weights.size(); ++k) {
            if (weights[k] == 0.0)
                continue;
            ++count;
            if (!countOnly) {
                rows.rowids.push_back(shard.first + std::int64_t(k));
                rows.frequency.push_back(weights[k]);
            }
        }
        return {};
    }

    // A query of words and phrases ANDed, some excluded, none in a field:
    // each term's words, the wanted terms first.
    struct PlainTerms {
        std::vector<QStringList> words;
        std::vector<bool> anyOf; // a prefix's words
        size_t wanted = 0;
    };

    std::optional<PlainTerms> plainTerms(const sql::Db& db, const Query& query)
    {
        if (query.hasPrefix() || query.hasAlternatives())
            return std::nullopt;
        PlainTerms out;
        auto add = [&](const Query::Term& t) {
            if (t.field || t.prefix)
                return false;
            auto words = indexWords(db, t.text);
            if (!words || words->isEmpty())
                return false;
            out.words.push_back(*words);
            out.anyOf.push_back(false);
            return true;
        };
        for (const Query::Term* t : query.positiveTerms()) {
            if (!add(*t))
                return std::nullopt;
        }
        out.wanted = out.words.size();
        for (const Query::Term& t : query.excludedTerms()) {
            if (!add(t))
                return std::nullopt;
        }
        if (out.wanted == 0)
            return std::nullopt;
        return out;
    }

    // Cursors on the terms' words in the shard's leaves; nullopt when any cannot be read so.
    std::optional<std::vector<std::vector<WordCursor>>> cursors(
        const sql::Db& db, const Shard& shard, const PlainTerms& terms)
    {
        auto postings = Postings::open(db, shard.id);
        if (!postings)
            return std::nullopt;
        std::vector<std::vector<WordCursor>> out(terms.words.size());
        for (size_t t = 0; t < terms.words.size(); ++t) {
            for (const QString& w : terms.words[t]) {
                auto c = postings->cursor(w);
                if (!c)
                    return std::nullopt;
                out[t].push_back(std::move(*c));
            }
        }
        return out;
    }

} // namespace

Status SearchIndexImpl::searchShards(sql::Db& db, const std::vector<Shard>& shards, size_t lane, size_t lanes,
    const Query& query, bool countOnly, SearchRound& round) const
{
    auto run = [&](const Shard& shard, const QString& sql, const QString& match,
                   const std::function<void(sql::Stmt&)>& row) -> Status {
        auto stmt = sql::Stmt::prepare(db, sql.arg(shard.id));
        if (!stmt)
            return fail(stmt.error());
        if (!match.isEmpty())
            stmt->bind(1, match);
        while (stmt->step())
            row(*stmt);
        return stmt->status();
    };
    const QString expression = query.matchExpression();
    const QStringList titleWords = query.titleWords();
    // A phrase alone: its words matched, and their places compared as rows
    // are collected. FTS5 would build each row's list of the phrase's places
    // for every row that holds its words, which cost more than all the rest.
    // So is one whose last word is a prefix, in no field: FTS5's list of
    // the prefix's places is the places of all its words.
    QString collectExpression = expression;
    bool wordsOfOnePhrase = false;
    const auto terms = query.positiveTerms();
    const bool prefixPhrase
        = terms.size() == 1 && terms.front()->prefix && !terms.front()->field && query.excludedTerms().empty();
    if (terms.size() == 1 && (!titleWords.isEmpty() || prefixPhrase)) {
        auto words = indexWords(db, terms.front()->text);
        if (words && words->size() >= 2 && words->size() <= Query::maxWords) {
            QStringList each;
            for (const QString& w : *words)
                each << u'"' + QString(w).replace(u'"', QStringLiteral("\"\"")) + u'"';
            if (prefixPhrase)
                each.last() += QStringLiteral(" *");
            collectExpression = each.join(QStringLiteral(" AND "));
            wordsOfOnePhrase = true;
        }
    }

    const bool prefixes = query.hasPrefix() && !wordsOfOnePhrase;
    // A prefix of one word, alone: each of its words' rows found apart, and
    // their places added up by row. FTS5 would merge every word's places into
    // one list, and an OR of them asks each word of every row.
    const auto& positive = terms;
    std::optional<QString> lonePrefix;
    if (positive.size() == 1 && positive.front()->prefix && query.excludedTerms().empty()) {
        if (auto words = indexWords(db, positive.front()->text); words && words->size() == 1)
            lonePrefix = words->front();
    }
    const size_t scoredTerms = positive.size();
    const std::optional<PlainTerms> plain = readPostings ? plainTerms(db, query) : std::optional<PlainTerms>();
    // A prefix term's words, as the index's tokenizer makes them.
    std::map<const Query::Term*, QStringList> termWords;
    // The lone prefix's words in the shard, when it is in no field.
    std::optional<QStringList> loneWords;
    // Each prefix's words in the shard, when it is written out so.
    std::map<const Query::Term*, QStringList> completed;
    auto expand = [&](const Shard& shard, Status& status) {
        loneWords.reset();
        completed.clear();
        int budget = kMaxCompletedPhrases;
        return query.expandedExpression([&](const Query::Term& t) -> std::optional<QStringList> {
            auto at = termWords.find(&t);
            if (at == termWords.end()) {
                auto words = indexWords(db, t.text);
                at = termWords.emplace(&t, words ? *words : QStringList()).first;
            }
            // A phrase ending in a prefix stays one: FTS5 finds it among the rows of all its words.
            const QStringList& words = at->second;
            if (!status || words.size() != 1)
                return std::nullopt;
            auto completions = shardWords(
                db, shard.id, words.last(), lonePrefix ? kMaxLoneCompletions : std::min(budget, kMaxCompletions));
            if (!completions) {
                status = fail(completions.error());
                return std::nullopt;
            }
            if (!*completions)
                return std::nullopt;
            // A word FTS5 would cut or fold again cannot be asked for as itself.
            if (auto again = indexWords(db, (**completions).join(u' ')); !again || *again != **completions)
                return std::nullopt;
            budget -= int((*completions)->size());
            if (lonePrefix && !t.field)
                loneWords = **completions;
            completed[&t] = **completions;
            return **completions;
        });
    };

    // First each matching row of this lane's shards, once, and the
    // statistics; every lane waits for all of them.
    sql::Transaction tx(db);
    Status s = tx.begin();
    bool& moved = round.moved[lane];
    if (s) {
        auto list = sql::Stmt::prepare(db, QStringLiteral("SELECT id, first, count FROM shards ORDER BY first"));
        if (!list) {
            s = fail(list.error());
        } else {
            size_t k = 0;
            while (list->step()) {
                // The writer's list may be old (another process added since): its counts are checked too.
                moved = moved || k >= shards.size() || shards[k].id != list->int64(0)
                    || (round.listFromWriter
                        && (shards[k].first != list->int64(1) || shards[k].count != list->int64(2)));
                ++k;
            }
            s = list->status();
            moved = moved || k != shards.size();
        }
    }
    // What the rows collected for the query note besides their weights.
    auto ask = [&](CollectedRows& rows, const Query::Expanded& expanded) {
        rows.titleStart = !titleWords.isEmpty();
        rows.nameColumn = query.nameCandidate().has_value();
        rows.wordsOfOnePhrase = wordsOfOnePhrase;
        if (prefixes) {
            rows.scoredAs = expanded.scoredAs;
            rows.phrases = int(scoredTerms);
        }
    };
    // Of rows collected without FTS5's statistics: their lengths, the
    // shard's totals, and the rows each phrase is in (none without rows).
    auto lengthsAndTotals = [&](size_t j, std::vector<std::int64_t> hits) -> Status {
        Status done = readLengths(db, shards[j], round.rows[j]);
        if (done)
            done = run(shards[j], QStringLiteral("SELECT tl_stats(s%1) FROM s%1 LIMIT 1"), QString(),
                [&](sql::Stmt& st) { round.stats[j] = parseStats(st.blob(0)); });
        round.stats[j].hits.clear();
        if (done && round.rows[j].size() > 0)
            round.stats[j].hits = std::move(hits);
        return done;
    };
    for (size_t j = lane; s && !moved && j < shards.size(); j += lanes) {
        const Shard& shard = shards[j];
        Query::Expanded expanded;
        if (prefixes) {
            expanded = expand(shard, s);
            if (!s)
                break;
        }
        const QString& match = prefixes ? expanded.expression : expression;
        if (lonePrefix && expanded.phrases.size() == 1 && expanded.phrases.front().size() != 1) {
            s = addUp(db, shard, expanded.phrases.front(), loneWords, countOnly, round.rows[j], round.hits[j].count);
            if (s && !countOnly)
                s = lengthsAndTotals(j, { std::int64_t(round.rows[j].size()) });
            continue;
        }
        // A prefix among words and phrases: its words' rows as one term's.
        std::optional<PlainTerms> grouped;
        if (prefixes && readPostings && !match.isEmpty() && !query.hasAlternatives()) {
            grouped.emplace();
            auto add = [&](const Query::Term& t) {
                if (t.field)
                    return false;
                if (t.prefix) {
                    const auto at = completed.find(&t);
                    if (at == completed.end() || at->second.isEmpty())
                        return false;
                    grouped->words.push_back(at->second);
                    grouped->anyOf.push_back(true);
                    return true;
                }
                auto words = indexWords(db, t.text);
                if (!words || words->isEmpty())
                    return false;
                grouped->words.push_back(*words);
                grouped->anyOf.push_back(false);
                return true;
            };
            bool all = true;
            for (const Query::Term* t : positive)
                all = all && add(*t);
            grouped->wanted = grouped->words.size();
            for (const Query::Term& t : query.excludedTerms())
                all = all && add(t);
            if (!all)
                grouped.reset();
        }
        if (const std::optional<PlainTerms>& direct = grouped ? grouped : plain) {
            if (auto lists = cursors(db, shard, *direct)) {
                std::vector<ListTerm> terms(lists->size());
                for (size_t t = 0; t < lists->size(); ++t) {
                    for (WordCursor& c : (*lists)[t])
                        terms[t].words.push_back(&c);
                    terms[t].excluded = t >= direct->wanted;
                    terms[t].anyOf = direct->anyOf[t];
                }
                CollectedRows& rows = round.rows[j];
                std::vector<std::int64_t> hits;
                if (countOnly) {
                    CollectedRows found;
                    if (collectTerms(terms, false, prefixes, found, hits)) {
                        round.hits[j].count = std::int64_t(found.size());
                        continue;
                    }
                } else {
                    ask(rows, expanded);
                    if (collectTerms(terms, true, prefixes, rows, hits)) {
                        s = lengthsAndTotals(j, hits);
                        if (!s)
                            break;
                        continue;
                    }
                    rows = CollectedRows();
                }
            }
        }
        // A phrase alone is counted as it is found: its places compared here cost less than FTS5's.
        if (countOnly && !wordsOfOnePhrase) {
            if (!match.isEmpty())
                s = run(shard, QStringLiteral("SELECT count(*) FROM s%1 WHERE s%1 MATCH ?1"), match,
                    [&](sql::Stmt& st) { round.hits[j].count = st.int64(0); });
            continue;
        }
        CollectedRows& rows = round.rows[j];
        ask(rows, expanded);
        if (!match.isEmpty()) {
            auto collect = sql::Stmt::prepare(
                db, QStringLiteral("SELECT tl_collect(s%1, ?2) FROM s%1 WHERE s%1 MATCH ?1").arg(shard.id));
            if (!collect) {
                s = fail(collect.error());
                break;
            }
            collect->bind(1, prefixes ? match : collectExpression);
            collect->bindPointer(2, &rows, kCollectedType);
            while (collect->step()) { }
            s = collect->status();
        }
        if (s && countOnly) {
            round.hits[j].count = std::int64_t(rows.size());
            continue;
        }
        if (s)
            s = readLengths(db, shard, rows);
        if (!s)
            break;
        if (prefixes) {
            // Each term's rows counted with its words written out, as FTS5
            // counts a prefix's; the rows found when the term is all the query.
            s = run(shard, QStringLiteral("SELECT tl_stats(s%1) FROM s%1 LIMIT 1"), QString(),
                [&](sql::Stmt& st) { round.stats[j] = parseStats(st.blob(0)); });
            std::vector<std::int64_t>& hits = round.stats[j].hits;
            hits.clear();
            if (s && rows.size() > 0) {
                hits.assign(scoredTerms, 0);
                const bool alone = scoredTerms == 1
                    && std::find(expanded.scoredAs.begin(), expanded.scoredAs.end(), -1) == expanded.scoredAs.end();
                for (size_t t = 0; s && t < scoredTerms; ++t) {
                    if (alone)
                        hits[t] = std::int64_t(rows.size());
                    else if (!expanded.terms[qsizetype(t)].isEmpty())
                        s = run(shard, QStringLiteral("SELECT count(*) FROM s%1 WHERE s%1 MATCH ?1"),
                            expanded.terms[qsizetype(t)], [&](sql::Stmt& st) { hits[t] = st.int64(0); });
                }
            }
            continue;
        }
        // One phrase is in the rows found, no more; more are each counted
        // alone. No match here: the shard's size counts all the same.
        const bool counted = rows.size() > 0 && rows.phrases > 1;
        s = run(shard,
            counted ? QStringLiteral("SELECT tl_stats(s%1) FROM s%1 WHERE s%1 MATCH ?1 LIMIT 1")
                    : QStringLiteral("SELECT tl_stats(s%1) FROM s%1 LIMIT 1"),
            counted ? expression : QString(), [&](sql::Stmt& st) { round.stats[j] = parseStats(st.blob(0)); });
        if (s && rows.size() > 0 && rows.phrases == 1)
            round.stats[j].hits = { std::int64_t(rows.size()) };
    }
    round.barrier.arrive_and_wait();
    if (!s || moved || countOnly)
        return s;

    auto readText = [&](std::int64_t pos, TIField field) -> QString {
        const Snapshot* table = round.table;
        if (!table || pos < 0 || pos >= table->table->count())
            return {};
        return table->table->text(pos, field).trimmed();
    };
    constexpr size_t kNamedOrTitled = 20;
    const QString titleSql = QStringLiteral("SELECT rowid, bm25(s%1, %2) AS r FROM s%1 WHERE s%1 MATCH ?1"
                                            " ORDER BY r LIMIT 20")
                                 .arg(QLatin1String("%1"), QLatin1String(kTitleWeights));
    const auto name = query.nameCandidate();
    for (size_t j = lane; j < shards.size(); j += lanes) {
        ShardHits& hits = round.hits[j];
        const CollectedRows& rows = round.rows[j];
        hits.scored.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            hits.scored.emplace_back(bm25Score(rows, r, round.rankArgument), rows.rowids[r]);
        // The first rows in table order that hold the query in their name,
        // as FTS5 gives `{name} : "the name"`: seen as the rows were collected.
        for (size_t k = 0; name && k < std::min(rows.named.size(), kNamedOrTitled); ++k) {
            const std::int64_t pos = rows.rowids[rows.named[k]];
            const QString have = readText(pos, TIField::TIName);
            if (have.compare(*name, Qt::CaseInsensitive) == 0
                || have.compare(QStringLiteral("TI") + *name, Qt::CaseInsensitive) == 0)
                hits.named.push_back(pos);
        }
        auto titled = [&](double score, std::int64_t pos) {
            if (Words(readText(pos, TIField::TITitle)).foldedList() == titleWords)
                hits.titled.emplace_back(score, pos);
        };
        if (s && !titleWords.isEmpty() && rows.phraseTokens == titleWords.size()) {
            // The rows whose title starts with the query were seen above:
            // ranked as FTS5 ranks `{title} : ^ "the words"` with the title
            // alone weighted, without a second pass over the shard.
            std::vector<std::pair<double, std::int64_t>> starts;
            for (size_t r : rows.titled) {
                starts.emplace_back(singleColumnBm25(round.stats[j], std::int64_t(rows.titled.size()), rows.lengths[r]),
                    rows.rowids[r]);
            }
            const size_t best = std::min(starts.size(), kNamedOrTitled);
            std::partial_sort(starts.begin(), starts.begin() + std::ptrdiff_t(best), starts.end());
            for (size_t k = 0; k < best; ++k)
                titled(starts[k].first, starts[k].second);
        } else if (s && !titleWords.isEmpty() && !rows.rowids.empty()) {
            s = run(
                shards[j], titleSql, query.titleExpression(), [&](sql::Stmt& st) { titled(st.real(1), st.int64(0)); });
        }
        if (!s)
            return s;
    }
    return tx.commit();
}

Result<sql::Db> openReader(const QString& file)
{
    auto db = sql::Db::open(file, false);
    if (!db)
        return fail(db.error());
    if (Status s = registerRanking(*db); !s)
        return fail(s.error());
    return db;
}

void SearchIndexImpl::warmReaders()
{
    std::lock_guard lock(readMutex);
    joinWarmers();
    if (readerGeneration != generation) {
        readers.clear();
        readerGeneration = generation;
    }
    if (readers.size() < size_t(searchThreads))
        readers.resize(size_t(searchThreads));
    warmed = std::make_unique<std::atomic<bool>[]>(readers.size());
    // Fewer threads than lanes: the caller's own work goes on meanwhile.
    const size_t threads = std::min<size_t>(size_t(searchThreads), 4);
    for (size_t t = 0; t < threads; ++t) {
        warmers.emplace_back([this, t, threads] {
            // Each lane goes on as soon as its reader is done with, or given up.
            struct Done {
                const SearchIndexImpl& d;
                size_t from, step;
                ~Done()
                {
                    for (size_t k = from; k < d.readers.size(); k += step) {
                        d.warmed[k].store(true, std::memory_order_release);
                        d.warmed[k].notify_all();
                    }
                }
            } done { *this, t, threads };
            std::vector<std::int64_t> ids;
            bool listed = false;
            for (size_t lane = t; lane < readers.size(); lane += threads) {
                sql::Db opened;
                if (!readers[lane].isOpen()) {
                    auto db = openReader(file);
                    if (!db)
                        return; // the search opens it again, and says why it cannot
                    opened = std::move(*db);
                }
                sql::Db& db = opened.isOpen() ? opened : readers[lane];
                if (!listed) {
                    // As the file lists them: the writer may not have read them yet.
                    auto list = sql::Stmt::prepare(db, QStringLiteral("SELECT id FROM shards ORDER BY first"));
                    while (list && list->step())
                        ids.push_back(list->int64(0));
                    listed = true;
                }
                const size_t lanes = laneCount(size_t(searchThreads), ids.size());
                if (ids.empty() || lane >= lanes)
                    return;
                // Each shard's table connected, the schema read with it, as the search will ask.
                for (size_t j = lane; j < ids.size(); j += lanes) {
                    const QString match = QStringLiteral("SELECT rowid FROM s%1 WHERE s%1 MATCH ?1").arg(ids[j]);
                    (void)sql::Stmt::prepare(db, match);
                }
                if (opened.isOpen())
                    readers[lane] = std::move(opened);
                warmed[lane].store(true, std::memory_order_release);
                warmed[lane].notify_all();
            }
        });
    }
}

void SearchIndexImpl::awaitWarmer(size_t lane) const
{
    if (!warmed || lane >= readers.size())
        return;
    while (!warmed[lane].load(std::memory_order_acquire))
        warmed[lane].wait(false, std::memory_order_acquire);
}

void SearchIndexImpl::joinWarmers() const
{
    for (std::thread& t : warmers)
        t.join();
    warmers.clear();
    warmed.reset();
}

namespace {

    // Hits checked against the records' own text: the records of a batch in
    // an FTS5 table of their own, made as the shards are, and the query
    // matched against it once. The index only proposes; a row that does not
    // hold what the record holds (added by someone, or left over) gives no hit.
    class RecordCheck {
    public:
        Status open()
        {
            auto db = sql::Db::open(QStringLiteral(":memory:"));
            if (!db)
                return fail(db.error());
            m_db = std::move(*db);
            if (Status s = m_db.exec(createShardSql("main", 0)); !s)
                return s;
            auto insert = sql::Stmt::prepare(m_db, insertSql(0));
            auto match = sql::Stmt::prepare(m_db, QStringLiteral("SELECT rowid FROM s0 WHERE s0 MATCH ?1"));
            if (!insert || !match)
                return fail(m_db.lastError());
            m_insert = std::move(*insert);
            m_match = std::move(*match);
            return {};
        }

        // Which of the records (by their index in records) hold what expression asks.
        Result<std::vector<bool>> matches(const QString& expression, const std::vector<TIRecord>& records)
        {
            std::vector<bool> out(records.size(), false);
            if (records.empty())
                return out;
            if (Status s = m_db.exec("INSERT INTO s0(s0) VALUES('delete-all'); BEGIN"); !s)
                return fail(s.error());
            for (size_t k = 0; k < records.size(); ++k) {
                bindRecord(m_insert, std::int64_t(k), records[k]);
                Status s = m_insert.run();
                m_insert.reset();
                if (!s) {
                    (void)m_db.exec("ROLLBACK");
                    return fail(s.error());
                }
            }
            if (Status s = m_db.exec("COMMIT"); !s)
                return fail(s.error());
            m_match.bind(1, expression);
            while (m_match.step()) {
                const std::int64_t k = m_match.int64(0);
                if (k >= 0 && k < std::int64_t(out.size()))
                    out[size_t(k)] = true;
            }
            Status s = m_match.status();
            m_match.reset();
            if (!s)
                return fail(s.error());
            return out;
        }

        bool isOpen() const { return m_db.isOpen(); }

    private:
        sql::Db m_db;
        sql::Stmt m_insert;
        sql::Stmt m_match;
    };

    // Where a search goes next: the named hits, the titled ones, then the rest
    // by score; each record once. The best by score are picked from each
    // shard's list as far as asked: a copy of a common word's lists, fresh
    // memory, cost more than going through them.
    class Candidates {
    public:
        Candidates(std::vector<std::int64_t> named, std::vector<std::pair<double, std::int64_t>> titled,
            const std::vector<ShardHits>& scored)
            : m_named(std::move(named))
            , m_titled(std::move(titled))
            , m_scored(scored)
        {
            std::sort(m_titled.begin(), m_titled.end());
        }

        std::vector<std::int64_t> next(size_t count)
        {
            std::vector<std::int64_t> out;
            auto take = [&](std::int64_t pos) {
                if (m_seen.insert(pos).second)
                    out.push_back(pos);
            };
            for (; out.size() < count && m_at < m_named.size(); ++m_at)
                take(m_named[m_at]);
            for (; out.size() < count && m_at - m_named.size() < m_titled.size(); ++m_at)
                take(m_titled[m_at - m_named.size()].second);
            while (out.size() < count) {
                if (m_bestAt == m_best.size()) {
                    // Each name or title hit can take the place of one of the best
                    // by score; twice as many each time, for an export of them all.
                    m_wanted = std::max(count + m_seen.size(), 2 * m_wanted);
                    pickBest();
                    if (m_best.empty())
                        break;
                }
                m_last = m_best[m_bestAt++];
                m_picked = true;
                take(m_last.second);
            }
            return out;
        }

    private:
        using Scored = std::pair<double, std::int64_t>;

        // The m_wanted best after the last one taken, in order.
        void pickBest()
        {
            m_best.clear();
            m_bestAt = 0;
            for (const ShardHits& h : m_scored) {
                for (const Scored& e : h.scored) {
                    if (m_picked && !(m_last < e))
                        continue;
                    if (m_best.size() < m_wanted) {
                        m_best.push_back(e);
                        std::push_heap(m_best.begin(), m_best.end());
                    } else if (e < m_best.front()) {
                        std::pop_heap(m_best.begin(), m_best.end());
                        m_best.back() = e;
                        std::push_heap(m_best.begin(), m_best.end());
                    }
                }
            }
            std::sort_heap(m_best.begin(), m_best.end());
        }

        std::vector<std::int64_t> m_named;
        std::vector<Scored> m_titled;
        const std::vector<ShardHits>& m_scored;
        std::unordered_set<std::int64_t> m_seen;
        size_t m_at = 0; // in named, then titled
        std::vector<Scored> m_best; // the next best by score
        size_t m_bestAt = 0;
        size_t m_wanted = 0;
        Scored m_last; // the last taken by score, once m_picked
        bool m_picked = false;
    };

    // One search against the index as it is. indexFault: it failed on the
    // index itself (any SQLite error there), not on the table.
    // limit 0: the matches counted, nothing ranked or read.
    Result<SearchResult> searchOnce(
        SearchIndexImpl& d, const Query& query, int limit, const SearchIndex::RecordFilter& within, bool& indexFault)
    {
        std::lock_guard lock(d.readMutex);
        // The readers opened meanwhile are taken lane by lane, as each is ready.
        struct Reap {
            const SearchIndexImpl& d;
            ~Reap() { d.joinWarmers(); }
        } reap { d };
        if (d.readerGeneration != d.generation) {
            d.joinWarmers();
            d.readers.clear();
            d.readerGeneration = d.generation;
        }
        // The table unchanged since the last update: opened from the places
        // the index keeps, on a thread of its own, while the lanes look for
        // the rows. No record is read for a count.
        const std::int64_t unchanged = d.unchangedTable();
        std::optional<Result<std::shared_ptr<const Snapshot>>> snap;
        if (unchanged < 0)
            snap = d.currentSnapshot();
        if (snap && !*snap)
            return fail(snap->error());
        std::jthread opening;
        auto awaitTable = [&]() -> const Snapshot* {
            if (opening.joinable())
                opening.join();
            return snap && *snap ? (*snap)->get() : nullptr;
        };
        auto onIndex = [&](const QString& why) -> Result<SearchResult> {
            indexFault = true;
            return fail(why);
        };
        // Sized once: the lanes hold pointers into it.
        if (d.readers.size() < size_t(d.searchThreads))
            d.readers.resize(size_t(d.searchThreads));
        // A link or another file's hard link put in its place is not read,
        // let alone written: looked for once, before any connection is made.
        bool lookedForLinks = false;
        std::mutex looking;
        auto lookForLinks = [&]() -> Status {
            std::lock_guard lock(looking);
            if (lookedForLinks)
                return {};
            auto foreign = removeForeignIndexFiles(d.file);
            if (!foreign)
                return fail(foreign.error());
            if (*foreign)
                return fail(QStringLiteral("it was replaced by a link"));
            lookedForLinks = true;
            return {};
        };
        // Called on a lane's own thread: connections are made in parallel.
        auto reader = [&](size_t lane) -> Result<sql::Db*> {
            d.awaitWarmer(lane);
            if (!d.readers[lane].isOpen()) {
                if (Status s = lookForLinks(); !s)
                    return fail(s.error());
                auto db = openReader(d.file);
                if (!db)
                    return fail(db.error());
                d.readers[lane] = std::move(*db);
            }
            return &d.readers[lane];
        };

        SearchResult result;
        result.records = snap ? (**snap)->table->count() : unchanged;
        std::vector<Shard> shards;
        std::unique_ptr<SearchRound> round;
        // One for each lane that checks the hits of the first batch, opened
        // by the lanes that found some and are done first: the hits wait for
        // none of them.
        std::vector<RecordCheck> checks(size_t(d.searchThreads));
        const size_t checksWanted = limit == 0
            ? 0
            : std::min(checks.size(), std::max<size_t>(1, std::min<size_t>(size_t(limit), kCheckBatch) / 4));
        std::atomic<size_t> checksTaken { 0 };
        // A commit between the list and the shards' answers: asked again. An
        // update commits a shard every few seconds at most.
        for (int attempt = 0;; ++attempt) {
            shards.clear();
            // The list as the last update left it, when none runs: no
            // connection is needed before the lanes start. Each lane checks
            // it against the file's, as it checks one read here.
            std::unique_lock updating(d.updateMutex, std::try_to_lock);
            const bool fromWriter = attempt == 0 && updating.owns_lock() && d.writer.isOpen() && !d.damaged;
            if (fromWriter)
                shards = d.shards;
            if (updating.owns_lock())
                updating.unlock();
            // After the list is taken: the opening holds the updates' lock a while.
            if (!snap && limit > 0 && !opening.joinable())
                opening = std::jthread([&] { snap = d.snapshotFromPlaces(); });
            if (!fromWriter) {
                auto first = reader(0);
                if (!first)
                    return onIndex(first.error());
                auto list
                    = sql::Stmt::prepare(**first, QStringLiteral("SELECT id, first, count FROM shards ORDER BY first"));
                if (!list)
                    return onIndex(list.error());
                while (list->step())
                    shards.push_back(Shard { list->int64(0), list->int64(1), list->int64(2) });
                if (Status s = list->status(); !s)
                    return onIndex(s.error());
            }
            const size_t lanes = laneCount(size_t(d.searchThreads), shards.size());
            round = std::make_unique<SearchRound>(shards.size(), lanes);
            round->listFromWriter = fromWriter;
            round->awaitTable = awaitTable;
            std::vector<Status> status(lanes);
            std::vector<std::thread> helpers;
            auto work = [&](size_t lane) {
                auto db = reader(lane);
                if (!db) {
                    status[lane] = fail(db.error());
                    round->barrier.arrive_and_drop();
                    return;
                }
                status[lane] = d.searchShards(**db, shards, lane, lanes, query, limit == 0, *round);
                bool found = false;
                for (size_t j = lane; j < shards.size(); j += lanes)
                    found = found || round->rows[j].size() > 0;
                if (!found || !status[lane])
                    return;
                if (const size_t k = checksTaken++; k < checksWanted && !checks[k].isOpen()) {
                    // Opened again by the hits when it fails, and then said why.
                    if (Status s = checks[k].open(); !s)
                        checks[k] = RecordCheck();
                }
            };
            for (size_t lane = 1; lane < lanes; ++lane)
                helpers.emplace_back(work, lane);
            work(0);
            for (std::thread& t : helpers)
                t.join();
            checksTaken = 0;
            for (size_t lane = 0; lane < lanes; ++lane) {
                if (!status[lane])
                    return onIndex(status[lane].error());
            }
            if (std::find(round->moved.begin(), round->moved.end(), true) == round->moved.end() || attempt >= 2)
                break;
        }

        std::vector<std::int64_t> named;
        std::vector<std::pair<double, std::int64_t>> titled;
        for (const Shard& s : shards)
            result.indexed += s.count;
        for (ShardHits& h : round->hits) {
            if (within)
                std::erase_if(h.scored, [&within](const auto& hit) { return !within(hit.second + 1); });
            result.matches += std::int64_t(h.scored.size());
            named.insert(named.end(), h.named.begin(), h.named.end());
            titled.insert(titled.end(), h.titled.begin(), h.titled.end());
        }
        if (within) {
            std::erase_if(named, [&within](std::int64_t pos) { return !within(pos + 1); });
            std::erase_if(titled, [&within](const auto& hit) { return !within(hit.second + 1); });
        }
        if (limit == 0) {
            for (const ShardHits& h : round->hits)
                result.matches += h.count;
            return result;
        }
        awaitTable();
        if (!snap)
            snap = d.currentSnapshot();
        if (!*snap)
            return fail(snap->error());
        const Snapshot& table = *snap->value();
        // Each match's score by its position, for the hits: the shards' rows come in table order.
        // Looked up in each shard's own list, not in a copy of them all: a
        // common word's is a few megabytes.
        auto positionLess = [](const auto& a, const auto& b) { return a.second < b.second; };
        for (ShardHits& h : round->hits) {
            if (!std::is_sorted(h.scored.begin(), h.scored.end(), positionLess))
                std::sort(h.scored.begin(), h.scored.end(), positionLess);
        }
        auto scoreAt = [&](std::int64_t pos) {
            for (const ShardHits& h : round->hits) {
                const auto at = std::lower_bound(
                    h.scored.begin(), h.scored.end(), std::pair<double, std::int64_t>(0.0, pos), positionLess);
                if (at != h.scored.end() && at->second == pos)
                    return at->first;
            }
            return 0.0;
        };

        // Name hits, then title hits, then the best by bm25 (table order among
        // equals). The hits' records read, checked and their snippets made on
        // the lanes too: each is a few memos to go through.
        const QString expression = query.matchExpression();
        Candidates candidates(std::move(named), std::move(titled), round->hits);
        for (;;) {
            // In batches of a bounded size: an export of every hit holds a few records at a time.
            const size_t wanted = std::min<size_t>(kCheckBatch, size_t(limit) - size_t(result.hits.size()));
            const std::vector<std::int64_t> batch = candidates.next(wanted);
            if (batch.empty())
                break;
            // Most likely the last: each lane closes its check itself, at once
            // (opened again when some record does not hold what the index says).
            const bool last = batch.size() < wanted || wanted == size_t(limit) - size_t(result.hits.size());
            std::vector<std::optional<Hit>> made(batch.size());
            std::vector<Status> status(checks.size());
            // Each lane makes its own check, in parallel: an FTS5 table made anew costs a few statements.
            auto makeHits = [&](size_t lane, size_t lanes) {
                if (RecordCheck& check = checks[lane]; !check.isOpen()) {
                    if (Status s = check.open(); !s) {
                        status[lane] = s;
                        return;
                    }
                }
                std::vector<size_t> mine;
                std::vector<TIRecord> records;
                for (size_t k = lane; k < batch.size(); k += lanes) {
                    const std::int64_t pos = batch[k];
                    if (pos < 0 || pos >= table.table->count())
                        continue;
                    int unreadable = 0;
                    mine.push_back(k);
                    records.push_back(readRecord(table, pos, unreadable));
                }
                auto holds = checks[lane].matches(expression, records);
                if (!holds) {
                    status[lane] = fail(holds.error());
                    return;
                }
                for (size_t i = 0; i < mine.size(); ++i) {
                    if (!(*holds)[i])
                        continue;
                    const size_t k = mine[i];
                    const std::int64_t pos = batch[k];
                    const TIRecord& record = records[i];
                    Hit hit;
                    hit.recordNumber = pos + 1;
                    hit.name = record.TIName;
                    hit.title = record.TITitle;
                    hit.score = scoreAt(pos);
                    hit.snippet = makeSnippet(query, record);
                    made[k] = std::move(hit);
                }
                if (last)
                    checks[lane] = RecordCheck();
            };
            const size_t lanes = std::max<size_t>(1, std::min(checks.size(), batch.size() / 4));
            std::vector<std::thread> helpers;
            for (size_t lane = 1; lane < lanes; ++lane)
                helpers.emplace_back(makeHits, lane, lanes);
            makeHits(0, lanes);
            for (std::thread& t : helpers)
                t.join();
            for (const Status& s : status) {
                if (!s)
                    return fail(QStringLiteral("the hits cannot be checked: %1").arg(s.error()));
            }
            for (std::optional<Hit>& h : made) {
                if (h)
                    result.hits.append(std::move(*h));
                else
                    --result.matches; // not what the record holds
            }
        }
        return result;
    }

} // namespace

namespace {

    Result<SearchResult> searchOrCount(SearchIndexImpl& d, const Query& query, int limit,
        const SearchIndex::RecordFilter& within, const SearchIndex::ProgressCallback& rebuilding)
    {
        const int seen = d.generation;
        bool indexFault = false;
        auto result = searchOnce(d, query, limit, within, indexFault);
        if (result || !indexFault)
            return result;
        // Whatever failed in the index (damaged, a table gone, a link in its
        // place), it is derived data: made anew once, then asked again.
        if (Status s = d.rebuildAfter(seen, rebuilding); !s)
            return fail(s.error());
        indexFault = false;
        result = searchOnce(d, query, limit, within, indexFault);
        if (!result && indexFault)
            return fail(QStringLiteral("the search index could not be rebuilt: %1").arg(result.error()));
        if (result)
            result->rebuilt = true;
        return result;
    }

} // namespace

Result<SearchResult> SearchIndex::search(const Query& query, int limit, const ProgressCallback& rebuilding) const
{
    return searchOrCount(*m_impl, query, std::max(1, limit), {}, rebuilding);
}

Result<SearchResult> SearchIndex::search(
    const Query& query, int limit, const RecordFilter& within, const ProgressCallback& rebuilding) const
{
    return searchOrCount(*m_impl, query, std::max(1, limit), within, rebuilding);
}

Result<SearchResult> SearchIndex::count(const Query& query, const ProgressCallback& rebuilding) const
{
    return searchOrCount(*m_impl, query, 0, {}, rebuilding);
}

} // namespace search
