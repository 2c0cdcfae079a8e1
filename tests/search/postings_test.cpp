/*
 * Checks Postings, which reads a word's rows and places straight from a shard's leaf pages, with
 * FTS5 as the reference. The first tests build a shard in memory, list its words through
 * fts5vocab, and want the same lists from Postings::read and decodePlaces, or no list where a page
 * is damaged or a deletion is not yet merged. Postings::open refuses a shard of several segments,
 * so the order is insert, optimize, open. The last tests run whole queries through a SearchIndex
 * twice, switching the global search::readPostings, and want identical results.
 */
#include "search/internal/IndexImpl.h"
#include "search/internal/Postings.h"
#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using search::Doclist;
using search::Postings;
namespace sql = search::sql;

namespace {

using Places = std::vector<std::pair<int, int>>;
using Lists = std::map<QString, std::map<std::int64_t, Places>>;

constexpr int kColumnCount = 9;

// One row's text for each column of a shard.
using Row = std::vector<QString>;

// A shard of its own in a database in memory, made as the index makes one:
// rows added in one transaction, then merged into one segment.
sql::Db makeShard(const std::vector<Row>& rows, bool optimize = true, int transactions = 1)
{
    auto db = sql::Db::open(QStringLiteral(":memory:"));
    EXPECT_TRUE(db.ok());
    EXPECT_TRUE(db->exec(search::createShardSql("main", 1)).ok());
    auto insert = sql::Stmt::prepare(*db, search::insertSql(1));
    EXPECT_TRUE(insert.ok());
    // Rounded up, so 10 rows in 3 transactions go in as 4, 4 and 2. Each commit writes a segment
    // of its own, which is how a test gets several.
    const size_t each = (rows.size() + size_t(transactions) - 1) / size_t(transactions);
    for (size_t k = 0; k < rows.size(); ++k) {
        if (k % each == 0) {
            EXPECT_TRUE(db->exec("BEGIN").ok());
        }
        insert->bind(1, std::int64_t(k) * 3 + 7); // gaps between rowids
        for (int c = 0; c < kColumnCount; ++c)
            insert->bind(c + 2, c < int(rows[k].size()) ? rows[k][size_t(c)] : QString());
        EXPECT_TRUE(insert->run().ok());
        insert->reset();
        if (k % each == each - 1 || k + 1 == rows.size()) {
            EXPECT_TRUE(db->exec("COMMIT").ok());
        }
    }
    if (optimize) {
        EXPECT_TRUE(db->exec("INSERT INTO s1(s1) VALUES('optimize')").ok());
    }
    // The Db is moved out of the result that holds it; the database is in memory and lasts only as
    // long as this connection.
    return std::move(*db);
}

// Every word's places as FTS5 lists them itself.
Lists fts5Lists(sql::Db& db)
{
    // The instance kind gives one row for each occurrence of a word. A test may list the same
    // connection twice, hence IF NOT EXISTS, and the table shows the shard as it is at that
    // moment.
    EXPECT_TRUE(db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.places USING fts5vocab(main, s1, instance)").ok());
    // fts5vocab names the column while decoded places number it; the position in this list turns
    // one into the other.
    const QStringList columns = QString::fromLatin1(search::kColumns).split(QStringLiteral(", "));
    auto stmt = sql::Stmt::prepare(db, QStringLiteral("SELECT term, doc, col, offset FROM temp.places"));
    EXPECT_TRUE(stmt.ok());
    Lists out;
    while (stmt->step())
        out[stmt->text(0)][stmt->int64(1)].emplace_back(int(columns.indexOf(stmt->text(2))), int(stmt->int64(3)));
    EXPECT_TRUE(stmt->status().ok());
    for (auto& [word, rows] : out) {
        for (auto& [rowid, places] : rows)
            std::sort(places.begin(), places.end());
    }
    return out;
}

std::map<std::int64_t, Places> decoded(const Doclist& list)
{
    std::map<std::int64_t, Places> out;
    for (size_t k = 0; k < list.size(); ++k) {
        // begin and end bound the encoded places of row k. A row that fails to decode is left out,
        // so the map then also differs from the one wanted.
        auto places = search::decodePlaces(list.begin(k), list.end(k));
        EXPECT_TRUE(places.has_value()) << "row " << list.rowids[k];
        if (places)
            out[list.rowids[k]] = *places;
    }
    return out;
}

void expectEveryWordAsFts5(sql::Db& db)
{
    const Lists want = fts5Lists(db);
    ASSERT_FALSE(want.empty());
    auto postings = Postings::open(db, 1);
    ASSERT_TRUE(postings.has_value());
    for (const auto& [word, rows] : want) {
        auto list = postings->read(word);
        ASSERT_TRUE(list.has_value()) << word.toStdString();
        EXPECT_EQ(decoded(*list), rows) << word.toStdString();
    }
    // An absent word must give an empty list, while a result without a value means that the list
    // could not be read.
    for (const char* absent : { "", "0", "aaaa", "zzzzzz", "\xc3\xa9t\xc3\xa9" }) {
        auto list = postings->read(QString::fromUtf8(absent));
        ASSERT_TRUE(list.has_value()) << absent;
        EXPECT_EQ(list->size(), 0u) << absent;
    }
}

// Words of a small vocabulary, a few of them rare, in every column.
std::vector<Row> smallRows(int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Repeats make ab three and b two of the thirteen entries. The last entry is within reach of
    // only one draw in fifty, so zz turns up about once in 650 words.
    const char* const words[] = { "ab", "abc", "abd", "b", "ba", "bab", "c", "ca", "d", "ab", "b", "ab", "zz" };
    auto text = [&](int n) {
        QString t;
        for (int i = 0; i < n; ++i)
            t += QLatin1String(words[random() % (random() % 50 == 0 ? std::size(words) : std::size(words) - 1)]) + u' ';
        return t;
    };
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        for (int c = 0; c < kColumnCount; ++c)
            r.push_back(text(c == 0 ? int(random() % 80) : int(random() % 4)));
        // The number replaces the text drawn for column 1 and differs in each row, so there are
        // also words whose list is a single row.
        r[1] = QStringLiteral("%1").arg(50000 + i);
        rows.push_back(r);
    }
    return rows;
}

// Lists over many pages: a word in every row with long lists, one whose list
// in one row is longer than a page, and words between them.
std::vector<Row> longListRows()
{
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i) {
        QString body;
        for (int k = 0; k < 40; ++k)
            body += (k % 3 == 0 ? QStringLiteral("every w%1 ").arg(k % 7) : QStringLiteral("every "));
        Row r(static_cast<size_t>(kColumnCount));
        r[0] = body;
        r[2] = QStringLiteral("every title");
        // Six rows, 0 to 2500, get 6000 places in column 0 and as many in column 8. At a byte or
        // more for each place, the list of one row fills whole pages on which no rowid begins.
        if (i % 500 == 0) {
            QString huge;
            for (int k = 0; k < 6000; ++k)
                huge += QStringLiteral("huge ");
            r[0] += huge;
            r[8] = huge;
        }
        rows.push_back(r);
    }
    return rows;
}

