#include "search/internal/Ranking.h"

#include "search/internal/Postings.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

    std::uint32_t readVarint32(const unsigned char*& at, const unsigned char* end)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 5 && at < end; ++i) {
            const unsigned char b = *at++;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return v;
    }

    double columnWeight(int c)
    {
        return c < int(std::size(kColumnWeights)) ? kColumnWeights[c] : 1.0;
    }

    // Adds the weight of each place of a position list, from column and
    // offset on, to frequency; atStart when one of them is at offset start
    // of the title, inName when one is in the name column. As xPhraseNext
    // reads it (1 starts a column; an offset is written as its distance
    // from the last plus 2), in place: a call for each of them cost more
    // than the rest of the ranking together. Outside the title only the
    // ends of the numbers are counted.
    void weighList(const unsigned char* a, const unsigned char* end, int column, int offset, int start,
        double& frequency, bool& atStart, bool& inName)
    {
        while (a && a < end) {
            if (*a == 1) {
                ++a;
                column = int(readVarint32(a, end));
                offset = 0;
                if (a >= end)
                    break;
            }
            if (column == kTitleColumn) {
                offset += int(readVarint32(a, end)) - 2;
                atStart = atStart || offset == start;
                frequency += columnWeight(column);
                continue;
            }
            // Up to the next column: one place for each byte that ends a
            // number, eight bytes at a time where none is a 1 (which may
            // start a column). The weights are halves: their sum is exact
            // in any order.
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            std::int64_t places = 0;
            bool atNumber = true;
            while (a < end) {
                if (end - a >= 8) {
                    std::uint64_t eight = 0;
                    std::memcpy(&eight, a, 8);
                    const std::uint64_t ones = eight ^ kOnes;
                    if (((ones - kOnes) & ~ones & kHighs) == 0) {
                        // Summed by a multiply: without a popcount instruction, a call.
                        places += std::int64_t((((~eight & kHighs) >> 7) * kOnes) >> 56);
                        atNumber = !(a[7] & 0x80);
                        a += 8;
                        continue;
                    }
                }
                if (atNumber && *a == 1)
                    break;
                atNumber = !(*a++ & 0x80);
                places += atNumber;
            }
            frequency += columnWeight(column) * double(places);
            inName = inName || (column == kNameColumn && places > 0);
        }
    }

    // weighList for phrase p in the current row, its first place from FTS5.
    int weighPlaces(
        const Fts5ExtensionApi* api, Fts5Context* fts, int p, int start, double& frequency, bool& atStart, bool& inName)
    {
        Fts5PhraseIter at;
        int column = 0, offset = 0;
        const int rc = api->xPhraseFirst(fts, p, &at, &column, &offset);
        if (rc != SQLITE_OK || column < 0)
            return rc;
        frequency += columnWeight(column);
        atStart = atStart || (column == kTitleColumn && offset == start);
        inName = inName || column == kNameColumn;
        weighList(at.a, at.b, column, offset, start, frequency, atStart, inName);
        return rc;
    }

    // The places of a word in the current row, each as its column and offset
    // in one number less shift (ascending), decoded in one pass over its
    // position list as xPhraseNext reads it: a call or a seek for each place
    // cost most of what a phrase took.
    class Places {
    public:
        int read(const Fts5ExtensionApi* api, Fts5Context* fts, int p, int shift)
        {
            m_count = 0;
            Fts5PhraseIter at;
            int column = 0, offset = 0;
            const int rc = api->xPhraseFirst(fts, p, &at, &column, &offset);
            if (rc != SQLITE_OK || column < 0)
                return rc;
            fill(at.a, at.a ? at.b : at.a, column, offset, shift);
            return rc;
        }

        // A whole position list.
        void readList(const unsigned char* a, const unsigned char* end, int shift)
        {
            m_count = 0;
            int column = 0;
            if (a < end && *a == 1) {
                ++a;
                column = int(readVarint32(a, end));
            }
            if (a >= end)
                return;
            const int offset = int(readVarint32(a, end)) - 2;
            fill(a, end, column, offset, shift);
        }
        size_t size() const { return m_count; }
        const std::int64_t* data() const { return m_keys.data(); }

        // The first place given, the rest of them from a to end.
        void fill(const unsigned char* a, const unsigned char* end, int column, int offset, int shift)
        {
            // Every place takes a byte at least.
            reserve(size_t(end - a) + 1);
            std::int64_t* out = m_keys.data();
            std::int64_t columnKey = (std::int64_t(column) << 32) - shift;
            *out++ = columnKey + std::uint32_t(offset);
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            while (a < end) {
                // Eight one-byte distances at a time, when none starts a column:
                // a common word's places are a few words apart.
                std::uint64_t eight = 0;
                if (end - a >= 8) {
                    std::memcpy(&eight, a, 8);
                    const std::uint64_t ones = eight ^ kOnes;
                    if (((eight & kHighs) | ((ones - kOnes) & ~ones & kHighs)) == 0) {
                        for (int b = 0; b < 8; ++b) {
                            offset += int((eight >> (8 * b)) & 0xFF) - 2;
                            *out++ = columnKey + std::uint32_t(offset);
                        }
                        a += 8;
                        continue;
                    }
                }
                std::uint32_t v = *a < 0x80 ? *a++ : readVarint32(a, end);
                if (v == 1) {
                    columnKey = (std::int64_t(readVarint32(a, end)) << 32) - shift;
                    offset = 0;
                    if (a >= end)
                        break;
                    v = readVarint32(a, end);
                }
                offset += int(v) - 2;
                *out++ = columnKey + std::uint32_t(offset);
            }
            m_count = size_t(out - m_keys.data());
        }

        // Keeps the places that other holds too, in order.
        void keepCommon(const Places& other)
        {
            // On locals: the places written could alias the counts.
            const size_t na = m_count;
            const size_t nb = other.m_count;
            const std::int64_t* a = m_keys.data();
            const std::int64_t* b = other.m_keys.data();
            std::int64_t* out = m_keys.data();
            // The body's places (offsets below 2^31) through a bitmap of this
            // list's, the others' by a merge. A merge of two long lists waits
            // for each comparison before the next load, and a branch on them
            // is a coin toss: either cost more than all the rest.
            // Starts before a column's first offset are below zero there: none is a start.
            const size_t aFrom = lowerBound(a, na, 0);
            const size_t aLow = lowerBound(a, na, std::int64_t(1) << 31);
            const size_t bFrom = lowerBound(b, nb, 0);
            const size_t bLow = lowerBound(b, nb, std::int64_t(1) << 31);
            size_t n = 0;
            if (aFrom < aLow && bFrom < bLow) {
                const auto last = std::uint64_t(a[aLow - 1]);
                const size_t words = size_t(last / 64) + 1;
                if (m_bits.size() < words)
                    m_bits.resize(std::max(words, 2 * m_bits.size()));
                std::uint64_t* bits = m_bits.data();
                for (size_t i = aFrom; i < aLow; ++i)
                    bits[std::uint64_t(a[i]) / 64] |= std::uint64_t(1) << (std::uint64_t(a[i]) % 64);
                for (size_t j = bFrom; j < bLow; ++j) {
                    const auto k = std::uint64_t(b[j]);
                    if (k <= last) {
                        out[n] = b[j];
                        n += size_t((bits[k / 64] >> (k % 64)) & 1);
                    }
                }
                std::fill(bits, bits + words, std::uint64_t(0));
            }
            size_t i = aLow, j = bLow;
            while (i < na && j < nb) {
                const std::int64_t x = a[i];
                const std::int64_t y = b[j];
                out[n] = x;
                n += size_t(x == y);
                i += size_t(x <= y);
                j += size_t(y <= x);
            }
            m_count = n;
        }

    private:
        static size_t lowerBound(const std::int64_t* keys, size_t n, std::int64_t key)
        {
            return size_t(std::lower_bound(keys, keys + n, key) - keys);
        }
        void reserve(size_t n)
        {
            if (m_keys.size() < n)
                m_keys.resize(std::max(n, 2 * m_keys.size()));
        }
        std::vector<std::int64_t> m_keys;
        size_t m_count = 0;
        std::vector<std::uint64_t> m_bits; // all clear between calls
    };

    thread_local std::array<Places, kMaxPhrases> places;

    // The places where the words, read into places 0 to n - 1, follow each
    // other in one column, as FTS5 matches a phrase: their weights added to
    // frequency; atStart when one is at offset start of the title. Each
    // word's places are taken back by its place in the phrase, so that the
    // phrase's starts are those all of them hold. A start before a column's
    // first offset falls below the column's keys and meets none of them.
    // inName: one is in the name column.
    void weighStarts(int words, int start, double& frequency, bool& atStart, bool& inName)
    {
        int fewest = 0;
        for (int p = 0; p < words; ++p) {
            if (places[size_t(p)].size() == 0)
                return;
            if (places[size_t(p)].size() < places[size_t(fewest)].size())
                fewest = p;
        }
        Places& starts = places[size_t(fewest)];
        for (int p = 0; p < words && starts.size() > 0; ++p) {
            if (p != fewest)
                starts.keepCommon(places[size_t(p)]);
        }
        const std::int64_t* at = starts.data();
        for (size_t i = 0; i < starts.size(); ++i) {
            const int column = int(at[i] >> 32);
            frequency += columnWeight(column);
            atStart = atStart || at[i] == (std::int64_t(kTitleColumn) << 32) + start;
            inName = inName || column == kNameColumn;
        }
    }

    // weighStarts for phrases 0 to words - 1 of the current row.
    int weighPhrase(
        const Fts5ExtensionApi* api, Fts5Context* fts, int words, double& frequency, bool& atStart, bool& inName)
    {
        for (int p = 0; p < words; ++p) {
            if (int rc = places[size_t(p)].read(api, fts, p, p); rc != SQLITE_OK)
                return rc;
            if (places[size_t(p)].size() == 0)
                return SQLITE_OK;
        }
        weighStarts(words, 0, frequency, atStart, inName);
        return SQLITE_OK;
    }

    void collectFunction(
        const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count, sqlite3_value** values)
    {
        auto* rows
            = count > 0 ? static_cast<CollectedRows*>(sqlite3_value_pointer(values[0], kCollectedType)) : nullptr;
        const int phrases = api->xPhraseCount(fts);
        const bool grouped = rows && !rows->scoredAs.empty();
        if (!rows
            || (grouped ? rows->scoredAs.size() != size_t(phrases) || rows->phrases > kMaxPhrases
                        : phrases > kMaxPhrases)
            || (rows->phrases >= 0 && !grouped && rows->phrases != (rows->wordsOfOnePhrase ? 1 : phrases))) {
            sqlite3_result_error(context, "tl_collect: no place for this query's rows", -1);
            return;
        }
        if (rows->phrases < 0) {
            rows->phrases = rows->wordsOfOnePhrase ? 1 : phrases;
            for (int p = 0; p < phrases; ++p)
                rows->phraseTokens += api->xPhraseSize(fts, p);
        }
        // Only as many as there are phrases cleared: this runs for every row.
        std::array<double, kMaxPhrases> frequency;
        std::fill_n(frequency.begin(), grouped ? rows->phrases : phrases, 0.0);
        bool titled = rows->titleStart;
        bool inName = false;
        int rc = SQLITE_OK;
        if (rows->wordsOfOnePhrase) {
            bool atStart = false;
            rc = weighPhrase(api, fts, phrases, frequency[0], atStart, inName);
            if (rc == SQLITE_OK && frequency[0] == 0.0) {
                sqlite3_result_null(context);
                return;
            }
            titled = titled && atStart;
        } else if (grouped) {
            // No title to start: a prefix is never a title.
            titled = false;
            for (int p = 0; rc == SQLITE_OK && p < phrases; ++p) {
                const int term = rows->scoredAs[size_t(p)];
                bool atStart = false;
                if (term >= 0 && term < rows->phrases)
                    rc = weighPlaces(api, fts, p, 0, frequency[size_t(term)], atStart, inName);
            }
        }
        for (int p = 0, start = 0; rc == SQLITE_OK && !rows->wordsOfOnePhrase && !grouped && p < phrases;
             start += api->xPhraseSize(fts, p), ++p) {
            bool atStart = false;
            rc = weighPlaces(api, fts, p, start, frequency[size_t(p)], atStart, inName);
            titled = titled && atStart;
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        if (titled)
            rows->titled.push_back(rows->size());
        if (inName && rows->nameColumn)
            rows->named.push_back(rows->size());
        rows->rowids.push_back(api->xRowid(fts));
        rows->frequency.insert(rows->frequency.end(), frequency.begin(), frequency.begin() + rows->phrases);
        sqlite3_result_null(context);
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
        || api->xCreateFunction(api, "tl_collect", nullptr, collectFunction, nullptr) != SQLITE_OK)
        return fail(db.lastError());
    return {};
}

