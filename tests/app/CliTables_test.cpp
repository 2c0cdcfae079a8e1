/*
 * Runs the list, import, empty and dump commands in this process through tilist() and checks exit
 * status, stdout and stderr against tables prepared on disk. The CliTest cases start from the
 * fixture's documents, two that import and one that does not; the CliDump cases read a sample
 * table or one built with paradox::Table. Tables opened directly live in inner scopes, so they are
 * gone before a later step works on the same files. The expected statuses follow one scale: 0 for
 * a complete result, 1 when something was left out or declined, 2 when the command could not do
 * its work.
 */
#include "paradox/Table.h"
#include "table/TIList.h"
#include "tests/app/CliTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

// The answer comes through the input stream: "n" must leave both records and exit with 1, "y" must
// delete them. The --yes run passes no input, so it has to finish without an answer.
TEST_F(CliTest, EmptyAsksUnlessTold)
{
    tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    // Counts records by the newlines of the tab-separated listing, one line per record, so an
    // emptied table gives 0.
    const auto count = [&] {
        return tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") }).out.count(u'\n');
    };
    ASSERT_EQ(count(), 2);

    const CliRun no = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty") }, QStringLiteral("n\n"));
    EXPECT_EQ(no.status, 1);
    EXPECT_TRUE(no.err.contains(QStringLiteral("Do you want to delete all TI's from TILIST.DB?")));
    EXPECT_EQ(count(), 2);

    EXPECT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty") }, QStringLiteral("y\n")).status, 0);
    EXPECT_EQ(count(), 0);
    // Fills the table again for the --yes run. Status 1 is expected here because docs/ti1003.asc
    // is not a TI document.
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 1);
    EXPECT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty"), QStringLiteral("--yes") }).status, 0);
    EXPECT_EQ(count(), 0);
}

// Two halves: list must work while another TIList holds the same table open, and it must refuse a
// table whose fields are not those of a TI list.
TEST_F(CliTest, ListReadsTheTableBesideAWriterAndOnlyATIList)
{
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 1);
    {
        // No lock is wanted for reading.
        auto writer = TIList::open(dir.path());
        ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
        const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count(u'\n'), 2);
    }

    QTemporaryDir other;
    {
        // Has the file name list looks for but a single Alpha field, so the refusal must come from
        // the table's structure. The inner scope ends before the commands run.
        auto created = paradox::Table::create(QDir(other.path()).filePath(QStringLiteral("TILIST.DB")),
            { { QStringLiteral("Name"), std::uint8_t(paradox::FieldType::Alpha), 20 } }, 9, 1252);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        ASSERT_TRUE(created->append({ QStringLiteral("not a TI") }).ok());
    }
    // Both output forms must refuse before printing, so that a reader of stdout gets no half
    // listing or broken JSON.
    for (const QStringList& json : { QStringList {}, QStringList { QStringLiteral("--json") } }) {
        const CliRun r = tilist(QStringList { QStringLiteral("-C"), other.path(), QStringLiteral("list") } + json);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tilist: TILIST.DB is not a TI list table: ")))
            << r.err.toStdString();
    }
}

