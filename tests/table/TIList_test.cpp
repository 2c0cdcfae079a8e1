/*
 * Tests TIList from creating a table to reading a damaged one. A record goes in by edit,
 * insertRecord, an assign for each field and unlockRecord; store runs these steps on a table that
 * openOk has opened. Many tests do their writing in an inner scope, so that the table is closed
 * and its lock released, and then open it again or alter the files to see what comes back. Others
 * set a read-only viewer beside a writer, or compare the bytes of a refused table before and
 * after. Record positions count from 1, with 0 for no record, while titles count from 0.
 */
#include "paradox/FaultInjection.h"
#include "paradox/Table.h"
#include "table/TIList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Everything follows from n, so a test can build the expected record again instead of keeping it.
// Odd n have an audience, and n not divisible by 3 have prerequisites, which mixes empty and
// filled memos. The body has n + 1 lines, so a larger n gives a longer memo: n = 0 makes one line
// of 26 characters, which fits in the record, while n = 50 makes 51 lines, which do not.
TIRecord sample(int n)
{
    TIRecord r;
    r.TIName = QStringLiteral("TI%1").arg(n);
    r.TITitle = QStringLiteral("Title of document %1").arg(n);
    r.TIProduct = QStringLiteral("Widget Server");
    r.TIVersion = QStringLiteral("4.5");
    r.TIOS = QStringLiteral("All");
    r.TIDate = QDate(1995, 7, 20).addDays(n);
    r.TIPages = QString::number(n % 20 + 1);
    r.TIAudience = n % 2 ? QStringLiteral("Everyone who configures servers.") : QString();
    r.TIPreReqs = n % 3 ? QStringLiteral("A running server and a network connection to it.") : QString();
    r.TIPurpose = QString();
    r.TIText = QStringLiteral("Body line of document %1 \r\n").repeated(n + 1);
    return r;
}

// Returns whether the record was stored. It does not call endedit, so ending the edit session is
// left to the caller.
bool store(TIList& t, const TIRecord& r)
{
    t.edit();
    if (!t.insertRecord())
        return false;
    t.assign(TIField::TIName, r.TIName);
    t.assign(TIField::TITitle, r.TITitle);
    t.assign(TIField::TIProduct, r.TIProduct);
    t.assign(TIField::TIVersion, r.TIVersion);
    t.assign(TIField::TIOS, r.TIOS);
    t.assign(TIField::TIDate, r.TIDate);
    t.assign(TIField::TIPages, r.TIPages);
    t.assign(TIField::TIAudience, r.TIAudience);
    t.assign(TIField::TIPreReqs, r.TIPreReqs);
    t.assign(TIField::TIPurpose, r.TIPurpose);
    t.assign(TIField::TIText, r.TIText);
    return t.unlockRecord();
}

// Opens for writing, which creates the table if the directory has none. A failure is recorded here
// and gives null, so callers check the pointer before they use it.
std::unique_ptr<TIList> openOk(const QString& dir)
{
    auto t = TIList::open(dir);
    EXPECT_TRUE(t.ok()) << t.error().toStdString();
    return t.ok() ? std::move(*t) : nullptr;
}

// A file that cannot be opened gives an empty array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList listOf(const TextColumn& column)
{
    QStringList list;
    for (qsizetype i = 0; i < column.size(); ++i)
        list.append(column.at(i));
    return list;
}

// Gives each test a directory of its own, empty at the start and removed with the fixture.
class TIListTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString dbPath() const { return dir.filePath(QStringLiteral("TILIST.DB")); }
};

TEST_F(TIListTest, CreatesTheTableWithItsStructureWhenMissing)
{
    {
        // The inner scope closes the table before its file is opened again below through the
        // Paradox layer.
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->recordCount(), 0);
        EXPECT_TRUE(t->titles().isEmpty());
        EXPECT_EQ(t->currentPosition(), 0);
    }
    EXPECT_TRUE(QFile::exists(dbPath()));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("TILIST.MB"))));
    auto raw = paradox::Table::open(dbPath(), paradox::Table::Mode::ReadOnly);
    ASSERT_TRUE(raw.ok()) << raw.error().toStdString();
    EXPECT_EQ(raw->info().versionByte, 9);
    EXPECT_EQ(raw->info().codePage, 1252);
    EXPECT_EQ(raw->info().recordSize, 555);
    ASSERT_EQ(raw->info().fields.size(), size_t(TIFieldCount));
    EXPECT_EQ(raw->info().fields[10].name, QStringLiteral("TIText"));
    // A memo field of 250 bytes holds up to 240 bytes of its text in the record, the leader, and
    // 10 bytes that describe where the whole text is. Tests further down count on the 240.
    EXPECT_EQ(raw->info().fields[10].width, 250);
}