namespace {

    // A phrase's rows in a shard, each with what weighPlaces gives of its places.
    struct PhraseRows {
        std::vector<std::int64_t> rowids;
        std::vector<double> frequency;
        std::vector<std::uint8_t> atStart;
        std::vector<std::uint8_t> inName;
    };

    // One term's rows as the AND goes through them: a word's cursor, or a phrase's rows.
    struct Source {
        WordCursor* word = nullptr;
        const PhraseRows* phrase = nullptr;
        size_t at = 0; // in phrase
        bool started = false;

        // To the first row from rowid on; false when there is none.
        bool seek(std::int64_t rowid)
        {
            if (word)
                return word->seek(rowid);
            const std::vector<std::int64_t>& ids = phrase->rowids;
            if (started && at < ids.size() && ids[at] >= rowid)
                return true;
            started = true;
            // Galloping: a rare word's rows are far apart in a common one's.
            size_t lo = at, step = 1, hi = lo;
            while (hi < ids.size() && ids[hi] < rowid) {
                lo = hi;
                hi += step;
                step *= 2;
            }
            hi = std::min(hi, ids.size());
            at = size_t(std::lower_bound(ids.begin() + std::ptrdiff_t(lo), ids.begin() + std::ptrdiff_t(hi), rowid)
                - ids.begin());
            return at < ids.size();
        }
        std::int64_t rowid() const { return word ? word->rowid() : phrase->rowids[at]; }
    };

