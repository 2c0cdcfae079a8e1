#include "paradox/Table.h"
#include "search/internal/IndexImpl.h"
#include "search/internal/Ranking.h"
#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace searchtest;

namespace {

void writeBytes(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Where a field of a record is in TILIST.DB, for changing it as another program would.
qint64 fieldOffsetInFile(const QString& dbPath, qint64 record, int field)
{
    auto table = paradox::Table::open(dbPath, paradox::Table::Mode::ReadOnly);
    EXPECT_TRUE(table.ok());
    if (!table)
        return -1;
    const paradox::TableInfo& info = table->info();
    const paradox::RecordRef ref = table->refs()[size_t(record)];
    constexpr int kBlockHeader = 6;
    return info.headerSize + qint64(ref.block - 1) * info.blockSize + kBlockHeader + qint64(ref.slot) * info.recordSize
        + table->fieldOffset(field);
}

TEST_F(SearchTest, TheIndexLivesInTheCacheDirectoryNamedFromTheTablesPath)
{
    addDocuments(fixtureDocuments());
    const QStringList before = QDir(tableDir()).entryList(QDir::Files);
    const QByteArray table = fileBytes(tablePath());
    const QDateTime modified = QFileInfo(tablePath()).lastModified();
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    find(*index, QStringLiteral("printing"));
    index.reset();

    // Nothing written beside the table, and the table untouched.
    EXPECT_EQ(QDir(tableDir()).entryList(QDir::Files), before);
    EXPECT_EQ(fileBytes(tablePath()), table);
    EXPECT_EQ(QFileInfo(tablePath()).lastModified(), modified);

    const QString file = search::SearchIndex::indexFile(tablePath(), cacheDir());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(cacheDir()).absolutePath());
    // The same table by another spelling of its path or through a link: the same index.
    EXPECT_EQ(search::SearchIndex::indexFile(tableDir() + QStringLiteral("/../table/./TILIST.DB"), cacheDir()), file);
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(tableDir(), link));
    EXPECT_EQ(search::SearchIndex::indexFile(link + QStringLiteral("/TILIST.DB"), cacheDir()), file);
    // Another table: another file.
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("other"))));
    EXPECT_NE(search::SearchIndex::indexFile(root.filePath(QStringLiteral("other/TILIST.DB")), cacheDir()), file);
}

TEST_F(SearchTest, DefaultDirectoryFollowsXdgCacheHome)
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir()));
    EXPECT_EQ(search::SearchIndex::defaultDirectory(), cacheDir() + QStringLiteral("/tilist"));
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

TEST_F(SearchTest, NewRecordsAtTheEndAreAddedAndTheRestKept)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    search::UpdateReport first = update(*index);
    EXPECT_TRUE(first.rebuilt) << "a new index file";
    EXPECT_EQ(first.added, 10);

    search::UpdateReport again = update(*index);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.changedFrom, -1);
    EXPECT_FALSE(again.rebuilt);

    addDocuments({ doc("TI5000", "Zebra Printers", "Zebra label printers need the ZPL driver.\r\n") });
    // Another process's index object finds the same file.
    auto other = openIndex();
    ASSERT_TRUE(other);
    search::UpdateReport appended = update(*other);
    EXPECT_EQ(appended.added, 1);
    EXPECT_EQ(appended.changedFrom, -1);
    EXPECT_EQ(appended.records, 11);
    EXPECT_EQ(names(find(*other, QStringLiteral("zebra"))), QStringList { QStringLiteral("TI5000") });
    EXPECT_EQ(names(find(*other, QStringLiteral("cafe"))), QStringList { QStringLiteral("TI3000") });

    // The first object notices what the second wrote and adds nothing twice.
    search::UpdateReport seen = update(*index);
    EXPECT_EQ(seen.added, 0);
    EXPECT_EQ(seen.changedFrom, -1);
    EXPECT_EQ(find(*index, QStringLiteral("zebra")).matches, 1);
}