TEST_F(TIListTest, StoredRecordsComeBackWholeAfterReopening)
{
    std::vector<TIRecord> records;
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        for (int i = 0; i < 30; ++i) {
            records.push_back(sample(i));
            ASSERT_TRUE(store(*t, records.back())) << t->lastError().toStdString();
        }
        TIRecord accented = sample(30);
        // These characters are all in code page 1252, but the dash, the curly quotes and the euro
        // sign are not in Latin-1. A conversion through Latin-1 would lose them.
        accented.TITitle = QStringLiteral("Überschrift – “quoted” € café");
        accented.TIText = QStringLiteral("Größe: 5 µm, naïve façade\r\n");
        records.push_back(accented);
        ASSERT_TRUE(store(*t, accented)) << t->lastError().toStdString();
    }
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recordCount(), 31);
    for (int i = 0; i < 31; ++i) {
        // Record i of the vector is at position i + 1 in the table, but at index i among the
        // titles.
        ASSERT_TRUE(t->moveToRecord(i + 1));
        EXPECT_EQ(t->current(), records[size_t(i)]) << "record " << i + 1;
        EXPECT_EQ(t->titles()[i], records[size_t(i)].TITitle);
    }
}

TEST_F(TIListTest, RecordOperationsFollowEditModeAndThePendingRecord)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->insertRecord()) << "inserting needs edit mode";
    ASSERT_TRUE(store(*t, sample(1)));
    ASSERT_TRUE(store(*t, sample(2)));
    EXPECT_EQ(t->currentPosition(), 2);

    t->edit();
    ASSERT_TRUE(t->insertRecord());
    EXPECT_TRUE(t->hasPendingRecord());
    // The pending record already has a position, one past the two stored ones, before it is in the
    // table.
    EXPECT_EQ(t->currentPosition(), 3);
    EXPECT_EQ(t->pendingName(), QString());
    t->assign(TIField::TIName, QStringLiteral("TI3"));
    t->assign(TIField::TITitle, QStringLiteral("dropped"));
    EXPECT_EQ(t->pendingName(), QStringLiteral("TI3"));
    // Cancelling drops the pending record with the fields assigned to it, so its name must not be
    // found afterwards.
    t->canceledit();
    EXPECT_FALSE(t->hasPendingRecord());
    EXPECT_EQ(t->pendingName(), QString()) << "no pending record, no name";
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_EQ(t->currentPosition(), 2) << "the record current before the insert comes back";
    EXPECT_FALSE(t->locate(QStringLiteral("tiname"), QStringLiteral("TI3")));

    // The name of the field is matched in either case, but the value must match exactly, as the
    // failed search for ti1 shows.
    EXPECT_TRUE(t->locate(QStringLiteral("TIName"), QStringLiteral("TI1")));
    EXPECT_EQ(t->currentPosition(), 1);
    EXPECT_FALSE(t->locate(QStringLiteral("tiname"), QStringLiteral("ti1"))) << "names compare exactly";
    // Record 2 has this very title, yet the search fails: locate does not search by title.
    EXPECT_FALSE(t->locate(QStringLiteral("tititle"), sample(2).TITitle));

    QString title;
    // Reads from the current record, which the successful locate set to TI1; the failed searches
    // since then have not moved it. The table's name has to match as well.
    ASSERT_TRUE(t->dmGet(QStringLiteral("TIList"), QStringLiteral("TITitle"), title));
    EXPECT_EQ(title, sample(1).TITitle);
    EXPECT_FALSE(t->dmGet(QStringLiteral("Other"), QStringLiteral("TITitle"), title));
    // Positions run from 1 to recordCount, so with two records both 0 and 3 are refused.
    EXPECT_FALSE(t->moveToRecord(0));
    EXPECT_FALSE(t->moveToRecord(3));
    ASSERT_TRUE(t->moveToRecord(2));
    EXPECT_EQ(t->current().TIName, QStringLiteral("TI2"));
    ASSERT_TRUE(t->home());
    EXPECT_EQ(t->currentPosition(), 1);

    EXPECT_TRUE(t->endedit());
    EXPECT_FALSE(t->insertRecord()) << "endedit leaves edit mode";
    EXPECT_FALSE(t->assign(TIField::TITitle, QStringLiteral("x"))) << "stored records are not changed";
}

