#include "paradox/Table.h"
#include "search/internal/Sqlite.h"
#include "tests/search/SearchFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace searchtest;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

std::vector<TIRecord> numbered(int from, int count, const char* word)
{
    std::vector<TIRecord> out;
    for (int i = from; i < from + count; ++i) {
        const QByteArray name = "TI" + QByteArray::number(i);
        const QByteArray title = "Document " + QByteArray::number(i) + " about " + word;
        const QByteArray body = QByteArray(word) + " appears in record " + QByteArray::number(i) + ".\r\n";
        out.push_back(doc(name.constData(), title.constData(), body.constData()));
    }
    return out;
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
    EXPECT_EQ(names(find(*index, QStringLiteral("5123"))).value(0), QStringLiteral("TI5123"));
    EXPECT_EQ(find(*index, QStringLiteral("otter")).matches, 200);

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

TEST_F(ShardedTest, ShardsBuiltInParallelAnswerAsOneBuiltInPlace)
{
    auto parallel = openIndex(4);
    ASSERT_TRUE(parallel);
    EXPECT_EQ(update(*parallel).added, kRecords);
    search::IndexOptions single { root.filePath(QStringLiteral("single")), 1 };
    auto inPlace = search::SearchIndex::open(tablePath(), single);
    ASSERT_TRUE(inPlace.ok());
    ASSERT_TRUE((*inPlace)->update().ok());

    for (const char* q :
        { "walrus", "otter", "heron -otter", "12345", "walrus OR otter", "\"about otter\"", "record 10042" }) {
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