TEST_F(CliTest, ListShowsWhatCanBeReadOfADamagedMemo)
{
    // Replaces the fixture's invalid document, so all three import and the status below is 0. The
    // repeated sentence is 33 bytes, and 33 * 300 = 9900 bytes cannot fit in one 4096-byte block.
    writeFile(path("docs/ti1003.asc"),
        document("1003", "Long body") + QByteArray("A body longer than a memo block. ").repeated(300) + "\r\n");
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 0);
    // Spoil the blocks after the memo file's header.
    QFile mb(path("TILIST.MB"));
    ASSERT_TRUE(mb.open(QIODevice::ReadWrite));
    ASSERT_GT(mb.size(), 4096);
    mb.seek(4096);
    // Overwrites up to the old end and no further: the file keeps its length, so the failure comes
    // from the contents and not from a short file.
    mb.write(QByteArray(int(mb.size() - 4096), '\xEE'));
    mb.close();

    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list"), QStringLiteral("--json") });
    // The record is still printed, but its text is incomplete, hence 1 and not 0.
    EXPECT_EQ(r.status, 1);
    const QJsonArray records = QJsonDocument::fromJson(r.out.toUtf8()).object().value(u"records").toArray();
    ASSERT_EQ(records.size(), 3) << r.out.toStdString();
    const QJsonObject damaged = records[2].toObject();
    EXPECT_EQ(damaged.value(u"TIName").toString(), QStringLiteral("TI1003"));
    EXPECT_EQ(damaged.value(u"TITitle").toString(), QStringLiteral("Long body"));
    // The start of the text survives because the table record itself keeps the first part of the
    // memo; only the rest lay in the spoiled blocks.
    EXPECT_TRUE(damaged.value(u"TIText").toString().startsWith(QStringLiteral("The body of the document.")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("tilist: record 3 (TI1003): TILIST.MB"))) << r.err.toStdString();

    // The listing without memos does not read the memo file.
    const CliRun tsv = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(tsv.status, 0) << tsv.err.toStdString();
    EXPECT_EQ(tsv.out.count(u'\n'), 3);

    // dump reads it as any table: every record, the damaged memo as far as its record keeps it.
    const CliRun dump = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("dump"), QStringLiteral("TILIST.DB") });
    EXPECT_EQ(dump.status, 1);
    const QJsonArray dumped = QJsonDocument::fromJson(dump.out.toUtf8()).object().value(u"records").toArray();
    ASSERT_EQ(dumped.size(), 3) << dump.out.toStdString();
    EXPECT_TRUE(dumped[2].toObject().value(u"TIText").toString().startsWith(QStringLiteral("The body of the document.")));
    // dump names the record by number alone, where list --json adds the TIName in parentheses.
    EXPECT_TRUE(dump.err.contains(QStringLiteral("tilist: record 3: TILIST.MB"))) << dump.err.toStdString();
}

// A table cut short is listed as far as its blocks are whole, with the
// reason; nothing is imported into it.
TEST_F(CliTest, ACutTableIsListedAsFarAsItIsWholeAndNotWritten)
{
    {
        // Writes TI2000 to TI2009. Each record is inserted, named and unlocked in turn, and sync()
        // puts them in the file before it is cut below.
        auto t = TIList::open(dir.path());
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        (*t)->edit();
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE((*t)->insertRecord());
            (*t)->assign(TIField::TIName, QStringLiteral("TI%1").arg(2000 + i));
            ASSERT_TRUE((*t)->unlockRecord());
        }
        ASSERT_TRUE((*t)->sync().ok());
    }
    // The second block of 555-byte records, cut after its first.
    ASSERT_TRUE(QFile::resize(path("TILIST.DB"), 2048 + 4096 + 6 + 555));
    // Block 1 holds (4096 - 6) / 555 = 7 whole records, so three went to block 2. The cut leaves
    // 2048 + 4096 + 6 + 555 = 6705 bytes. The one record still complete in block 2 is not counted,
    // because its block is not whole: 7 of 10 remain.
    const QByteArray before = readFile(path("TILIST.DB"));
    const QString why = QStringLiteral("tilist: TILIST.DB: block 2 is cut short: 7 of its 10 records can be read\n");

    const CliRun listed = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out.count(u'\n'), 7);
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("TI2000\t"))) << listed.out.toStdString();
    EXPECT_EQ(listed.err, why);

    const CliRun imported
        = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    EXPECT_EQ(imported.status, 2);
    // The import gives the same reason on one line; chopped(1) drops the newline so that the
    // ending can follow it.
    EXPECT_EQ(imported.err, why.chopped(1) + QStringLiteral("; nothing is imported\n"));
    EXPECT_EQ(readFile(path("TILIST.DB")), before);
}