TEST_F(SearchTest, AnEmptiedTableEmptiesTheIndex)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    {
        auto table = TIList::open(tableDir());
        ASSERT_TRUE(table.ok());
        ASSERT_TRUE((*table)->empty().ok());
    }
    const search::UpdateReport r = update(*index);
    EXPECT_EQ(r.changedFrom, 0);
    EXPECT_EQ(r.records, 0);
    EXPECT_EQ(find(*index, QStringLiteral("printing")).matches, 0);
    EXPECT_EQ(index->progress().indexed, 0);

    addDocuments({ doc("TI7000", "Printing Again", "Back after the table was emptied.\r\n") });
    update(*index);
    EXPECT_EQ(names(find(*index, QStringLiteral("printing"))), QStringList { QStringLiteral("TI7000") });
}

TEST_F(SearchTest, ATableReplacedByAnotherWithTheSameCountIsIndexedAnew)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);

    // Another table of as many records, copied over this one.
    const QString otherDir = root.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(otherDir));
    {
        auto other = TIList::open(otherDir);
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(store(**other, numbered(8000, 10, "walrus")));
    }
    for (const char* name : { "TILIST.DB", "TILIST.MB" }) {
        ASSERT_TRUE(QFile::remove(tableDir() + u'/' + QLatin1String(name)));
        ASSERT_TRUE(QFile::copy(otherDir + u'/' + QLatin1String(name), tableDir() + u'/' + QLatin1String(name)));
    }
    const search::UpdateReport r = update(*index);
    EXPECT_EQ(r.records, 10);
    EXPECT_EQ(r.changedFrom, 0);
    EXPECT_EQ(r.added, 10);
    EXPECT_EQ(r.fingerprinted, 10);
    EXPECT_EQ(find(*index, QStringLiteral("walrus")).matches, 10);
    EXPECT_EQ(find(*index, QStringLiteral("printing")).matches, 0);
    const search::SearchResult hit = find(*index, QStringLiteral("8003"));
    ASSERT_FALSE(hit.hits.isEmpty());
    EXPECT_EQ(hit.hits.first().name, QStringLiteral("TI8003"));
    EXPECT_EQ(hit.hits.first().recordNumber, 4);
}

TEST_F(SearchTest, ARecordChangedInPlaceIsIndexedAgainFromThere)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);

    // Another program rewrites the title of the fifth record, same length.
    const qint64 at = fieldOffsetInFile(tablePath(), 4, int(TIField::TITitle));
    ASSERT_GT(at, 0);
    writeBytes(tablePath(), at, QByteArray("Walrus Settings    "));
    const search::UpdateReport r = update(*index);
    EXPECT_EQ(r.changedFrom, 4);
    EXPECT_EQ(r.records, 10);
    EXPECT_EQ(names(find(*index, QStringLiteral("title:walrus"))), QStringList { QStringLiteral("TI3000") });
    EXPECT_EQ(find(*index, QStringLiteral("title:cafe")).matches, 0);
    // The records after it are still found.
    EXPECT_EQ(names(find(*index, QStringLiteral("bookkeepers"))), QStringList { QStringLiteral("TI4000") });
}

TEST_F(SearchTest, AnUnchangedTableIsNotReadAndOnlyAddedRecordsAre)
{
    addDocuments(numbered(5000, 200, "otter"));
    auto index = openIndex(1);
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).fingerprinted, 200);
    EXPECT_EQ(update(*index).fingerprinted, 0);
    // As the next `tilist search` finds it: a new process, the same index.
    index = openIndex(1);
    ASSERT_TRUE(index);
    search::UpdateReport r = update(*index);
    EXPECT_EQ(r.fingerprinted, 0);
    EXPECT_EQ(r.records, 200);
    EXPECT_EQ(r.added, 0);
    // A count reads no record, and knows the table's all the same.
    auto otter = search::Query::parse(QStringLiteral("otter"));
    ASSERT_TRUE(otter.ok());
    auto counted = index->count(*otter);
    ASSERT_TRUE(counted.ok()) << counted.error().toStdString();
    EXPECT_EQ(counted->matches, 200);
    EXPECT_EQ(counted->records, 200);
    EXPECT_EQ(names(find(*index, QStringLiteral("5123"))).value(0), QStringLiteral("TI5123"));
    EXPECT_EQ(find(*index, QStringLiteral("otter")).matches, 200);
    // The records' places went to that search's table: read again from the index.
    EXPECT_EQ(update(*index).fingerprinted, 0);
    EXPECT_EQ(names(find(*index, QStringLiteral("5124"))).value(0), QStringLiteral("TI5124"));

    addDocuments(numbered(9000, 3, "walrus"));
    r = update(*index);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.changedFrom, -1);
    // The new records, and the indexed ones in the block they joined only.
    EXPECT_GE(r.fingerprinted, 3);
    EXPECT_LT(r.fingerprinted, 100);
    EXPECT_EQ(find(*index, QStringLiteral("walrus")).matches, 3);
    EXPECT_EQ(find(*index, QStringLiteral("otter")).matches, 200);
    EXPECT_EQ(update(*index).fingerprinted, 0);
}