TEST_F(TIListTest, EndEditStoresAPendingRecord)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    t->edit();
    ASSERT_TRUE(t->insertRecord());
    t->assign(TIField::TIName, QStringLiteral("TI9"));
    // The record is still pending, as unlockRecord was not called. Leaving edit mode stores it,
    // where canceledit would have dropped it.
    ASSERT_TRUE(t->endedit());
    EXPECT_EQ(t->recordCount(), 1);
    EXPECT_TRUE(t->locate(QStringLiteral("tiname"), QStringLiteral("TI9")));
}

TEST_F(TIListTest, AlphaTextLongerThanItsFieldIsCut)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    t->edit();
    ASSERT_TRUE(t->insertRecord());
    // Alpha fields are cut to their width without an error: 100 characters become 80 in the title,
    // and 12345 becomes 123 in the pages. The memo of 5,000 characters is kept whole.
    t->assign(TIField::TITitle, QString(100, u'x'));
    t->assign(TIField::TIPages, QStringLiteral("12345"));
    t->assign(TIField::TIText, QString(5000, u'y'));
    ASSERT_TRUE(t->unlockRecord());
    EXPECT_EQ(t->current().TITitle, QString(80, u'x'));
    EXPECT_EQ(t->current().TIPages, QStringLiteral("123"));
    EXPECT_EQ(t->current().TIText.size(), 5000);
}

TEST_F(TIListTest, EmptyDeletesEveryRecordAndTheTableTakesNewOnes)
{
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(store(*t, sample(i)));
        // The store after this one checks that the emptied table still takes records, and the
        // reopening below checks that none of the old ones return.
        ASSERT_TRUE(t->empty().ok());
        EXPECT_EQ(t->recordCount(), 0);
        EXPECT_TRUE(t->titles().isEmpty());
        EXPECT_EQ(t->currentPosition(), 0);
        EXPECT_FALSE(t->locate(QStringLiteral("tiname"), QStringLiteral("TI1")));
        ASSERT_TRUE(store(*t, sample(7)));
    }
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recordCount(), 1);
    EXPECT_EQ(t->current(), sample(7));
}

TEST_F(TIListTest, ObserversHearOfChanges)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    int calls = 0;
    const int id = t->subscribe([&] { ++calls; });
    ASSERT_TRUE(store(*t, sample(1)));
    // Only an increase is asked for, since one stored record takes several changes and the number
    // of calls is not fixed here.
    EXPECT_GT(calls, 0);
    const int afterStore = calls;
    ASSERT_TRUE(t->empty().ok());
    EXPECT_GT(calls, afterStore);
    t->unsubscribe(id);
    const int afterUnsubscribe = calls;
    ASSERT_TRUE(store(*t, sample(2)));
    EXPECT_EQ(calls, afterUnsubscribe);
}