// Compares parsed objects, so the order of keys and the white space of the JSON do not matter.
TEST(CliDump, ASampleTableAsJson)
{
    const CliRun r = tilist({ QStringLiteral("dump"), QStringLiteral(TILIST_TESTDATA "/paradox/long.db") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QFile f(QStringLiteral(TILIST_TESTDATA "/paradox/long.db.expected.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(got, expected);
}

// BCD fields as exact decimals, and memos of every type whose record keeps only the pointer.
TEST(CliDump, BcdAndMemosWithoutALeader)
{
    using paradox::FieldType;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KINDS.DB"));
    {
        // places is used by the Bcd fields only; the memo kinds leave it at 0.
        auto f = [](const char* name, FieldType type, int width, int places = 0) {
            return paradox::FieldDef { QString::fromLatin1(name), std::uint8_t(type), width, places };
        };
        // A memo field spends 10 bytes of its width on the pointer. Width 10 leaves no leader, and
        // L with width 15 keeps 5 bytes, which is the size the dump reports for it.
        auto t = paradox::Table::create(path,
            { f("A", FieldType::Bcd, 17, 2), f("B", FieldType::Bcd, 17, 0), f("C", FieldType::Bcd, 17, 32),
                f("M", FieldType::Memo, 10), f("F", FieldType::FmtMemo, 10), f("X", FieldType::Blob, 10),
                f("O", FieldType::Ole, 10), f("G", FieldType::Graphic, 10), f("L", FieldType::Memo, 15) },
            12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        auto bcd = [](const char* hex) { return paradox::Value { QByteArray::fromHex(hex) }; };
        // A BCD value is 17 bytes, written as 34 hex digits. With A's two places the final 0123
        // reads as 1.23. The second record holds the bitwise complements of the first (82 becomes
        // 7d, 0123 becomes fedc) and reads as the same numbers below zero. Its five empty values
        // test memos without contents.
        const std::vector<std::vector<paradox::Value>> records = {
            { bcd("8200000000000000000000000000000123"), bcd("8000000000000000000000000000000001"),
                bcd("a012300000000000000000000000000000"), QStringLiteral("Kept whole in the memo file"),
                QStringLiteral("Caf\u00e9 notes"), QByteArray::fromHex("000102ff"), QByteArray("OLE"),
                QByteArray::fromHex("89504e47"), QStringLiteral("Its leader, then the rest") },
            { bcd("7dfffffffffffffffffffffffffffffedc"), bcd("7ffffffffffffffffffffffffffffffffe"),
                bcd("5fedcfffffffffffffffffffffffffffff"), {}, {}, {}, {}, {}, QStringLiteral("Short") },
        };
        for (const auto& values : records)
            ASSERT_TRUE(t->append(values).ok());
    }
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("dump"), QStringLiteral("KINDS.DB") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    const QByteArray expected = R"({
        "code_page": 1252,
        "fields": [
            { "name": "A", "type": "bcd", "size": 2 }, { "name": "B", "type": "bcd", "size": 0 },
            { "name": "C", "type": "bcd", "size": 32 }, { "name": "M", "type": "memo", "size": 0 },
            { "name": "F", "type": "fmtmemo", "size": 0 }, { "name": "X", "type": "blob", "size": 0 },
            { "name": "O", "type": "ole", "size": 0 }, { "name": "G", "type": "graphic", "size": 0 },
            { "name": "L", "type": "memo", "size": 5 }
        ],
        "records": [
            { "A": "1.23", "B": "1", "C": "0.123", "M": "Kept whole in the memo file", "F": "Caf\u00e9 notes",
                "X": "000102ff", "O": "4f4c45", "G": "89504e47", "L": "Its leader, then the rest" },
            { "A": "-1.23", "B": "-1", "C": "-0.123", "M": "", "F": "", "X": null, "O": null, "G": null, "L": "Short" }
        ],
        "version_byte": 12
    })";
    QJsonParseError error;
    const QJsonObject want = QJsonDocument::fromJson(expected, &error).object();
    // A slip in the literal above would parse to an empty object; this check tells it apart from a
    // wrong dump.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(), want) << r.out.toStdString();
}

} // namespace