// The records of a table the update found unchanged are read from the
// places the index keeps, by the search: as the table is then.
TEST_F(SearchTest, ARecordRewrittenAfterTheUpdateGivesNoHitForWhatItHeld)
{
    addDocuments(fixtureDocuments());
    update(*openIndex());
    // As `tilist search` goes about it, while another program writes the table.
    auto index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).fingerprinted, 0);
    const qint64 at = fieldOffsetInFile(tablePath(), 4, int(TIField::TITitle));
    ASSERT_GT(at, 0);
    writeBytes(tablePath(), at, QByteArray("Walrus Settings    "));
    const search::SearchResult cafe = find(*index, QStringLiteral("title:cafe"));
    EXPECT_EQ(cafe.matches, 0);
    EXPECT_TRUE(cafe.hits.isEmpty());
    EXPECT_EQ(names(find(*index, QStringLiteral("bookkeepers"))), QStringList { QStringLiteral("TI4000") });
    EXPECT_EQ(update(*index).changedFrom, 4);
    EXPECT_EQ(names(find(*index, QStringLiteral("title:walrus"))), QStringList { QStringLiteral("TI3000") });
}

TEST_F(SearchTest, PlacesTheIndexHoldsWronglyAreReadFromTheTableAndStoredAgain)
{
    addDocuments(fixtureDocuments());
    update(*openIndex());
    {
        auto db = search::sql::Db::open(search::SearchIndex::indexFile(tablePath(), cacheDir()), false);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db->exec("UPDATE refs SET data = zeroblob(length(data))").ok());
    }
    auto index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).fingerprinted, 0);
    EXPECT_EQ(names(find(*index, QStringLiteral("title:cafe"))), QStringList { QStringLiteral("TI3000") });
    EXPECT_EQ(names(find(*index, QStringLiteral("bookkeepers"))), QStringList { QStringLiteral("TI4000") });
    // The next one checks every record, and stores their places anew.
    index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).fingerprinted, 10);
    EXPECT_EQ(names(find(*index, QStringLiteral("title:cafe"))), QStringList { QStringLiteral("TI3000") });
    index = openIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).fingerprinted, 0);
    EXPECT_EQ(names(find(*index, QStringLiteral("bookkeepers"))), QStringList { QStringLiteral("TI4000") });
}

// A record rewritten in place, the size kept, within the same second or with
// the modification time set back to the nanosecond: the inode change time,
// which no program can set back, still tells.
class RewriteTest : public SearchTest, public ::testing::WithParamInterface<bool> { };

TEST_P(RewriteTest, IsFoundWhateverTheModificationTimeSays)
{
    const bool restoreTime = GetParam();
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(tablePath()).constData(), &before), 0);
    const qint64 at = fieldOffsetInFile(tablePath(), 4, int(TIField::TITitle));
    ASSERT_GT(at, 0);
    writeBytes(tablePath(), at, QByteArray("Walrus Settings    "));
    if (restoreTime) {
        const timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tablePath()).constData(), times, 0), 0);
    }
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(tablePath()).constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    const search::UpdateReport r = update(*index);
    EXPECT_EQ(r.changedFrom, 4);
    EXPECT_EQ(names(find(*index, QStringLiteral("title:walrus"))), QStringList { QStringLiteral("TI3000") });
    EXPECT_EQ(update(*index).fingerprinted, 0);
}

