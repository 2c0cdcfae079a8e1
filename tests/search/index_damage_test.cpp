#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace searchtest;

namespace {

// Runs statements on an index file as another program would.
void tamper(const QString& file, const char* sql)
{
    auto db = search::sql::Db::open(file, false);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(db->exec(sql).ok()) << sql << ": " << db->lastError().toStdString();
}

class CorruptIndexTest : public SearchTest, public ::testing::WithParamInterface<std::tuple<const char*, bool>> { };

// Made anew without a question, whichever way it is damaged, whether at rest
// (the command line opens it) or under an index that is open (the form's).
TEST_P(CorruptIndexTest, IsMadeAnew)
{
    const auto [how, whileOpen] = GetParam();
    addDocuments(fixtureDocuments());
    const QString file = search::SearchIndex::indexFile(tablePath(), cacheDir());
    std::unique_ptr<search::SearchIndex> open = openIndex();
    ASSERT_TRUE(open);
    update(*open);
    if (!whileOpen)
        open.reset();
    const QByteArray good = fileBytes(file);
    if (!whileOpen) {
        ASSERT_GT(good.size(), 16 * 1024);
    }
    const QByteArray damage(how);
    QFile f(file);
    if (damage == "garbage") {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(good.size(), '\xA5'));
    } else if (damage == "truncated") {
        ASSERT_TRUE(f.resize(good.size() / 3));
    } else if (damage == "pages") {
        // The header stays; the pages after the schema do not.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(3 * 4096);
        f.write(QByteArray(good.size() - 3 * 4096, '\x5A'));
    } else if (damage == "empty") {
        ASSERT_TRUE(f.resize(0));
    } else if (damage == "foreign") {
        // The index of another table, under this one's name.
        ASSERT_TRUE(f.remove());
        const QString otherDir = root.filePath(QStringLiteral("other"));
        ASSERT_TRUE(QDir().mkpath(otherDir));
        {
            auto other = TIList::open(otherDir);
            ASSERT_TRUE(other.ok());
            ASSERT_TRUE(store(**other, numbered(8000, 3, "walrus")));
        }
        const QString otherTable = otherDir + QStringLiteral("/TILIST.DB");
        auto other = search::SearchIndex::open(otherTable, search::IndexOptions { cacheDir(), 1 });
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE((*other)->update().ok());
        other->reset();
        ASSERT_TRUE(QFile::copy(search::SearchIndex::indexFile(otherTable, cacheDir()), file));
    } else if (damage == "unreadable") {
        if (::geteuid() == 0)
            GTEST_SKIP() << "root reads a file whatever its permissions";
        ASSERT_TRUE(f.setPermissions(QFileDevice::Permissions {}));
    } else if (damage == "older format") {
        // As an earlier build left it: its layout is not this one's.
        tamper(file, "UPDATE meta SET value = value - 1 WHERE key = 'format'");
    } else if (damage == "fts table dropped") {
        tamper(file, "DROP TABLE s1");
    } else if (damage == "shard list dropped") {
        tamper(file, "DROP TABLE shards");
    } else if (damage == "index rows deleted") {
        // Every search would find nothing, and say nothing.
        tamper(file, "INSERT INTO s1(s1) VALUES('delete-all')");
    } else if (damage == "sizes deleted") {
        tamper(file, "DELETE FROM s1_docsize WHERE id >= 5");
    } else {
        FAIL() << how;
    }
    f.close();

    // As the command line goes about it: open, update, search. The form
    // searches its open index at once; rows gone are seen by its next update.
    std::unique_ptr<search::SearchIndex> index = whileOpen ? std::move(open) : openIndex();
    ASSERT_TRUE(index);
    bool rebuilt = false;
    if (!whileOpen || damage == "index rows deleted") {
        auto report = index->update();
        ASSERT_TRUE(report.ok()) << report.error().toStdString();
        rebuilt = report->rebuilt;
    }
    auto query = search::Query::parse(QStringLiteral("printing"));
    ASSERT_TRUE(query.ok());
    auto result = index->search(*query);
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_NE(rebuilt, result->rebuilt) << "made anew once";
    EXPECT_EQ(result->matches, 5);
    ASSERT_FALSE(result->hits.isEmpty());
    EXPECT_EQ(result->hits.first().name, QStringLiteral("TI2684"));
    EXPECT_EQ(index->progress().indexed, 10);
}

// "how_open" or "how_at_rest".
auto damageName = [](const auto& info) {
    std::string name = std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "_open" : "_at_rest");
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
};
// The file's bytes, at rest: an open index has its latest pages in its -wal.
INSTANTIATE_TEST_SUITE_P(File, CorruptIndexTest,
    ::testing::Combine(
        ::testing::Values("garbage", "truncated", "pages", "empty", "foreign", "unreadable", "older format"),
        ::testing::Values(false)),
    damageName);
// What a program with SQLite does to it, at rest and while it is open.
INSTANTIATE_TEST_SUITE_P(Sql, CorruptIndexTest,
    ::testing::Combine(
        ::testing::Values("fts table dropped", "shard list dropped", "index rows deleted", "sizes deleted"),
        ::testing::Bool()),
    damageName);