TEST(PostingsTest, EveryWordOfASmallShardAsFts5ListsIt)
{
    sql::Db db = makeShard(smallRows(300, 7));
    expectEveryWordAsFts5(db);
}

TEST(PostingsTest, ListsOverManyPagesAsFts5ListsThem)
{
    sql::Db db = makeShard(longListRows());
    auto pages = sql::Stmt::prepare(db, QStringLiteral("SELECT count(*) FROM s1_data"));
    ASSERT_TRUE(pages.ok() && pages->step());
    ASSERT_GT(pages->int64(0), 50) << "the lists are meant to span many pages";
    // The first two bytes of a leaf give the offset of the first rowid that begins on it, and are
    // zero when none does.
    auto noRowid = sql::Stmt::prepare(
        db, QStringLiteral("SELECT count(*) FROM s1_data WHERE id > 10 AND substr(block, 1, 2) = x'0000'"));
    ASSERT_TRUE(noRowid.ok() && noRowid->step());
    ASSERT_GT(noRowid->int64(0), 0) << "a page within one row's places is meant to be there";
    expectEveryWordAsFts5(db);
}

TEST(PostingsTest, SeveralSegmentsAreNotRead)
{
    // Three commits of 100 rows each without a merge leave several segments; open refuses them,
    // and accepts the same shard after optimize.
    sql::Db db = makeShard(smallRows(300, 8), false, 3);
    EXPECT_FALSE(Postings::open(db, 1).has_value());
    EXPECT_TRUE(db.exec("INSERT INTO s1(s1) VALUES('optimize')").ok());
    EXPECT_TRUE(Postings::open(db, 1).has_value());
}

