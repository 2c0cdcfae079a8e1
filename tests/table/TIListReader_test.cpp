/*
 * Exercises reading the table without writing it: a reader opened on files that a writer still
 * holds, and the conversion between a record and its field values. Records go in through a TIList
 * by way of store, and the writer is then synced or closed before a TIListReader opens the path.
 * Positions given to the reader count from 0, while forEachRecord hands out positions from 1. A
 * memo that cannot be read does not fail the open; its reason comes back as text beside the fields
 * that could be read.
 */
#include "table/TIList.h"
#include "table/TIListReader.h"
#include "table/TIRecordValues.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TIRecord sample(const QString& name, const QString& body)
{
    TIRecord r;
    r.TIName = name;
    r.TITitle = QStringLiteral("Title of ") + name;
    r.TIProduct = QStringLiteral("Widget Server");
    r.TIVersion = QStringLiteral("4.5");
    r.TIDate = QDate(1995, 7, 20);
    r.TIPages = QStringLiteral("1");
    r.TIPreReqs = QStringLiteral("A running server.");
    r.TIText = body;
    return r;
}

// Stores one record in an edit session of its own, from edit to endedit. A failed ASSERT leaves
// only this function, and the calling test goes on.
void store(TIList& t, const TIRecord& r)
{
    t.edit();
    ASSERT_TRUE(t.insertRecord());
    for (int i = 0; i < TIFieldCount; ++i) {
        // tiText gives null for a field that is not held as text; such a field is skipped here,
        // and the date is assigned separately below.
        if (const QString* text = tiText(r, TIField(i))) {
            ASSERT_TRUE(t.assign(TIField(i), *text));
        }
    }
    ASSERT_TRUE(t.assign(TIField::TIDate, r.TIDate));
    ASSERT_TRUE(t.unlockRecord()) << t.lastError().toStdString();
    ASSERT_TRUE(t.endedit());
}

TEST(TIRecordValues, BlankAlphaAndDateButAnEmptyMemoIsText)
{
    // sample leaves TIOS and TIAudience unset, so one record covers an empty alpha and an empty
    // memo.
    const TIRecord r = sample(QStringLiteral("TI1"), QString());
    const TIRecordValues::Values v = TIRecordValues::of(r);
    struct Case {
        TIField field;
        TIRecordValues::Value expected;
    };
    const Case cases[] {
        { TIField::TIName, QStringLiteral("TI1") },
        { TIField::TIOS, std::monostate {} }, // an empty alpha is blank
        { TIField::TIDate, QDate(1995, 7, 20) },
        { TIField::TIAudience, QString() }, // an empty memo reads back as empty text
        { TIField::TIPreReqs, QStringLiteral("A running server.") },
        { TIField::TIText, QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(v[size_t(c.field)], c.expected) << tiFields()[size_t(c.field)].name;
    // A null and an empty QString compare equal, so the type held by the variant is what tells
    // empty text from a blank.
    EXPECT_TRUE(std::holds_alternative<QString>(v[size_t(TIField::TIText)]));

    TIRecord undated = r;
    undated.TIDate = QDate();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(TIRecordValues::of(undated)[size_t(TIField::TIDate)]));
    // Blanks must turn back into an empty string and an invalid date, or a record would change by
    // passing through its values.
    EXPECT_EQ(TIRecordValues::recordOf(TIRecordValues::of(r)), r);
    EXPECT_EQ(TIRecordValues::recordOf(TIRecordValues::of(undated)), undated);
}

class TIListReaderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString dbPath() const { return dir.filePath(QStringLiteral("TILIST.DB")); }
};

