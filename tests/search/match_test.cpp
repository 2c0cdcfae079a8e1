/*
 * Compares the search index with FTS5 itself on the same database file. The tests fill an index of
 * one shard through the fixture, update it, and open a second connection to its path for the
 * reference. Two tests run a list of queries and want the same rows, counts and bm25 scores; two
 * others hold shardWords against the fts5vocab list, and against leaf pages damaged on purpose.
 * The update has to come first, since the reference is whatever the file then holds.
 */
#include "search/internal/ShardWords.h"
#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <map>
#include <random>
#include <set>

using namespace searchtest;

namespace {

// What FTS5 itself finds for a query on the one shard, with its bm25.
std::map<std::int64_t, double> fts5Answer(const search::sql::Db& db, const QString& table, const QString& expression)
{
    std::map<std::int64_t, double> out;
    auto stmt = search::sql::Stmt::prepare(db,
        QStringLiteral("SELECT rowid, bm25(%1, 1, 10, 5, 2, 2, 2, 1.5, 1.5, 1.5) FROM %1 WHERE %1 MATCH ?1")
            .arg(table));
    EXPECT_TRUE(stmt.ok());
    if (!stmt)
        return out;
    stmt->bind(1, expression);
    while (stmt->step())
        out[stmt->int64(0)] = stmt->real(1);
    // The loop ends on an error as well as after the last row, so the status is what tells a
    // complete answer from a broken one.
    EXPECT_TRUE(stmt->status().ok()) << expression.toStdString();
    return out;
}

class PhraseAndPrefixTest : public SearchTest {
protected:
    // Every query finds, counts and scores what FTS5 does on its own.
    void expectAsFts5(const search::SearchIndex& index, int records)
    {
        auto db = search::sql::Db::open(index.path(), false);
        ASSERT_TRUE(db.ok());
        auto shard = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards"));
        ASSERT_TRUE(shard.ok());
        ASSERT_TRUE(shard->step());
        const QString table = QStringLiteral("s%1").arg(shard->int64(0));
        ASSERT_FALSE(shard->step()) << "one shard: its statistics are the whole table's";
        for (const char* q : { "\"ab b\"", "\"b ab\"", "\"ab ab\"", "\"ab ab ab\"", "\"c d ab\"", "\"zz ab\"",
                 "\"ab zz\"", "\"d zz c\"", "title:\"ab b\"", "\"ab b\" -c", "\"ab b\" c", "\"ab b\" OR zz", "ab*",
                 "b*", "a*", "\"ab b\"*", "\"b a\"*", "title:ab*", "ab* -abc", "-ab* c", "ab* OR zz", "c ab*",
                 "ab* ba*", "zq*", "zq* OR c", "c -zq*", "abc*", "\"c zz\"*", "5001*", "ti5002*", "50*", "name:5003*",
                 "\"zz c\" 5000*", "title:\"ab b\"*", "\"ab ab\"* -c" }) {
            auto query = search::Query::parse(QString::fromLatin1(q));
            ASSERT_TRUE(query.ok()) << q;
            // FTS5 runs the expression of the parsed query, so both sides start from the same
            // parse: this tests matching and scoring, and a parsing mistake would not show.
            const std::map<std::int64_t, double> want = fts5Answer(*db, table, query->matchExpression());
            const search::SearchResult found = find(index, QString::fromLatin1(q), records);
            auto counted = index.count(*query);
            ASSERT_TRUE(counted.ok()) << q;
            EXPECT_EQ(found.matches, std::int64_t(want.size())) << q;
            EXPECT_EQ(counted->matches, std::int64_t(want.size())) << q;
            // The number of hits can only agree if records is no less than the number of matches;
            // the callers pass the number of documents they added.
            ASSERT_EQ(found.hits.size(), qsizetype(want.size())) << q;
            for (const search::Hit& h : found.hits) {
                // Record numbers count from 1 and rowids from 0: record 1 is rowid 0.
                const auto at = want.find(h.recordNumber - 1);
                ASSERT_NE(at, want.end()) << q << " " << h.name.toStdString();
                EXPECT_NEAR(h.score, at->second, 1e-9) << q << " " << h.name.toStdString();
            }
        }
    }
};

TEST_F(PhraseAndPrefixTest, FindCountAndScoreAsFts5InOneSegment)
{
    addDocuments(fewWordDocuments(400, 11));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    expectAsFts5(*index, 400);
}

TEST_F(PhraseAndPrefixTest, FindCountAndScoreAsFts5InSegmentsAddedOneAfterAnother)
{
    // Each update adds a segment of its own to the shard, with words the others lack.
    addDocuments(fewWordDocuments(150, 12));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    std::vector<TIRecord> more = fewWordDocuments(150, 13);
    // Each 5 is replaced, so 50051 would become 60061, and no new name can match 50* or 5001*.
    for (TIRecord& r : more)
        r.TIName.replace(u'5', u'6');
    // Both new words begin with ab, so ab* has to gather a different set of words in each segment;
    // abyy between ab and b keeps the phrase from matching here.
    more.back().TIText += QStringLiteral(" abzz ab abyy b");
    addDocuments(more);
    update(*index);
    expectAsFts5(*index, 300);
}

TEST_F(PhraseAndPrefixTest, TheWordsOfAPrefixAreThoseFts5Lists)
{
    addDocuments(fewWordDocuments(600, 14));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    auto db = search::sql::Db::open(index->path(), false);
    ASSERT_TRUE(db.ok());
    auto shard = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards"));
    ASSERT_TRUE(shard.ok() && shard->step());
    const std::int64_t id = shard->int64(0);
    ASSERT_TRUE(db->exec(QStringLiteral("CREATE VIRTUAL TABLE temp.listed USING fts5vocab(main, s%1, row)").arg(id)));
    auto all = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT term FROM temp.listed"));
    ASSERT_TRUE(all.ok());
    QStringList words;
    while (all->step())
        words << all->text(0);
    ASSERT_GT(words.size(), 1000);
    // These two are tried whatever the words are; where no word begins with a prefix, the wanted
    // answer is an empty list, not a missing one.
    std::set<QString> prefixes { QStringLiteral("zzz"), QStringLiteral("0") };
    for (const QString& w : words) {
        for (qsizetype n = 1; n <= std::min<qsizetype>(5, w.size()); ++n)
            prefixes.insert(w.left(n));
    }
    for (const QString& prefix : prefixes) {
        QStringList want;
        for (const QString& w : words) {
            if (w.startsWith(prefix))
                want << w;
        }
        auto got = search::shardWords(*db, id, prefix, 100000);
        ASSERT_TRUE(got.ok()) << prefix.toStdString();
        ASSERT_TRUE(got->has_value());
        // The comparison is by position too, so shardWords must give the words in the order
        // fts5vocab does.
        EXPECT_EQ(**got, want) << prefix.toStdString();
        // A limit one below the number of words, such as 2 for three words, must give success with
        // no list rather than a shortened list. A single word is left out, as its limit would be
        // 0.
        if (want.size() > 1) {
            auto few = search::shardWords(*db, id, prefix, int(want.size()) - 1);
            ASSERT_TRUE(few.ok());
            EXPECT_FALSE(few->has_value()) << prefix.toStdString();
        }
    }
}

// An index file is the user's and may be damaged: pages that do not read as
// expected fall back to FTS5's own list, or fail, never reading past a page.
TEST_F(PhraseAndPrefixTest, DamagedLeafPagesAreNotReadPastTheirEnd)
{
    addDocuments(fewWordDocuments(300, 15));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    auto db = search::sql::Db::open(index->path(), false);
    ASSERT_TRUE(db.ok());
    auto shard = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards"));
    ASSERT_TRUE(shard.ok() && shard->step());
    const std::int64_t id = shard->int64(0);
    // Dropping the finished statements here and below leaves no read open on the connection while
    // the rounds write and roll back.
    shard = search::sql::Stmt();
    auto leaves
        = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id, block FROM s%1_data WHERE id > 10").arg(id));
    ASSERT_TRUE(leaves.ok());
    std::vector<std::pair<std::int64_t, QByteArray>> pages;
    while (leaves->step())
        pages.emplace_back(leaves->int64(0), leaves->blob(1));
    leaves = search::sql::Stmt();
    ASSERT_FALSE(pages.empty());

    std::mt19937 random(16);
    int damaged = 0;
    for (int round = 0; round < 400; ++round) {
        auto [rowid, page] = pages[size_t(round) % pages.size()];
        switch (round % 5) {
        case 0: // bytes of the footer, where the words' offsets are
            for (int k = 0; k < 3 && page.size() > 4; ++k) {
                // Bytes 2 and 3 hold the footer's offset, high byte first: 0x0F 0xA0 is 4000.
                // Writing starts at byte 4 or later, so the offset itself stays as it was.
                const qsizetype footer = std::uint8_t(page[2]) << 8 | std::uint8_t(page[3]);
                const qsizetype from = std::clamp<qsizetype>(footer, 4, page.size() - 1);
                page[from + qsizetype(random() % std::uint32_t(page.size() - from))] = char(random());
            }
            break;
        case 1: // any bytes
            for (int k = 0; k < 4; ++k)
                page[qsizetype(random() % std::uint32_t(page.size()))] = char(random());
            break;
        case 2: // the footer's place
            if (page.size() >= 4) {
                // The new offset can lie up to 7 bytes past the page's end, where a reader that
                // followed it unchecked would leave the page.
                const auto at = std::uint16_t(random() % std::uint32_t(page.size() + 8));
                page[2] = char(at >> 8);
                page[3] = char(at);
            }
            break;
        case 3: // cut short
            page.truncate(qsizetype(random() % std::uint32_t(page.size())));
            break;
        default: // the one word's length begun on the footer's last byte before it and read on into the footer
            // With the footer at 1000 the page is cut there and byte 999 becomes 0x81, a varint
            // byte whose high bit says that more follow. The new footer is the offset 999 as a
            // varint, 0x87 0x67, so a length read from byte 999 runs on through both and comes to
            // 17383, far beyond the page. An offset below 128 takes one byte.
            if (page.size() >= 8) {
                const qsizetype footer
                    = std::clamp<qsizetype>(std::uint8_t(page[2]) << 8 | std::uint8_t(page[3]), 5, page.size() - 1);
                page.truncate(footer);
                page[footer - 1] = char(0x81);
                const auto offset = std::uint32_t(footer - 1);
                if (offset >= 128)
                    page += char(0x80 | (offset >> 7));
                page += char(offset & 0x7F);
            }
        }
        ASSERT_TRUE(db->exec(QStringLiteral("SAVEPOINT damage")));
        auto write
            = search::sql::Stmt::prepare(*db, QStringLiteral("UPDATE s%1_data SET block = ?2 WHERE id = ?1").arg(id));
        ASSERT_TRUE(write.ok());
        write->bind(1, rowid);
        write->bindBlob(2, page.constData(), int(page.size()));
        write->step();
        ASSERT_TRUE(write->status().ok());
        write = search::sql::Stmt();
        for (const char* prefix : { "a", "ab", "b", "c", "zz" }) {
            auto got = search::shardWords(*db, id, QString::fromLatin1(prefix), 100000);
            if (!got.ok() || !got->has_value())
                continue;
            // Counts the lists that came back in spite of the damage. A refusal or a failure is
            // accepted without a further check, so the count must not end at zero.
            ++damaged;
            for (const QString& w : **got)
                EXPECT_TRUE(w.startsWith(QLatin1String(prefix))) << w.toStdString();
        }
        // ROLLBACK TO undoes the write but keeps the savepoint open; RELEASE then closes it, so
        // the next round begins on undamaged pages.
        ASSERT_TRUE(db->exec(QStringLiteral("ROLLBACK TO damage")));
        ASSERT_TRUE(db->exec(QStringLiteral("RELEASE damage")));
    }
    EXPECT_GT(damaged, 0);
}

} // namespace