TEST(PostingsTest, ADeletedRowIsReadOnlyOnceMergedOut)
{
    sql::Db db = makeShard(smallRows(50, 9));
    // A contentless table is told the row's words to delete them.
    ASSERT_TRUE(db.exec("INSERT INTO s1(s1, rowid, body, name) VALUES('delete', 7, 'ab', '50000')").ok());
    // Rowid 7 is row 0, whose name is 50000. Until a merge, its deletion is an entry in a newer
    // segment. Open may refuse the shard, but if it does not, the two words named in the delete
    // must read as unknown.
    if (auto postings = Postings::open(db, 1)) {
        const Lists want = fts5Lists(db);
        for (const char* word : { "ab", "50000" }) {
            auto list = postings->read(QString::fromLatin1(word));
            EXPECT_FALSE(list.has_value()) << word;
        }
    }
    ASSERT_TRUE(db.exec("INSERT INTO s1(s1) VALUES('optimize')").ok());
    expectEveryWordAsFts5(db);
}

// Damaged leaves (a byte changed, a page cut short, a page gone): each word
// reads as before or as unknown, never as something else and never past a page.
TEST(PostingsTest, DamagedPagesGiveTheRightListsOrNone)
{
    for (const bool longLists : { false, true }) {
        sql::Db db = makeShard(longLists ? longListRows() : smallRows(300, 11));
        const Lists want = fts5Lists(db);
        std::vector<std::int64_t> leaves;
        auto ids = sql::Stmt::prepare(db, QStringLiteral("SELECT id FROM s1_data WHERE id > 10"));
        ASSERT_TRUE(ids.ok());
        while (ids->step())
            leaves.push_back(ids->int64(0));
        std::mt19937 random(longLists ? 3 : 4);
        int unknown = 0, right = 0;
        for (int round = 0; round < 60; ++round) {
            const std::int64_t leaf = leaves[random() % leaves.size()];
            auto get = sql::Stmt::prepare(db, QStringLiteral("SELECT block FROM s1_data WHERE id = ?1"));
            ASSERT_TRUE(get.ok());
            get->bind(1, leaf);
            ASSERT_TRUE(get->step());
            const QByteArray before = get->blob(0);
            get = sql::Stmt();
            QByteArray damaged = before;
            const int how = round % 3;
            if (how == 0)
                damaged[random() % damaged.size()] = char(random());
            else if (how == 1)
                damaged.truncate(qsizetype(random() % std::uint32_t(damaged.size())));
            auto put = sql::Stmt::prepare(db,
                how == 2 ? QStringLiteral("DELETE FROM s1_data WHERE id = ?1")
                         : QStringLiteral("UPDATE s1_data SET block = ?2 WHERE id = ?1"));
            ASSERT_TRUE(put.ok());
            put->bind(1, leaf);
            if (how != 2)
                put->bindBlob(2, damaged.constData(), int(damaged.size()));
            ASSERT_TRUE(put->run().ok());

            // Opened anew in each round, after the damage. This must succeed, since only rows
            // above 10 are touched and the structure record in row 10 still tells of one segment.
            auto postings = Postings::open(db, 1);
            ASSERT_TRUE(postings.has_value());
            for (const auto& [word, rows] : want) {
                auto list = postings->read(word);
                if (!list) {
                    ++unknown;
                    continue;
                }
                // A byte changed in a rowid or a place cannot be told from
                // another: it is read within the page's bounds, no more.
                for (size_t k = 0; k < list->size(); ++k)
                    ASSERT_LE(list->begin(k), list->end(k));
                if (how == 0)
                    continue;
                // A cut or missing page can be noticed, so here a list that does come back must be
                // the right one.
                EXPECT_EQ(decoded(*list), rows) << word.toStdString() << " damage " << how;
                ++right;
            }

            auto restore
                = sql::Stmt::prepare(db, QStringLiteral("INSERT OR REPLACE INTO s1_data(id, block) VALUES(?1, ?2)"));
            ASSERT_TRUE(restore.ok());
            restore->bind(1, leaf);
            restore->bindBlob(2, before.constData(), int(before.size()));
            ASSERT_TRUE(restore->run().ok());
        }
        // Both outcomes have to occur, or the rounds would show little: unknown proves that damage
        // is noticed, right that words on other pages stay readable.
        EXPECT_GT(unknown, 0);
        EXPECT_GT(right, 0);
    }
}

} // namespace