// Observers that subscribe or unsubscribe while being told: the one added is
// told from the next change on, the ones removed are not told again, and the
// one still running has not been moved or freed under it (the sanitizer build
// sees that).
TEST_F(TIListTest, ObserversMayChangeTheListWhileBeingTold)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    std::vector<QString> told;
    int self = 0, later = 0, added = 0;
    std::vector<int> many;
    // Captures that the call still reads after it has unsubscribed itself.
    const QString selfName = QStringLiteral("self");
    self = t->subscribe([&, selfName] {
        t->unsubscribe(self);
        told.push_back(selfName);
    });
    t->subscribe([&] {
        told.push_back(QStringLiteral("remover"));
        t->unsubscribe(later);
        // added doubles as the mark that the subscribing is done, which works only if subscribe
        // gives ids other than 0. Without it every change would add another 201 observers.
        if (!added) {
            added = t->subscribe([&] { told.push_back(QStringLiteral("added")); });
            // Enough to make a list that moves its entries grow.
            for (int i = 0; i < 200; ++i)
                many.push_back(t->subscribe([] {}));
        }
    });
    later = t->subscribe([&] { told.push_back(QStringLiteral("later")); });

    t->edit();
    ASSERT_TRUE(t->insertRecord());
    // One change, one round: self runs and removes itself, then remover takes later out before its
    // turn comes. The observer added in this round has to wait for the next one.
    EXPECT_EQ(told, (std::vector<QString> { QStringLiteral("self"), QStringLiteral("remover") }));
    told.clear();
    ASSERT_TRUE(t->assign(TIField::TIName, QStringLiteral("TI1")));
    EXPECT_EQ(told, (std::vector<QString> { QStringLiteral("remover"), QStringLiteral("added") }));

    // Unsubscribed during a change made while being told: the entries stay
    // until the outer notification is done with the list.
    told.clear();
    int nested = 0;
    bool inner = false;
    // Subscribed last, so remover and added have been told before it runs.
    nested = t->subscribe([&] {
        told.push_back(QStringLiteral("nested"));
        if (!inner) {
            inner = true;
            // Both are removed before the assign, so the round started by that assign must already
            // pass them over, although the outer round is still going through the list.
            t->unsubscribe(nested);
            t->unsubscribe(added);
            ASSERT_TRUE(t->assign(TIField::TIProduct, QStringLiteral("A product")));
        }
    });
    ASSERT_TRUE(t->assign(TIField::TITitle, QStringLiteral("A title")));
    // The outer round tells remover, added and nested. The assign inside nested starts an inner
    // round that reaches remover alone, which makes the fourth entry; the 200 silent observers add
    // nothing.
    EXPECT_EQ(told,
        (std::vector<QString> {
            QStringLiteral("remover"), QStringLiteral("added"), QStringLiteral("nested"), QStringLiteral("remover") }));
    for (const int id : many)
        t->unsubscribe(id);
    told.clear();
    ASSERT_TRUE(t->unlockRecord());
    // With the silent observers gone as well, remover is the only one left, so one store gives one
    // entry.
    EXPECT_EQ(told, std::vector<QString> { QStringLiteral("remover") });
}

TEST_F(TIListTest, ASecondWriterIsRefused)
{
    // Must stay alive through the second open, because the lock goes with it.
    auto first = openOk(dir.path());
    ASSERT_TRUE(first);
    auto second = TIList::open(dir.path());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), QStringLiteral("TILIST.DB is in use by another program"));
}

TEST_F(TIListTest, AReadOnlyTableIsRefused)
{
    // Creates the table and closes it at once, so that the open below is refused for the file's
    // mode and not for a lock.
    openOk(dir.path()).reset();
    ASSERT_EQ(::chmod(QFile::encodeName(dbPath()).constData(), 0444), 0);
    auto t = TIList::open(dir.path());
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(t.error().contains(QStringLiteral("read-only"))) << t.error().toStdString();
}

TEST_F(TIListTest, ATableOfAnotherStructureIsRefusedAndLeftAlone)
{
    // Differs from the real structure in two ways, the number of fields and the width of the
    // title, and the error has to name both.
    std::vector<paradox::FieldDef> fields {
        { QStringLiteral("TIName"), std::uint8_t(paradox::FieldType::Alpha), 8 },
        { QStringLiteral("TITitle"), std::uint8_t(paradox::FieldType::Alpha), 60 },
    };
    {
        auto created = paradox::Table::create(dbPath(), fields, 9, 1252);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        for (const char* n : { "TI1", "TI2" })
            ASSERT_TRUE(created->append({ QString::fromLatin1(n), QStringLiteral("t") }).ok());
    }
    // Count one record only, as an append cut short leaves it: an open for
    // writing would repair that, which a table we refuse must not see.
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The header keeps the record count at offset 6 in four bytes, low byte first, so 01 00 00
        // 00 is 1 while the file holds two records. The block closes the file, so the bytes are
        // written before the snapshot is taken.
        f.seek(6);
        f.write(QByteArray("\x01\x00\x00\x00", 4));
    }
    const QByteArray before = readAll(dbPath());
    auto t = TIList::open(dir.path());
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(t.error().contains(QStringLiteral("has 2 fields, expected 11"))) << t.error().toStdString();
    EXPECT_TRUE(t.error().contains(QStringLiteral("field 2 is TITitle (alpha 60), expected TITitle (alpha 80)")))
        << t.error().toStdString();
    // An unchanged count of 1 shows that the structure was checked before anything was repaired.
    EXPECT_EQ(readAll(dbPath()), before);
}