    // Each row that all of wanted hold and none of excluded, in order, with
    // the sources at it; false when a list failed on the way.
    template <typename Each> bool eachRow(std::vector<Source>& wanted, std::vector<Source>& excluded, Each&& each)
    {
        std::int64_t target = std::numeric_limits<std::int64_t>::min();
        bool more = true;
        while (more) {
            // Each wanted source up to the target, which the one beyond it moves on.
            bool all = true;
            for (Source& w : wanted) {
                if (!w.seek(target)) {
                    more = false;
                    break;
                }
                if (w.rowid() > target) {
                    target = w.rowid();
                    all = false;
                }
            }
            if (!more)
                break;
            if (!all)
                continue;
            bool out = false;
            for (Source& e : excluded)
                out = out || (e.seek(target) && e.rowid() == target);
            if (!out)
                each(target);
            if (target == std::numeric_limits<std::int64_t>::max())
                break;
            ++target;
        }
        auto failed = [](const Source& s) { return s.word && s.word->failed(); };
        return std::none_of(wanted.begin(), wanted.end(), failed)
            && std::none_of(excluded.begin(), excluded.end(), failed);
    }

    // Where two words follow each other in the body of a row: the shorter
    // list's places set as bits (each less its word's place in the phrase),
    // the longer one's tested against them as they are read, never written
    // out. Two common words hold a hundred places a row each; as lists, and
    // a match of them, they cost twice as much. The other columns, from a
    // list's first column mark on, are left to the lists.
    class PairStarts {
    public:
        // False when a place lies beyond what the map holds: nothing counted.
        bool count(WordCursor& first, WordCursor& second, std::int64_t& starts, const unsigned char*& rest0,
            const unsigned char*& rest1)
        {
            const bool firstShorter = first.end() - first.begin() <= second.end() - second.begin();
            WordCursor& set = firstShorter ? first : second;
            WordCursor& tested = firstShorter ? second : first;
            const unsigned char*& setRest = firstShorter ? rest0 : rest1;
            const unsigned char*& testedRest = firstShorter ? rest1 : rest0;
            std::int64_t last = -1; // the highest bit set
            const bool fits = setBits(set.begin(), set.end(), firstShorter ? 0 : 1, setRest, last);
            starts = fits ? test(tested.begin(), tested.end(), firstShorter ? 1 : 0, testedRest, last) : 0;
            if (last >= 0)
                std::fill(m_bits.begin(), m_bits.begin() + std::ptrdiff_t(last / 64 + 1), std::uint64_t(0));
            return fits;
        }