namespace {

using namespace searchtest;

class DirectSearchTest : public SearchTest {
protected:
    // Each query finds, counts, orders and scores as FTS5's own lists give it.
    void expectAsFts5Path(const search::SearchIndex& index, int records)
    {
        for (const char* q : { "ab", "zz", "c", "b ab", "ab c", "c ab", "zz ab", "ab zz c", "ab ab", "nothing",
                 "ab nothing", "50003", "TI50003", "ab -zz", "ab -c", "zz -ab", "c d -zz -ba", "ab -nothing",
                 "\"ab c\"", "\"ab b\" c", "\"ab ab\"", "\"ab ab ab\"", "\"c d ab\"", "\"zz ab\"", "\"ab zz\"",
                 "\"ab nothing\"", "\"b ab\" \"c d\"", "c -\"ab b\"", "ab -\"c d\"", "\"ab c\" -zz", "ab-c", "ab*",
                 "b*", "a*", "z*", "5000*", "ti5001*", "zq*", "title:ab*", "ab* c", "c ab*", "ab* -zz", "\"ab c\"*",
                 "title:ab", "ab OR zz", "title:\"ab c\"" }) {
            auto query = search::Query::parse(QString::fromLatin1(q));
            ASSERT_TRUE(query.ok()) << q;
            search::SearchResult want, got;
            std::int64_t wantCount = -1, gotCount = -2;
            // The first pass takes FTS5's way and gives the reference, the second may read the
            // postings. The switch is global, so it holds for the search and the count alike.
            for (const bool direct : { false, true }) {
                search::readPostings = direct;
                auto found = index.search(*query, records);
                auto counted = index.count(*query);
                ASSERT_TRUE(found.ok() && counted.ok()) << q;
                (direct ? got : want) = *found;
                (direct ? gotCount : wantCount) = counted->matches;
            }
            search::readPostings = true;
            EXPECT_EQ(gotCount, wantCount) << q;
            EXPECT_EQ(got.matches, want.matches) << q;
            ASSERT_EQ(got.hits.size(), want.hits.size()) << q;
            // Hits are compared by position, so equal scores must be ordered alike on both ways.
            // Scores must be equal exactly, with no tolerance, so a change in the order of summing
            // can break this.
            for (qsizetype k = 0; k < got.hits.size(); ++k) {
                EXPECT_EQ(got.hits[k].recordNumber, want.hits[k].recordNumber) << q << " hit " << k;
                EXPECT_EQ(got.hits[k].score, want.hits[k].score) << q << " hit " << k;
            }
        }
    }

    // Whether the index's shards can be read from their leaves.
    bool readable(const search::SearchIndex& index)
    {
        auto db = sql::Db::open(index.path(), false);
        EXPECT_TRUE(db.ok());
        auto shards = sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards"));
        EXPECT_TRUE(shards.ok());
        bool all = true;
        while (shards->step())
            all = all && Postings::open(*db, shards->int64(0)).has_value();
        return all;
    }
};

TEST_F(DirectSearchTest, FindsCountsAndScoresAsFts5InOneSegment)
{
    addDocuments(fewWordDocuments(500, 21, true));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    // Without this the comparison could pass with both passes using FTS5.
    ASSERT_TRUE(readable(*index));
    expectAsFts5Path(*index, 500);
}

TEST_F(DirectSearchTest, FindsCountsAndScoresAsFts5InSegmentsAddedOneAfterAnother)
{
    addDocuments(fewWordDocuments(200, 22, true));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    update(*index);
    addDocuments(fewWordDocuments(100, 23, true));
    update(*index);
    // The second update leaves another segment, so the leaves cannot be read directly and the
    // search has to fall back to FTS5 with the same results.
    ASSERT_FALSE(readable(*index));
    expectAsFts5Path(*index, 300);
}

} // namespace