TEST_F(TIListTest, OpeningReadsNoMemo)
{
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        // These bodies have 51 lines or more, at least 1,377 characters, so none fits in its
        // record and each needs the memo file.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(store(*t, sample(i + 50)));
    }
    // Spoil every memo block: names and titles must still load, memos fail only when read.
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    QFile f(mb);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Makes sure that there are blocks to spoil behind the first 4,096 bytes, and that the length
    // computed below is above zero.
    ASSERT_GT(f.size(), 4096);
    f.seek(4096);
    f.write(QByteArray(int(f.size() - 4096), '\xEE'));
    f.close();

    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->recordCount(), 20);
    // The records start at n = 50, so index 3 is document 53. TI60 is the eleventh record, and
    // finding it needs names but no memos.
    EXPECT_EQ(t->titles()[3], sample(53).TITitle);
    EXPECT_TRUE(t->locate(QStringLiteral("tiname"), QStringLiteral("TI60")));
}

} // namespace

namespace {

TEST_F(TIListTest, ACopyOfTheTitlesKeepsItsRecordsAndOutlivesTheTable)
{
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(store(*t, sample(i)));
    }
    TextColumn copy;
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        // The copy is taken before the fourth record is stored and must go on showing three
        // titles, while the table's own column grows to four.
        copy = t->titles();
        ASSERT_TRUE(store(*t, sample(9)));
        EXPECT_EQ(t->titles().size(), 4);
        EXPECT_EQ(t->titles()[3], sample(9).TITitle);
        EXPECT_EQ(listOf(copy), (QStringList { sample(0).TITitle, sample(1).TITitle, sample(2).TITitle }));
    }
    // The table is closed: the copy reads nothing, and does not fault.
    EXPECT_EQ(copy.size(), 3);
    // The size is kept in the copy, but the text comes through the table, so once that is closed
    // an entry reads as an empty string.
    EXPECT_EQ(copy.at(1), QString());
}

} // namespace

namespace {

TEST_F(TIListTest, AReadOnlyOpenNeitherLocksNorCreatesNorWrites)
{
    // An open for writing would have created the table here, so the check that no file appeared
    // belongs to this one.
    auto missing = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), QStringLiteral("no TILIST.DB in %1").arg(dir.path()));
    EXPECT_FALSE(QFile::exists(dbPath()));

    auto writer = openOk(dir.path());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(store(*writer, sample(1)));
    ASSERT_TRUE(store(*writer, sample(2)));
    // The viewer reads the files by itself, so the records are synced before it opens.
    ASSERT_TRUE(writer->sync().ok());

    // Beside the writer, which holds the lock.
    auto viewer = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_TRUE(viewer.ok()) << viewer.error().toStdString();
    TIList& t = **viewer;
    EXPECT_TRUE(t.isReadOnly());
    EXPECT_FALSE(writer->isReadOnly());
    EXPECT_EQ(t.recordCount(), 2);
    // A newly opened table stands on its first record, whatever record is current in the writer.
    EXPECT_EQ(t.current(), sample(1));
    EXPECT_EQ(t.versionByte(), 9);
    EXPECT_EQ(t.codePage(), 1252);

    const QByteArray before = readAll(dbPath());
    // Calling edit on a viewer reports nothing by itself; the refusal comes from insertRecord and
    // is kept in lastError.
    t.edit();
    EXPECT_FALSE(t.insertRecord());
    EXPECT_EQ(t.lastError(), QStringLiteral("TILIST.DB is read-only"));
    const Status emptied = t.empty();
    ASSERT_FALSE(emptied.ok());
    EXPECT_EQ(emptied.error(), QStringLiteral("TILIST.DB is read-only"));
    // With nothing to write, a sync of a viewer succeeds and is not refused as the changes are.
    EXPECT_TRUE(t.sync().ok());
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(readAll(dbPath()), before);
}