TEST_F(TIListReaderTest, ReadsBesideTheWriterByPositionNameAndPlace)
{
    auto writer = TIList::open(dir.path());
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
    const TIRecord first = sample(QStringLiteral("TI1"), QStringLiteral("First body. \r\n"));
    const TIRecord second = sample(QStringLiteral("TI2"), QStringLiteral("Second body. \r\n"));
    store(**writer, first);
    store(**writer, second);
    // Repeats the name of the first record with another body, so that find has two records to
    // choose from.
    store(**writer, sample(QStringLiteral("TI1"), QStringLiteral("The same name again. \r\n")));
    // The reader goes to the files and not to the writer object, so the records are synced before
    // it opens.
    ASSERT_TRUE((*writer)->sync().ok());

    // The writer holds its lock meanwhile.
    auto opened = TIListReader::open(dbPath());
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    const TIListReader& reader = **opened;
    EXPECT_EQ(reader.count(), 3);
    EXPECT_EQ(reader.versionByte(), 9);
    EXPECT_EQ(reader.codePage(), 1252);
    EXPECT_EQ(reader.fieldNames().first(), QStringLiteral("TIName"));
    EXPECT_TRUE(reader.damage().isEmpty());

    QString error;
    EXPECT_EQ(reader.record(1, error), second);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Positions count from 0 but the message counts from 1: position 3, just past the last of
    // three records, is reported as record 4.
    reader.record(3, error);
    EXPECT_EQ(error, QStringLiteral("there is no record 4"));

    auto header = reader.header(0);
    ASSERT_TRUE(header.ok()) << header.error().toStdString();
    EXPECT_EQ(header->TITitle, first.TITitle);
    EXPECT_EQ(header->TIDate, first.TIDate);
    EXPECT_TRUE(header->TIText.isEmpty() && header->TIPreReqs.isEmpty()) << "memos are not read";
    EXPECT_EQ(reader.text(1, TIField::TITitle), second.TITitle);
    // Unlike record, text has no error to fill, and a position past the end gives an empty string.
    EXPECT_EQ(reader.text(3, TIField::TITitle), QString());

    EXPECT_EQ(reader.find(QStringLiteral("TI1")), 0) << "the first of a name";
    EXPECT_EQ(reader.find(QStringLiteral("TI2")), 1);
    EXPECT_EQ(reader.find(QStringLiteral("TI9")), -1);

    // Reopened where the records were, without reading a block.
    auto known = TIListReader::openKnown(dbPath(), reader.places());
    ASSERT_TRUE(known.ok()) << known.error().toStdString();
    EXPECT_EQ((*known)->count(), 3);
    EXPECT_EQ((*known)->record(1, error), second);

    std::vector<QString> names;
    ASSERT_TRUE(reader
                    .scanRaw([&](int64_t index, TIRecordPlace place, const char* record) {
                        // The places taken when the reader opened must agree with those of a raw
                        // scan, since openKnown relies on them to skip reading the blocks.
                        EXPECT_EQ(place, reader.places()[size_t(index)]);
                        // The name is at the start of the raw record. The length stops at the
                        // first zero byte or at 8, so a name of the full 8 characters needs no
                        // terminator.
                        names.push_back(QString::fromLatin1(record, qstrnlen(record, 8)));
                        return true;
                    })
                    .ok());
    EXPECT_EQ(names, (std::vector<QString> { QStringLiteral("TI1"), QStringLiteral("TI2"), QStringLiteral("TI1") }));
}

TEST_F(TIListReaderTest, AnUnreadableMemoLeavesTheRestOfTheRecordWithTheReason)
{
    {
        auto writer = TIList::open(dir.path());
        ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
        // The text has 33 characters and is repeated 300 times: 9,900 bytes, too many for the
        // record, so most of the body has to go to the memo file.
        store(
            **writer, sample(QStringLiteral("TI1"), QStringLiteral("A body longer than a memo block. ").repeated(300)));
    }
    QFile mb(dir.filePath(QStringLiteral("TILIST.MB")));
    ASSERT_TRUE(mb.open(QIODevice::ReadWrite));
    ASSERT_GT(mb.size(), 4096);
    // The first 4,096 bytes stay as they were and everything behind them is overwritten. The open
    // below must still succeed, and the damage shows only when the memo is read.
    mb.seek(4096);
    mb.write(QByteArray(int(mb.size() - 4096), '\xEE'));
    mb.close();

    auto opened = TIListReader::open(dbPath());
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    QString error;
    const TIRecord r = (*opened)->record(0, error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("TILIST.MB"))) << error.toStdString();
    EXPECT_EQ(r.TIName, QStringLiteral("TI1"));
    // This memo survives although the blocks are spoiled, because its 17 characters fit in the
    // record itself.
    EXPECT_EQ(r.TIPreReqs, QStringLiteral("A running server."));
    EXPECT_TRUE(r.TIText.startsWith(QStringLiteral("A body longer"))) << "the leader its record keeps";

    int visited = 0;
    // The walk must give the same partial record and the same reason as record did. One bad memo
    // neither ends the walk nor makes its status a failure.
    ASSERT_TRUE((*opened)
                    ->forEachRecord(true,
                        [&](int64_t position, const TIRecord& record, const QString& why) {
                            ++visited;
                            EXPECT_EQ(position, 1);
                            EXPECT_EQ(record, r);
                            EXPECT_EQ(why, error);
                            return true;
                        })
                    .ok());
    EXPECT_EQ(visited, 1);
}

TEST_F(TIListReaderTest, FindsTheTableInADirectoryWhateverTheCaseOfItsName)
{
    auto missing = TIListReader::tableIn(dir.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), QStringLiteral("no TILIST.DB in %1").arg(dir.path()));

    // An empty file will do, because tableIn goes by the name and does not look inside. The path
    // it returns keeps the spelling found on disk.
    QFile f(dir.filePath(QStringLiteral("tilist.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto found = TIListReader::tableIn(dir.path());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, dir.filePath(QStringLiteral("tilist.db")));
}

} // namespace