    private:
        bool setBits(
            const unsigned char* a, const unsigned char* end, int shift, const unsigned char*& rest, std::int64_t& last)
        {
            // On locals: a store to the map could alias last and the vector's own.
            std::uint64_t* bits = m_bits.data();
            size_t words = m_bits.size();
            std::int64_t highest = -1;
            std::int64_t offset = 0;
            const unsigned char* body = end;
            bool fits = true;
            while (a < end) {
                const std::uint32_t v = *a < 0x80 ? *a++ : readVarint32(a, end);
                if (v == 1) {
                    body = a - 1;
                    break;
                }
                offset += std::int64_t(v) - 2;
                const std::int64_t bit = offset - shift;
                if (bit < 0)
                    continue;
                if (bit >= kMaxBits) {
                    fits = false;
                    break;
                }
                const auto word = size_t(bit / 64);
                if (word >= words) {
                    m_bits.resize(std::max(word + 1, 2 * words));
                    bits = m_bits.data();
                    words = m_bits.size();
                }
                bits[word] |= std::uint64_t(1) << (bit % 64);
                highest = bit;
            }
            rest = body;
            last = highest;
            return fits;
        }

        std::int64_t test(const unsigned char* a, const unsigned char* end, int shift, const unsigned char*& rest,
            std::int64_t last) const
        {
            rest = end;
            if (last < 0) {
                // Nothing to meet; only where this list's body ends.
                skipBody(a, end, rest);
                return 0;
            }
            const std::uint64_t* bits = m_bits.data();
            const auto top = std::uint64_t(last);
            std::int64_t offset = -shift; // the start each place stands for
            std::int64_t found = 0;
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
            while (a < end) {
                // Eight one-byte distances at a time, when none is a column mark.
                if (end - a >= 8) {
                    std::uint64_t eight = 0;
                    std::memcpy(&eight, a, 8);
                    const std::uint64_t ones = eight ^ kOnes;
                    if (((eight & kHighs) | ((ones - kOnes) & ~ones & kHighs)) == 0) {
                        for (int b = 0; b < 8; ++b) {
                            offset += std::int64_t((eight >> (8 * b)) & 0xFF) - 2;
                            const auto k = std::uint64_t(offset);
                            if (k <= top)
                                found += std::int64_t((bits[k / 64] >> (k % 64)) & 1);
                        }
                        a += 8;
                        continue;
                    }
                }
                const std::uint32_t v = *a < 0x80 ? *a++ : readVarint32(a, end);
                if (v == 1) {
                    rest = a - 1;
                    break;
                }
                offset += std::int64_t(v) - 2;
                const auto k = std::uint64_t(offset);
                if (k <= top)
                    found += std::int64_t((bits[k / 64] >> (k % 64)) & 1);
            }
            return found;
        }