TEST_F(TIListTest, AReadOnlyOpenRepairsNothing)
{
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        ASSERT_TRUE(store(*t, sample(1)));
        ASSERT_TRUE(store(*t, sample(2)));
    }
    // The header counts one record of the two, as an append cut short leaves it.
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Sets the record count in the header to 1, as the test of another structure does.
        f.seek(6);
        f.write(QByteArray("\x01\x00\x00\x00", 4));
    }
    const QByteArray before = readAll(dbPath());
    auto viewer = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_TRUE(viewer.ok()) << viewer.error().toStdString();
    // The viewer goes by the header's count, so the second record stays out of sight, where an
    // open for writing would bring it back.
    EXPECT_EQ((*viewer)->recordCount(), 1);
    // Closes the viewer first, so that the comparison also covers anything written on closing.
    viewer->reset();
    EXPECT_EQ(readAll(dbPath()), before);
}

TEST_F(TIListTest, AReadOnlyOpenChecksTheStructure)
{
    {
        // The table has one field, and the read-only open must refuse it with the same check that
        // guards an open for writing.
        auto created = paradox::Table::create(
            dbPath(), { { QStringLiteral("TIName"), std::uint8_t(paradox::FieldType::Alpha), 8 } }, 9, 1252);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
    }
    auto t = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(t.error().startsWith(QStringLiteral("TILIST.DB is not a TI list table: has 1 fields, expected 11")))
        << t.error().toStdString();
}

TEST_F(TIListTest, ReadOnlyReasonNamesWhatCannotBeWritten)
{
    EXPECT_EQ(TIList::readOnlyReason(dir.path()), QString()) << "no table: nothing to view";
    openOk(dir.path()).reset();
    EXPECT_EQ(TIList::readOnlyReason(dir.path()), QString());

    const QString mbPath = dir.filePath(QStringLiteral("TILIST.MB"));
    const struct {
        QString path;
        mode_t mode;
        QString reason;
    } cases[] = {
        { dbPath(), 0444, QStringLiteral("TILIST.DB is read-only") },
        { mbPath, 0444, QStringLiteral("TILIST.MB is read-only") },
        { dir.path(), 0555, dir.path() + QStringLiteral(" is not writable") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        struct stat st;
        // The mode is noted before it is changed, so that it can be put back at the end of the
        // round.
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &st), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), c.mode), 0);
        EXPECT_EQ(TIList::readOnlyReason(dir.path()), c.reason);
        // It can still be viewed.
        auto viewer = TIList::open(dir.path(), TIList::Access::ReadOnly);
        EXPECT_TRUE(viewer.ok()) << viewer.error().toStdString();
        // The mask keeps the permission bits and drops the file type that stat also returns.
        // Without this step the next case would meet two obstacles, and a directory left
        // unwritable could not be cleaned up.
        ASSERT_EQ(::chmod(QFile::encodeName(c.path).constData(), st.st_mode & 07777), 0);
    }
    EXPECT_EQ(TIList::readOnlyReason(dir.path()), QString());
}

// A table file that is a link into another table is viewed, never written.
TEST_F(TIListTest, ALinkedTableFileIsViewedOnly)
{
    // The files are moved here and linked back. Renaming and hard links work only within one file
    // system, which two temporary directories made in the same place share.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    openOk(dir.path()).reset();
    const struct {
        const char* file;
        bool symbolic;
        QString reason;
    } cases[] = {
        { "TILIST.DB", true, QStringLiteral("TILIST.DB is a symbolic link; it is not written") },
        { "TILIST.MB", true, QStringLiteral("TILIST.MB is a symbolic link; it is not written") },
        { "TILIST.DB", false, QStringLiteral("TILIST.DB has other hard links; it is not written") },
        { "TILIST.MB", false, QStringLiteral("TILIST.MB has other hard links; it is not written") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        const QByteArray at = QFile::encodeName(dir.filePath(QLatin1String(c.file)));
        const QByteArray other = QFile::encodeName(elsewhere.filePath(QLatin1String(c.file)));
        ASSERT_EQ(::rename(at.constData(), other.constData()), 0);
        // After this the table's own name leads to the moved file. A symbolic link shows as a link
        // itself, while a hard link shows only in the file's link count, which is why the two have
        // different reasons.
        ASSERT_EQ(
            c.symbolic ? ::symlink(other.constData(), at.constData()) : ::link(other.constData(), at.constData()), 0);
        EXPECT_EQ(TIList::readOnlyReason(dir.path()), c.reason);
        auto writer = TIList::open(dir.path());
        ASSERT_FALSE(writer.ok());
        EXPECT_EQ(writer.error(), c.reason);
        // Reading through either kind of link is allowed, since it cannot change the file at the
        // other end.
        EXPECT_TRUE(TIList::open(dir.path(), TIList::Access::ReadOnly).ok());
        // The link must go before the file is moved back: rename does nothing when both names are
        // hard links to the same file, and both would then remain.
        ASSERT_EQ(::unlink(at.constData()), 0);
        ASSERT_EQ(::rename(other.constData(), at.constData()), 0);
    }
    EXPECT_EQ(TIList::readOnlyReason(dir.path()), QString());
}

// Spoils the memo blocks of the table in dir; the records themselves stay whole.
void spoilMemos(const QString& mb)
{
    QFile f(mb);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 4096);
    // The first 4,096 bytes are left alone, so the table can still be opened and only reading a
    // memo runs into the damage.
    f.seek(4096);
    f.write(QByteArray(int(f.size() - 4096), '\xEE'));
}