// When the index cannot be made anew either, the reason is ours, not SQLite's.
TEST_F(SearchTest, AnIndexThatCannotBeRebuiltSaysWhyInOurWords)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    tamper(index->path(), "DROP TABLE s1");
    // Nothing can be put at the name of its journal.
    ASSERT_TRUE(QDir().mkpath(index->path() + QStringLiteral("-journal")));
    auto query = search::Query::parse(QStringLiteral("printing"));
    ASSERT_TRUE(query.ok());
    auto result = index->search(*query);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().startsWith(QStringLiteral("the search index could not be rebuilt: ")))
        << result.error().toStdString();
    EXPECT_TRUE(result.error().endsWith(QStringLiteral(".sqlite-journal is a directory")))
        << result.error().toStdString();
    EXPECT_FALSE(result.error().contains(QStringLiteral("s1"))) << result.error().toStdString();
    EXPECT_TRUE(index->needsRebuild());
}

class PoisonedIndexTest : public SearchTest, public ::testing::WithParamInterface<std::tuple<const char*, bool>> { };

// A row for words that no document holds never gives a hit, whether the
// index's counts give it away (then it is rebuilt) or not (then each hit is
// checked against its record).
TEST_P(PoisonedIndexTest, GivesNoHitForWordsNoDocumentHolds)
{
    const auto [how, whileOpen] = GetParam();
    addDocuments(fixtureDocuments());
    std::unique_ptr<search::SearchIndex> index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    const QString file = index->path();
    if (!whileOpen)
        index.reset();
    const QByteArray poison(how);
    if (poison == "row added") {
        tamper(file, "INSERT INTO s1(rowid, body) VALUES(9999, 'zebracorn landscape')");
    } else if (poison == "row added at a record") {
        tamper(file, "INSERT INTO s1(rowid, body) VALUES(3, 'zebracorn landscape')");
    } else if (poison == "row replaced") {
        // The counts stay: the row of the fourth record (TI2684) taken out and another put in.
        tamper(file,
            "INSERT INTO s1(s1, rowid, name, title, product, version, os, body) VALUES('delete', 3, 'TI2684 2684',"
            " 'Printing', 'LedgerPro', '5.1', 'DOS 6.0', 'An overview of the printing chapters: cheques, labels and"
            " envelopes.');"
            "INSERT INTO s1(rowid, body) VALUES(3, 'zebracorn landscape')");
    } else {
        FAIL() << how;
    }
    if (!whileOpen) {
        index = openIndex();
        ASSERT_TRUE(index);
        update(*index);
    }
    // Searched straight away: no update in between looks at the counts.
    const search::SearchResult none = find(*index, QStringLiteral("zebracorn"));
    EXPECT_TRUE(none.hits.isEmpty()) << names(none).join(u' ').toStdString();
    EXPECT_EQ(none.matches, 0);
    // The words of real documents are still found, and only there.
    EXPECT_EQ(names(find(*index, QStringLiteral("landscape"))),
        (QStringList { QStringLiteral("TI2683"), QStringLiteral("TI3001") }));
    EXPECT_EQ(names(find(*index, QStringLiteral("landscape zebracorn"))), QStringList {});
}

INSTANTIATE_TEST_SUITE_P(Poison, PoisonedIndexTest,
    ::testing::Combine(::testing::Values("row added", "row added at a record", "row replaced"), ::testing::Bool()),
    damageName);

struct LinkCase {
    const char* name;
    const char* suffix; // of the index file's name: "", "-wal", "-shm", "-journal"
    enum { Symbolic, Dangling, Hard } kind;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkedIndexTest : public SearchTest, public ::testing::WithParamInterface<LinkCase> { };

// A link where the index or one of SQLite's files beside it goes is removed
// and a new file made: what it points to is never written, nor created.
TEST_P(LinkedIndexTest, IsReplacedAndItsTargetLeftAlone)
{
    const LinkCase& c = GetParam();
    addDocuments(fixtureDocuments());
    // An index there already: SQLite would take a -wal or -shm beside it for its own.
    auto first = openIndex();
    ASSERT_TRUE(first);
    update(*first);
    first.reset();
    const QString file = search::SearchIndex::indexFile(tablePath(), cacheDir());
    const QString at = file + QLatin1String(c.suffix);
    QFile::remove(at);
    const QString victim = root.filePath(QStringLiteral("victim"));
    const QByteArray precious("precious bytes, not an index\n");
    if (c.kind != LinkCase::Dangling) {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write(precious);
    }
    if (c.kind == LinkCase::Hard)
        ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(at).constData()), 0);
    else
        ASSERT_TRUE(QFile::link(victim, at));

    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    EXPECT_EQ(find(*index, QStringLiteral("printing")).matches, 5);
    index.reset();

    if (c.kind == LinkCase::Dangling) {
        EXPECT_FALSE(QFileInfo::exists(victim)) << "created through the link";
    } else {
        EXPECT_EQ(fileBytes(victim), precious);
    }
    // What is left at the names is the index's own.
    for (const char* suffix : { "", "-wal", "-shm", "-journal" }) {
        struct stat st { };
        if (::lstat(QFile::encodeName(file + QLatin1String(suffix)).constData(), &st) != 0)
            continue;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << suffix;
        EXPECT_EQ(st.st_nlink, 1u) << suffix;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedIndexTest,
    ::testing::Values(LinkCase { "index", "", LinkCase::Symbolic }, LinkCase { "dangling", "", LinkCase::Dangling },
        LinkCase { "hard", "", LinkCase::Hard }, LinkCase { "wal", "-wal", LinkCase::Symbolic },
        LinkCase { "wal_hard", "-wal", LinkCase::Hard }, LinkCase { "shm", "-shm", LinkCase::Symbolic },
        LinkCase { "shm_hard", "-shm", LinkCase::Hard }, LinkCase { "journal", "-journal", LinkCase::Symbolic },
        LinkCase { "journal_dangling", "-journal", LinkCase::Dangling }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