INSTANTIATE_TEST_SUITE_P(Time, RewriteTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? std::string("TimeSetBack") : std::string("SameSecond"); });

TEST_F(SearchTest, AMemoRewrittenElsewhereIsSeenByItsPointer)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    // Only the modification number in the memo pointer changes: no memo is read to see it.
    const int leader = tiFields()[size_t(TIField::TIText)].size;
    const qint64 at = fieldOffsetInFile(tablePath(), 6, int(TIField::TIText)) + leader + 8;
    QByteArray number = fileBytes(tablePath()).mid(at, 2);
    ASSERT_EQ(number.size(), 2);
    number[0] = char(number[0] + 1);
    writeBytes(tablePath(), at, number);
    EXPECT_EQ(update(*index).changedFrom, 6);
}

TEST_F(SearchTest, RecordsGoneAtTheEndLeaveTheIndex)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    const QString otherDir = root.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(otherDir));
    {
        auto other = TIList::open(otherDir);
        ASSERT_TRUE(other.ok());
        std::vector<TIRecord> firstFive = fixtureDocuments();
        firstFive.resize(5);
        ASSERT_TRUE(store(**other, firstFive));
    }
    // The same first records (their memo pointers too), the last five gone.
    for (const char* name : { "TILIST.DB", "TILIST.MB" }) {
        ASSERT_TRUE(QFile::remove(tableDir() + u'/' + QLatin1String(name)));
        ASSERT_TRUE(QFile::copy(otherDir + u'/' + QLatin1String(name), tableDir() + u'/' + QLatin1String(name)));
    }
    const search::UpdateReport r = update(*index);
    EXPECT_EQ(r.records, 5);
    EXPECT_EQ(r.changedFrom, 5);
    EXPECT_EQ(find(*index, QStringLiteral("bookkeepers")).matches, 0);
    EXPECT_EQ(names(find(*index, QStringLiteral("cafe"))), QStringList { QStringLiteral("TI3000") });
    EXPECT_EQ(index->progress().indexed, 5);
}

// The directory of the indexes is the user's alone; one that is not a
// directory of the user's own is refused, and nothing is written through it.
TEST_F(SearchTest, TheCacheDirectoryIsPrivateAndNeverALink)
{
    addDocuments(fixtureDocuments());
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    struct Case {
        const char* name;
        std::function<void(const QString&)> make; // puts something at the directory's name
        const char* refusal; // "" when the index is kept there
    };
    const std::vector<Case> cases {
        { "missing", [](const QString&) {}, "" },
        { "open to all",
            [](const QString& dir) {
                ASSERT_TRUE(QDir().mkpath(dir));
                ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
            },
            "" },
        { "a link", [&](const QString& dir) { ASSERT_TRUE(QFile::link(elsewhere, dir)); }, "is a symbolic link" },
        { "a dangling link",
            [&](const QString& dir) { ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), dir)); },
            "is a symbolic link" },
        { "a file",
            [](const QString& dir) {
                QFile f(dir);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            },
            "is not a directory" },
    };
    for (const Case& c : cases) {
        const QString dir = root.filePath(QStringLiteral("cache-%1").arg(QLatin1String(c.name)).replace(u' ', u'-'));
        c.make(dir);
        auto index = search::SearchIndex::open(tablePath(), search::IndexOptions { dir, 1 });
        if (*c.refusal) {
            ASSERT_FALSE(index.ok()) << c.name;
            EXPECT_TRUE(index.error().contains(QLatin1String(c.refusal)))
                << c.name << ": " << index.error().toStdString();
            continue;
        }
        ASSERT_TRUE(index.ok()) << c.name << ": " << index.error().toStdString();
        ASSERT_TRUE((*index)->update().ok()) << c.name;
        struct stat st { };
        ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("nowhere"))));
}