TEST_F(TIListTest, ARecordWhoseMemoCannotBeReadKeepsItsOtherFields)
{
    TIRecord r = sample(5);
    // The body is over 2,000 characters and so cannot fit in its record, but its first words are
    // in the leader.
    r.TIText = QStringLiteral("Leader text first. ") + QString(2000, u'x');
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        ASSERT_TRUE(store(*t, r));
    }
    spoilMemos(dir.filePath(QStringLiteral("TILIST.MB")));

    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    // Opening reads no memo, so it is this call that meets the damage, and the errors are looked
    // at after it.
    const TIRecord got = t->current();
    EXPECT_FALSE(t->currentError().isEmpty());
    EXPECT_EQ(t->lastError(), t->currentError());
    EXPECT_EQ(got.TIName, r.TIName);
    EXPECT_EQ(got.TITitle, r.TITitle);
    EXPECT_EQ(got.TIProduct, r.TIProduct);
    EXPECT_EQ(got.TIVersion, r.TIVersion);
    EXPECT_EQ(got.TIOS, r.TIOS);
    EXPECT_EQ(got.TIDate, r.TIDate);
    EXPECT_EQ(got.TIPages, r.TIPages);
    // What the record itself carries of the memo: its leader.
    EXPECT_TRUE(got.TIText.startsWith(QStringLiteral("Leader text first."))) << got.TIText.toStdString();
    EXPECT_LT(got.TIText.size(), r.TIText.size());

    // A record read whole says nothing.
    ASSERT_TRUE(store(*t, sample(6)));
    EXPECT_EQ(t->current(), sample(6));
    EXPECT_EQ(t->currentError(), QString());
}

TEST_F(TIListTest, ForEachRecordVisitsInTableOrderWithOrWithoutMemos)
{
    // Bodies longer than a memo block: each lives in blocks of its own.
    const auto longSample = [](int n) {
        TIRecord r = sample(n);
        // Even the shortest body, one line of 26 characters for n = 0, becomes 5,200 characters.
        r.TIText = r.TIText.repeated(200);
        return r;
    };
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(store(*t, longSample(i)));
    }
    auto t = TIList::open(dir.path(), TIList::Access::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    for (const bool withMemos : { true, false }) {
        SCOPED_TRACE(withMemos);
        std::vector<int64_t> positions;
        const Status done
            = (*t)->forEachRecord(withMemos, [&](int64_t position, const TIRecord& r, const QString& error) {
                  EXPECT_EQ(error, QString());
                  // Positions count from 1 and the samples from 0, so position 1 holds sample 0.
                  TIRecord expected = longSample(int(position - 1));
                  if (!withMemos)
                      expected.TIAudience = expected.TIPreReqs = expected.TIPurpose = expected.TIText = QString();
                  EXPECT_EQ(r, expected);
                  positions.push_back(position);
                  // The record for which this is false has already been visited, so the walk ends
                  // after position 3 and the fourth record is not reached. Ending early still
                  // counts as success.
                  return position < 3;
              });
        EXPECT_TRUE(done.ok()) << done.error().toStdString();
        EXPECT_EQ(positions, (std::vector<int64_t> { 1, 2, 3 })) << "false stops the walk";
    }

    // The viewer stays open meanwhile, and has already read these memos once. The next walk must
    // read the blocks again to see the damage.
    spoilMemos(dir.filePath(QStringLiteral("TILIST.MB")));
    int damaged = 0;
    const Status done = (*t)->forEachRecord(true, [&](int64_t, const TIRecord& r, const QString& error) {
        damaged += !error.isEmpty();
        EXPECT_FALSE(r.TIName.isEmpty());
        return true;
    });
    EXPECT_TRUE(done.ok()) << done.error().toStdString();
    // All four bodies need the memo file, so each record brings an error, yet the walk goes on to
    // the end and its status is ok.
    EXPECT_EQ(damaged, 4);
}