        static void skipBody(const unsigned char* a, const unsigned char* end, const unsigned char*& rest)
        {
            while (a < end) {
                const unsigned char* at = a;
                if (readVarint32(a, end) == 1) {
                    rest = at;
                    return;
                }
            }
        }

        static constexpr std::int64_t kMaxBits = std::int64_t(1) << 24;
        std::vector<std::uint64_t> m_bits; // all clear between rows
    };

    // The rows where the words follow each other; false when a list failed.
    bool phraseRows(const std::vector<WordCursor*>& words, int start, PhraseRows& out)
    {
        std::vector<Source> wanted, none;
        for (WordCursor* w : words)
            wanted.push_back(Source { w });
        thread_local PairStarts pair;
        return eachRow(wanted, none, [&](std::int64_t rowid) {
            double frequency = 0;
            bool atStart = false, inName = false;
            std::int64_t starts = 0;
            const unsigned char* rest[2] = {};
            if (words.size() == 2 && pair.count(*words[0], *words[1], starts, rest[0], rest[1])) {
                // The body weighs 1 a place; the other columns as lists, when both words are in some.
                frequency += columnWeight(0) * double(starts);
                if (rest[0] < words[0]->end() && rest[1] < words[1]->end()) {
                    places[0].readList(rest[0], words[0]->end(), 0);
                    places[1].readList(rest[1], words[1]->end(), 1);
                    weighStarts(2, start, frequency, atStart, inName);
                }
            } else {
                for (size_t p = 0; p < words.size(); ++p)
                    places[p].readList(words[p]->begin(), words[p]->end(), int(p));
                weighStarts(int(words.size()), start, frequency, atStart, inName);
            }
            if (frequency == 0.0)
                return;
            out.rowids.push_back(rowid);
            out.frequency.push_back(frequency);
            out.atStart.push_back(atStart);
            out.inName.push_back(inName);
        });
    }