TEST_F(SearchTest, AnIndexDeletedWhileOpenIsMadeAnew)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    ASSERT_EQ(find(*index, QStringLiteral("cafe")).matches, 1);
    ASSERT_TRUE(QFile::remove(index->path()));
    // A search does not leave an empty database in its place.
    (void)index->search(*search::Query::parse(QStringLiteral("cafe")));
    EXPECT_FALSE(QFileInfo::exists(index->path()));
    const search::UpdateReport r = update(*index);
    EXPECT_TRUE(r.rebuilt);
    EXPECT_EQ(r.added, 10);
    EXPECT_TRUE(QFileInfo::exists(index->path()));
    EXPECT_EQ(find(*index, QStringLiteral("cafe")).matches, 1);
}

TEST_F(SearchTest, ScoresAreFts5sBm25WithTheColumnWeights)
{
    addDocuments(fixtureDocuments());
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    auto db = search::sql::Db::open(index->path(), false);
    ASSERT_TRUE(db.ok());
    auto shard = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards"));
    ASSERT_TRUE(shard.ok());
    ASSERT_TRUE(shard->step());
    const QString table = QStringLiteral("s%1").arg(shard->int64(0));
    for (const char* q : { "printing", "network printing", "2683", "cafe OR memory", "printing -landscape",
             "\"network printing\"", "print*", "title:printing", "printing network printing" }) {
        auto query = search::Query::parse(QString::fromLatin1(q));
        ASSERT_TRUE(query.ok());
        const search::SearchResult r = find(*index, QString::fromLatin1(q));
        ASSERT_FALSE(r.hits.isEmpty()) << q;
        for (const search::Hit& h : r.hits) {
            auto bm25 = search::sql::Stmt::prepare(*db,
                QStringLiteral(
                    "SELECT bm25(%1, 1, 10, 5, 2, 2, 2, 1.5, 1.5, 1.5) FROM %1 WHERE %1 MATCH ?1 AND rowid = ?2")
                    .arg(table));
            ASSERT_TRUE(bm25.ok()) << bm25.error().toStdString();
            bm25->bind(1, query->matchExpression());
            bm25->bind(2, std::int64_t(h.recordNumber - 1));
            ASSERT_TRUE(bm25->step()) << q;
            EXPECT_NEAR(h.score, bm25->real(0), 1e-9) << q << " " << h.name.toStdString();
        }
    }
}

// The named record is looked for among the rows that hold the number in
// their name: rows before it that hold it in other columns take no place.
TEST_F(SearchTest, TheNamedRecordComesFirstAfterManyHoldingItsNumberElsewhere)
{
    std::vector<TIRecord> docs;
    for (int i = 0; i < 30; ++i) {
        const QByteArray name = "TI" + QByteArray::number(7000 + i);
        docs.push_back(doc(name.constData(), "5150 5150 5150 5150", "5150 5150 5150.", "Widget Studio", "5150"));
    }
    // Long, and the number only in its name: by score it would come last.
    QByteArray body;
    for (int i = 0; i < 200; ++i)
        body += "Choose the printer before printing. ";
    docs.push_back(doc("TI5150", "Printer setup", body.constData()));
    addDocuments(docs);
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);
    for (const char* q : { "5150", "TI5150", "ti5150", "name:TI5150" }) {
        const search::SearchResult r = find(*index, QString::fromLatin1(q));
        ASSERT_FALSE(r.hits.isEmpty()) << q;
        EXPECT_EQ(r.hits.first().name, QStringLiteral("TI5150")) << q;
    }
    EXPECT_EQ(find(*index, QStringLiteral("5150"), 100).hits.size(), 31);
}

TEST_F(SearchTest, AMissingTableOrAnotherKindOfTableIsReported)
{
    EXPECT_FALSE(search::SearchIndex::open(tablePath(), search::IndexOptions { cacheDir(), 0 }).ok());

    // A Paradox table, but not the TI list.
    const std::vector<paradox::FieldDef> fields { { QStringLiteral("Code"), std::uint8_t(paradox::FieldType::Alpha),
        10 } };
    ASSERT_TRUE(paradox::Table::create(tablePath(), fields, 9, 1252).ok());
    auto index = search::SearchIndex::open(tablePath(), search::IndexOptions { cacheDir(), 0 });
    ASSERT_TRUE(index.ok());
    auto r = (*index)->update();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().contains(QStringLiteral("not a TI list"))) << r.error().toStdString();
}