TEST_F(TIListTest, AFailedSyncIsReported)
{
    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    ASSERT_TRUE(store(*t, sample(1)));
    {
        // The disk fails the first sync of the files the records went to.
        paradox::testing::Faults faults;
        faults.failSync = 1;
        faults.error = EIO;
        // The faults apply until the end of this block, so the sync after it runs without them.
        const paradox::testing::ScopedFaults failing(faults);
        const Status failed = t->sync();
        ASSERT_FALSE(failed.ok());
        // The first sync to fail is that of the memo file, so memos are synced ahead of the
        // records that refer to them.
        EXPECT_EQ(failed.error(), QStringLiteral("TILIST.MB: cannot sync: Input/output error"));
    }
    // A failed sync does not spoil the table for good: the next one may succeed.
    EXPECT_TRUE(t->sync().ok());
}

// A record whose memo cannot be read shows every other field and the memo's
// first characters, and says why the rest is missing.
TEST_F(TIListTest, ARecordWithADamagedMemoShowsWhatCanBeRead)
{
    TIRecord damaged = sample(200); // a body of 5,400 bytes: a memo block of its own
    {
        auto t = openOk(dir.path());
        ASSERT_TRUE(t);
        ASSERT_TRUE(store(*t, sample(1)));
        ASSERT_TRUE(store(*t, damaged));
    }
    // The body's block is the last one; its first byte says what kind of block it is.
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    QFile f(mb);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The body is longer than 4,096 bytes and shorter than 8,192, so it takes the last two blocks
    // and starts two before the end. In a file of four blocks that is (4 - 2) * 4096 = 8192.
    const qint64 bodyBlock = (f.size() / 4096 - 2) * 4096;
    ASSERT_TRUE(f.seek(bodyBlock) && f.write("\x07", 1) == 1);
    f.close();

    auto t = openOk(dir.path());
    ASSERT_TRUE(t);
    // The damaged record is the second one, and a newly opened table stands on the first.
    ASSERT_TRUE(t->moveToRecord(2));
    const TIRecord& shown = t->current();
    EXPECT_EQ(shown.TIName, damaged.TIName);
    EXPECT_EQ(shown.TITitle, damaged.TITitle);
    EXPECT_EQ(shown.TIDate, damaged.TIDate);
    // This memo has 48 characters and is held in the record, so the damaged block does not touch
    // it.
    EXPECT_EQ(shown.TIPreReqs, damaged.TIPreReqs);
    EXPECT_EQ(shown.TIText, damaged.TIText.left(240)) << "the part the record keeps";
    // The message has to name the file, the place of the block and the field, so that the reason
    // can be shown as it stands.
    EXPECT_TRUE(t->lastError().startsWith(u"TILIST.MB: memo block at ")) << t->lastError().toStdString();
    EXPECT_TRUE(t->lastError().contains(u"TIText")) << t->lastError().toStdString();
}

// What Go to TI and `tilist show` take for a name.
TEST(TINameOf, TheNameInEitherCaseOrTheNumberAlone)
{
    // Spaces are dropped wherever they are, and the two letters in front are put in capitals or
    // added if only a number was typed. What follows keeps its case, as in TI12a, and the two
    // letters alone give no name.
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        { "TI2683", "TI2683" },
        { "ti2683", "TI2683" },
        { "Ti2683", "TI2683" },
        { "2683", "TI2683" },
        { " ti 2683 ", "TI2683" },
        { "TI12a", "TI12a" },
        { "", "" },
        { "  ", "" },
        { "ti", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tiNameOf(QString::fromLatin1(c.typed)), QString::fromLatin1(c.name)) << '"' << c.typed << '"';
}

} // namespace