    // The rows of any of the words, each with its places' weights added up.
    bool anyRows(const std::vector<WordCursor*>& words, PhraseRows& out)
    {
        std::vector<std::pair<std::int64_t, double>> all;
        for (WordCursor* w : words) {
            while (w->next())
                all.emplace_back(w->rowid(), placesWeight(w->begin(), w->end()));
            if (w->failed())
                return false;
        }
        // Each word's rows in order: the merge is a sort of runs, stable for the sums' order.
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rowid, weight] : all) {
            if (!out.rowids.empty() && out.rowids.back() == rowid) {
                out.frequency.back() += weight;
                continue;
            }
            out.rowids.push_back(rowid);
            out.frequency.push_back(weight);
            out.atStart.push_back(false);
            out.inName.push_back(false);
        }
        return true;
    }

} // namespace

double placesWeight(const unsigned char* begin, const unsigned char* end)
{
    double frequency = 0;
    bool atStart = false, inName = false;
    weighList(begin, end, 0, 0, 0, frequency, atStart, inName);
    return frequency;
}

bool collectTerms(
    const std::vector<ListTerm>& terms, bool weigh, bool grouped, CollectedRows& rows, std::vector<std::int64_t>& hits)
{
    size_t wantedTerms = 0;
    while (wantedTerms < terms.size() && !terms[wantedTerms].excluded)
        ++wantedTerms;
    if (wantedTerms == 0 || terms.size() > size_t(kMaxPhrases))
        return false;
    std::vector<PhraseRows> phrases(terms.size());
    std::vector<Source> wanted, excluded;
    std::vector<int> starts;
    int tokens = 0;
    for (size_t p = 0; p < terms.size(); ++p) {
        const ListTerm& t = terms[p];
        if (t.words.empty() || t.words.size() > size_t(kMaxPhrases) || t.excluded != (p >= wantedTerms))
            return false;
        starts.push_back(tokens);
        tokens += int(t.words.size());
        Source source;
        if (t.words.size() == 1) {
            source.word = t.words.front();
        } else {
            if (!(t.anyOf ? anyRows(t.words, phrases[p]) : phraseRows(t.words, starts.back(), phrases[p])))
                return false;
            source.phrase = &phrases[p];
        }
        (t.excluded ? excluded : wanted).push_back(source);
    }
    const bool done = eachRow(wanted, excluded, [&](std::int64_t rowid) {
        if (!weigh) {
            rows.rowids.push_back(rowid);
            return;
        }
        if (rows.phrases < 0) {
            rows.phrases = int(terms.size());
            rows.phraseTokens = tokens;
        }
        bool titled = rows.titleStart;
        bool inName = false;
        for (size_t p = 0; p < wantedTerms; ++p) {
            const Source& source = wanted[p];
            if (source.word) {
                double frequency = 0;
                bool atStart = false;
                weighList(source.word->begin(), source.word->end(), 0, 0, starts[p], frequency, atStart, inName);
                titled = titled && atStart;
                rows.frequency.push_back(frequency);
            } else {
                titled = titled && source.phrase->atStart[source.at];
                inName = inName || source.phrase->inName[source.at];
                rows.frequency.push_back(source.phrase->frequency[source.at]);
            }
        }
        if (!grouped)
            rows.frequency.insert(rows.frequency.end(), terms.size() - wantedTerms, 0.0);
        if (titled)
            rows.titled.push_back(rows.size());
        if (inName && rows.nameColumn)
            rows.named.push_back(rows.size());
        rows.rowids.push_back(rowid);
    });
    if (!done)
        return false;
    if (!weigh)
        return true;
    // Each term's rows in the shard, as tl_stats counts them: the rest of each word's list gone through.
    for (size_t p = 0; p < (grouped ? wantedTerms : terms.size()); ++p) {
        const Source& source = p < wantedTerms ? wanted[p] : excluded[p - wantedTerms];
        if (!source.word) {
            hits.push_back(std::int64_t(source.phrase->rowids.size()));
            continue;
        }
        while (source.word->next()) { }
        if (source.word->failed())
            return false;
        hits.push_back(source.word->rows());
    }
    return true;
}