// Enough records for shards built on several threads.
class ShardedTest : public SearchTest {
protected:
    static constexpr int kRecords = 5000;
    void SetUp() override
    {
        SearchTest::SetUp();
        std::vector<TIRecord> records;
        for (int i = 0; i < kRecords; ++i) {
            const char* word = i % 10 == 0 ? "walrus" : (i % 3 == 0 ? "otter" : "heron");
            records.push_back(numbered(10000 + i, 1, word).front());
        }
        addDocuments(records);
    }
};

// Hits beyond the first batches checked come on in order of score, then of
// position, each record once.
TEST_F(ShardedTest, EveryHitComesInOrderOfScoreWhateverTheBatch)
{
    auto index = openIndex(4);
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).added, kRecords);
    for (const char* q : { "heron", "walrus OR otter" }) {
        const search::SearchResult r = find(*index, QString::fromLatin1(q), kRecords);
        ASSERT_GT(r.hits.size(), 1000) << q;
        EXPECT_EQ(r.hits.size(), r.matches) << q;
        for (qsizetype i = 1; i < r.hits.size(); ++i) {
            const search::Hit& a = r.hits[i - 1];
            const search::Hit& b = r.hits[i];
            EXPECT_TRUE(a.score < b.score || (a.score == b.score && a.recordNumber < b.recordNumber))
                << q << " at " << i << ": " << a.name.toStdString() << " then " << b.name.toStdString();
        }
    }
}

TEST_F(ShardedTest, ShardsBuiltInParallelAnswerAsOneBuiltInPlace)
{
    auto parallel = openIndex(4);
    ASSERT_TRUE(parallel);
    EXPECT_EQ(update(*parallel).added, kRecords);
    search::IndexOptions single { root.filePath(QStringLiteral("single")), 1 };
    auto inPlace = search::SearchIndex::open(tablePath(), single);
    ASSERT_TRUE(inPlace.ok());
    ASSERT_TRUE((*inPlace)->update().ok());

    for (const char* q : { "walrus", "otter", "heron -otter", "12345", "walrus OR otter", "\"about otter\"",
             "record 10042", "wal*", "\"about ott\"*", "heron -ott*", "1234*" }) {
        const search::SearchResult a = find(*parallel, QString::fromLatin1(q), kRecords);
        const search::SearchResult b = find(**inPlace, QString::fromLatin1(q), kRecords);
        EXPECT_EQ(a.matches, b.matches) << q;
        // Every record scores the same whichever shard holds it.
        std::map<QString, double> scores;
        for (const search::Hit& h : b.hits)
            scores[h.name] = h.score;
        ASSERT_EQ(a.hits.size(), b.hits.size()) << q;
        for (const search::Hit& h : a.hits) {
            ASSERT_TRUE(scores.count(h.name)) << q << " " << h.name.toStdString();
            EXPECT_NEAR(h.score, scores[h.name], 1e-9) << q << " " << h.name.toStdString();
        }
    }
    EXPECT_EQ(find(*parallel, QStringLiteral("walrus")).matches, kRecords / 10);
    EXPECT_EQ(find(*parallel, QStringLiteral("12345")).hits.first().name, QStringLiteral("TI12345"));

    // Records added later go into the last shard, which was copied in from memory.
    addDocuments(numbered(90000, 3, "walrus"));
    EXPECT_EQ(update(*parallel).added, 3);
    EXPECT_EQ(find(*parallel, QStringLiteral("walrus")).matches, kRecords / 10 + 3);
    EXPECT_EQ(find(*parallel, QStringLiteral("90001")).hits.first().name, QStringLiteral("TI90001"));

    // A change in the middle: built again from the shard that holds it on.
    const qint64 at = fieldOffsetInFile(tablePath(), 4000, int(TIField::TITitle));
    writeBytes(tablePath(), at, QByteArray("Narwhal "));
    const search::UpdateReport r = update(*parallel);
    EXPECT_EQ(r.changedFrom, 4000);
    EXPECT_GT(r.added, 0);
    EXPECT_LE(r.added, kRecords + 3 - 2048);
    EXPECT_EQ(names(find(*parallel, QStringLiteral("narwhal"))), QStringList { QStringLiteral("TI14000") });
    EXPECT_EQ(find(*parallel, QStringLiteral("walrus")).matches, kRecords / 10 + 3);
}

// A shard is built with merging put off and a larger pending hash; what is
// copied into the index has FTS5's own settings, as a shard made in place has,
// so that records added to it later are merged as usual.
TEST_F(ShardedTest, ShardsBuiltInParallelKeepFts5sOwnSettings)
{
    auto index = openIndex(4);
    ASSERT_TRUE(index);
    EXPECT_EQ(update(*index).added, kRecords);
    auto settings = [](search::sql::Db& db, const QString& table) {
        QStringList rows;
        auto config
            = search::sql::Stmt::prepare(db, QStringLiteral("SELECT k, v FROM %1_config ORDER BY k").arg(table));
        EXPECT_TRUE(config.ok());
        while (config && config->step())
            rows << config->text(0) + u'=' + config->text(1);
        return rows;
    };
    auto fresh = search::sql::Db::open(QStringLiteral(":memory:"));
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh->exec(search::createShardSql("main", 1)));
    const QStringList own = settings(*fresh, QStringLiteral("s1"));
    ASSERT_FALSE(own.isEmpty());

    auto db = search::sql::Db::open(index->path(), false);
    ASSERT_TRUE(db.ok());
    auto shards = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards ORDER BY id"));
    ASSERT_TRUE(shards.ok());
    int count = 0;
    while (shards->step()) {
        EXPECT_EQ(settings(*db, QStringLiteral("s%1").arg(shards->int64(0))), own);
        ++count;
    }
    EXPECT_GT(count, 1);
}

// A built shard keeps each row's length as FTS5's sizes table counts it;
// the search reads them from there, and from the sizes table where they are
// not kept (a shard grown in place) or not as expected, scoring alike.
TEST_F(SearchTest, RowLengthsKeptForBuiltShardsScoreAsTheSizesTable)
{
    std::vector<TIRecord> records = numbered(10000, 5000, "heron");
    for (size_t i = 0; i < records.size(); ++i)
        records[i].TIText += QStringLiteral(" wader").repeated(int(i % 17));
    addDocuments(records);
    auto index = openIndex(4);
    ASSERT_TRUE(index);
    ASSERT_EQ(update(*index).added, 5000);

    auto db = search::sql::Db::open(index->path(), false);
    ASSERT_TRUE(db.ok());
    auto shardIds = [&] {
        std::vector<std::int64_t> ids;
        auto list = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT id FROM shards ORDER BY id"));
        while (list && list->step())
            ids.push_back(list->int64(0));
        return ids;
    };
    auto kept = [&](std::int64_t shard) {
        auto stored = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT data FROM lengths WHERE shard = ?1"));
        EXPECT_TRUE(stored.ok());
        stored->bind(1, shard);
        return stored->step() ? std::optional<QByteArray>(stored->blob(0)) : std::nullopt;
    };
    const std::vector<std::int64_t> built = shardIds();
    ASSERT_GT(built.size(), 1u);
    for (const std::int64_t id : built) {
        const auto lengths = kept(id);
        ASSERT_TRUE(lengths) << "shard " << id;
        auto sizes = search::sql::Stmt::prepare(*db, QStringLiteral("SELECT sz FROM s%1_docsize ORDER BY id").arg(id));
        ASSERT_TRUE(sizes.ok());
        qsizetype at = 0;
        while (sizes->step()) {
            ASSERT_LE(at + search::kLengthBytes, lengths->size());
            std::uint32_t length = 0;
            std::memcpy(&length, lengths->constData() + at, sizeof length);
            EXPECT_EQ(int(qFromLittleEndian(length)), search::rowLength(sizes->blobView(0))) << "shard " << id;
            at += search::kLengthBytes;
        }
        EXPECT_EQ(at, lengths->size());
    }

    // Grown in place: its kept lengths go with the rows they no longer cover.
    addDocuments(numbered(20000, 10, "heron"));
    ASSERT_EQ(update(*index).added, 10);
    ASSERT_EQ(shardIds(), built);
    EXPECT_FALSE(kept(built.back()));
    EXPECT_TRUE(kept(built.front()));

    auto scores = [&] {
        std::vector<std::pair<qint64, double>> out;
        for (const search::Hit& h : find(*index, QStringLiteral("heron"), 6000).hits)
            out.emplace_back(h.recordNumber, h.score);
        return out;
    };
    const auto withKept = scores();
    ASSERT_EQ(withKept.size(), 5010u);
    // The lengths are what tells these apart: the longer a record, the lower it ranks.
    EXPECT_NE(withKept.front().second, withKept.back().second);
    ASSERT_TRUE(db->exec(QStringLiteral("UPDATE lengths SET data = x'00' WHERE shard = %1").arg(built.front())));
    EXPECT_EQ(scores(), withKept);
    ASSERT_TRUE(db->exec("DELETE FROM lengths"));
    EXPECT_EQ(scores(), withKept);
}