Result<QStringList> indexWords(const sql::Db& db, const QString& text)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return fail(db.lastError());
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    void* context = nullptr;
    fts5_tokenizer tokenizer {};
    if (!api || api->xFindTokenizer(api, "unicode61", &context, &tokenizer) != SQLITE_OK)
        return fail(QStringLiteral("this SQLite has no unicode61 tokenizer"));
    // As the shards are made.
    const char* arguments[] = { "remove_diacritics", "2" };
    Fts5Tokenizer* made = nullptr;
    if (tokenizer.xCreate(context, arguments, 2, &made) != SQLITE_OK)
        return fail(QStringLiteral("the tokenizer cannot be made"));
    QStringList words;
    const QByteArray utf8 = text.toUtf8();
    const int rc = tokenizer.xTokenize(made, &words, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
        [](void* out, int, const char* token, int size, int, int) {
            static_cast<QStringList*>(out)->append(QString::fromUtf8(token, size));
            return SQLITE_OK;
        });
    tokenizer.xDelete(made);
    if (rc != SQLITE_OK)
        return fail(QStringLiteral("the query cannot be split into words"));
    return words;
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

std::vector<double> rankArgument(const std::vector<ShardStats>& shards)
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
    return argument;
}

int rowLength(QByteArrayView sizes)
{
    const auto* a = reinterpret_cast<const unsigned char*>(sizes.constData());
    const unsigned char* end = a + sizes.size();
    int length = 0;
    while (a < end)
        length += int(readVarint32(a, end));
    return length;
}

double bm25Score(const CollectedRows& rows, size_t row, const std::vector<double>& argument)
{
    const double averageLength = argument[0] > 0 ? argument[0] : 1.0;
    const size_t phrases = size_t(std::max(rows.phrases, 0));
    const double* frequency = rows.frequency.data() + row * phrases;
    const int length = rows.lengths[row];
    double score = 0;
    for (size_t p = 0; p < phrases; ++p) {
        const double f = frequency[p];
        const double idf = p + 1 < argument.size() ? argument[p + 1] : 1e-6;
        score += idf * (f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * double(length) / averageLength));
    }
    return -score;
}

double singleColumnBm25(const ShardStats& shard, std::int64_t hits, int length)
{
    // In FTS5's own order of operations, so that equal rows stay equal.
    const double averageLength = double(shard.tokens) / double(shard.rows);
    double idf = std::log((double(shard.rows - hits) + 0.5) / (double(hits) + 0.5));
    if (idf <= 0.0)
        idf = 1e-6;
    const double f = 1.0;
    double score = 0.0;
    score += idf * ((f * (kK1 + 1.0)) / (f + kK1 * (1 - kB + kB * double(length) / averageLength)));
    return -1.0 * score;
}

} // namespace search