// The form keeps its index open while `tilist search` adds to the same file:
// the form's next search counts the shards as the file has them, not as its
// own last update left them.
TEST_F(ShardedTest, ASearchSeesWhatAnotherProcessAddedSinceItsOwnUpdate)
{
    auto form = openIndex(4);
    ASSERT_TRUE(form);
    EXPECT_EQ(update(*form).added, kRecords);
    auto cli = openIndex(4);
    ASSERT_TRUE(cli);
    addDocuments(numbered(90000, 3, "walrus"));
    EXPECT_EQ(update(*cli).added, 3);

    auto query = search::Query::parse(QStringLiteral("walrus"));
    ASSERT_TRUE(query.ok());
    auto counted = form->count(*query);
    ASSERT_TRUE(counted.ok()) << counted.error().toStdString();
    EXPECT_EQ(counted->matches, kRecords / 10 + 3);
    EXPECT_EQ(counted->indexed, kRecords + 3);
    EXPECT_EQ(update(*form).added, 0);
    EXPECT_EQ(find(*form, QStringLiteral("90001")).hits.value(0).name, QStringLiteral("TI90001"));
}

TEST_F(ShardedTest, SearchesAnswerFromWhatIsIndexedWhileAnUpdateRuns)
{
    auto index = openIndex(2);
    ASSERT_TRUE(index);
    std::atomic<bool> done { false };
    std::vector<search::IndexProgress> seen;
    std::thread worker([&] {
        auto r = index->update({}, [&](const search::IndexProgress& p) { seen.push_back(p); });
        EXPECT_TRUE(r.ok());
        done = true;
    });
    auto query = search::Query::parse(QStringLiteral("walrus"));
    ASSERT_TRUE(query.ok());
    std::int64_t last = 0;
    int searches = 0;
    while (!done || searches == 0) {
        auto r = index->search(*query, 5);
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        // Never more than what is indexed; never fewer than before.
        EXPECT_LE(r->matches, (r->indexed + 9) / 10);
        EXPECT_GE(r->indexed, last);
        last = r->indexed;
        for (const search::Hit& h : r->hits)
            EXPECT_TRUE(h.title.endsWith(QStringLiteral("walrus"))) << h.title.toStdString();
        ++searches;
    }
    worker.join();
    EXPECT_EQ(index->progress().indexed, kRecords);
    EXPECT_FALSE(index->progress().updating);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().processed, kRecords);
    EXPECT_EQ(seen.back().records, kRecords);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].processed, seen[i - 1].processed);
}

TEST_F(ShardedTest, AStoppedUpdateKeepsWhatItDidAndTheNextOneGoesOn)
{
    auto index = openIndex(2);
    ASSERT_TRUE(index);
    std::stop_source stop;
    stop.request_stop();
    auto stopped = index->update(stop.get_token());
    ASSERT_TRUE(stopped.ok()) << stopped.error().toStdString();
    EXPECT_TRUE(stopped->stopped);
    EXPECT_LT(stopped->added, kRecords);

    const search::UpdateReport rest = update(*index);
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.changedFrom, -1);
    EXPECT_EQ(index->progress().indexed, kRecords);
    EXPECT_EQ(find(*index, QStringLiteral("walrus")).matches, kRecords / 10);
}

} // namespace
