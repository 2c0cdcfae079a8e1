/*
 * Checks that reading import files ahead changes nothing a user or the table can see. The pipeline
 * test builds the same documents in two directories, imports one serially and the other pipelined,
 * and compares everything recorded, then repeats the import over the tables just filled. The
 * prefetcher test drives the read-ahead alone and compares the bytes it delivers with those
 * written. In both, files are taken in a fixed order, since order is part of the promise.
 */
#include "import/DocumentPrefetcher.h"
#include "tests/import/ImportFixture.h"

namespace {

// Forty-odd files of every kind the reader meets: good documents with and
// without sections, duplicates, bad headers, an empty and a binary file,
// text the code page cannot hold, and a body larger than the read-ahead.
void writeFixture(const QString& dir)
{
    // Makes missing parents too, so the folder above, where the table is later opened, comes to
    // exist here.
    QDir().mkpath(dir);
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    for (int i = 0; i < 44; ++i) {
        // Every fifth document takes the number of the one three before it: i = 4 gets 1001, as i
        // = 1 did, so the import meets duplicates.
        const int number = i % 5 == 4 ? 1000 + i - 3 : 1000 + i;
        QByteArray doc = "PRODUCT : Widget Studio NUMBER : " + QByteArray::number(number)
            + "\r\nVERSION : 2.0\r\nOS : DOS\r\nDATE : 7/20/95 PAGE : 1/2\r\nTITLE : Note " + QByteArray::number(i)
            + "\r\n\r\n";
        // Replaces the header instead of adding to it. The sections, lines and second page heading
        // below still follow, so the file is malformed but not short.
        if (i % 7 == 3)
            doc = "PRODUCT : Widget Studio\r\nno header\r\n";
        if (i % 4 == 1)
            doc += "Intended Audience: everyone\r\nand more\r\n\r\nPrerequisites\r\n\r\nNone.\r\n\r\n";
        if (i == 13)
            doc += "Snow \xE2\x98\x83 and caf\xC3\xA9.\r\n";
        // Document 20 alone gets 400000 lines, some eleven megabytes; the others get three to
        // eight.
        for (int line = 0; line < (i == 20 ? 400000 : 3 + i % 6); ++line)
            doc += "Line " + QByteArray::number(line) + " of document " + QByteArray::number(i) + ".\r\n";
        doc += "PRODUCT : Widget Studio NUMBER : " + QByteArray::number(number) + "\r\nPAGE two.\r\n";
        // Padding to four digits makes name order the same as number order, with ti9000 and ti9001
        // last.
        write(QStringLiteral("ti%1.asc").arg(i, 4, 10, QLatin1Char('0')), doc);
    }
    write(QStringLiteral("ti9000.asc"), {});
    QByteArray binary(70000, '\0');
    // A fixed formula, not random bytes, so both directories hold the same binary file.
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 251);
    write(QStringLiteral("ti9001.asc"), binary);
}

// Copies of all that a run leaves behind, so two runs can be compared after their tables and
// dialogs are gone.
struct Outcome {
    QStringList messages;
    QList<ScriptedUi::Dialog> dialogs;
    QStringList results;
    QByteArray tempMemo;
    std::vector<TIRecord> records;
};

// Runs one import through the command's button, as a user would. The table stays in the directory,
// so a second call on the same one is a rerun.
Outcome importInto(const QString& dir, const QStringList& patterns, const QStringList& answers, bool pipelined)
{
    Outcome run;
    auto table = TIList::open(dir);
    // EXPECT with a plain return, because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(table.ok());
    if (!table.ok())
        return run;
    ScriptedUi ui;
    ui.pattern = patterns.first();
    ui.answers = answers;
    ImportCommand command(**table, ui, dir);
    command.setPipelined(pipelined);
    command.pushButton();
    run.messages = ui.messages;
    run.dialogs = ui.dialogs;
    run.results = ui.resultItems;
    // A run that left no such file gives an empty memo, which must then be empty in the other run
    // too.
    QFile temp(QDir(dir).filePath(QStringLiteral("tempMemo.txt")));
    if (temp.open(QIODevice::ReadOnly))
        run.tempMemo = temp.readAll();
    // Record numbers start at 1 and include the count itself.
    for (int64_t i = 1; i <= (*table)->recordCount(); ++i) {
        (*table)->moveToRecord(i);
        run.records.push_back((*table)->current());
    }
    return run;
}

struct OrderCase {
    const char* name;
    QStringList answers; // strip, confirm, then one per file offered
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

void expectSameOutcome(const Outcome& got, const Outcome& expected, const QString& piped, const QString& serial)
{
    EXPECT_EQ(got.messages, expected.messages);
    // Fatal, because the loop below indexes both lists by the first one's size.
    ASSERT_EQ(got.dialogs.size(), expected.dialogs.size());
    for (qsizetype i = 0; i < got.dialogs.size(); ++i) {
        EXPECT_EQ(got.dialogs[i].title, expected.dialogs[i].title);
        // Dialog texts and results may name the directory, so the pipelined path is turned into
        // the serial one first. Messages and the memo are compared as they are and must not depend
        // on it.
        EXPECT_EQ(QString(got.dialogs[i].text).replace(piped, serial), expected.dialogs[i].text);
    }
    QStringList results = got.results;
    results.replaceInStrings(piped, serial);
    EXPECT_EQ(results, expected.results);
    EXPECT_EQ(got.tempMemo, expected.tempMemo);
    EXPECT_TRUE(got.records == expected.records);
}

class PipelineTest : public ::testing::TestWithParam<OrderCase> { };

TEST_P(PipelineTest, SameOutcomeAsReadingEachFileInTurn)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString serial = root.filePath(QStringLiteral("serial"));
    const QString piped = root.filePath(QStringLiteral("piped"));
    writeFixture(serial + QStringLiteral("/docs"));
    writeFixture(piped + QStringLiteral("/docs"));

    // The rerun skips what the first run stored, reading mostly heads.
    for (const bool rerun : { false, true }) {
        SCOPED_TRACE(rerun ? "rerun" : "first run");
        const Outcome expected = importInto(serial, { QStringLiteral("docs/ti*.asc") }, GetParam().answers, false);
        const Outcome got = importInto(piped, { QStringLiteral("docs/ti*.asc") }, GetParam().answers, true);
        if (!rerun) {
            // These minimums keep two equally empty runs from passing. They hold for every case,
            // so a case's answers must let the 400000-line document 20 through.
            ASSERT_GT(expected.records.size(), 10u);
            EXPECT_GT(expected.messages.size(), 400000);
        } else {
            EXPECT_GT(expected.results.filter(QStringLiteral(": Skipped")).size(), 10);
        }
        expectSameOutcome(got, expected, piped, serial);
    }
}

const QString y = QStringLiteral("Yes"), n = QStringLiteral("No");

INSTANTIATE_TEST_SUITE_P(Runs, PipelineTest,
    ::testing::Values(OrderCase { "unconfirmed", { n, n } }, OrderCase { "stripped", { y, n } },
        OrderCase { "confirmed",
            QStringList { n, y }
                + QStringList { y, n, y, y, n, y, y, y, n, y, y, n, y, y, y, y, y, y, y, y, y, y, n, y, y, y, y, y, y,
                    n, y, y, y, y, QStringLiteral("Cancel") } }),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The read-ahead alone, in batches through the ring and file by file, over
// more files than wait at a time, with runs of documents wanted whole and runs
// of duplicates: every file comes in its order, whole once completed, however
// the two threads meet.
class DocumentPrefetcherTest : public ::testing::TestWithParam<bool> { };

TEST_P(DocumentPrefetcherTest, EveryFileComesWholeInItsOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const qsizetype sizes[] = { 0, 100, DocumentReader::headBytes - 1, DocumentReader::headBytes,
        DocumentReader::headBytes + 1, 20000, DocumentPrefetcher::wholeBytes + 5 };
    QStringList paths;
    QList<QByteArray> contents;
    for (int i = 0; i < 5 * int(DocumentPrefetcher::maxDocuments); ++i) {
        // Steps of five through seven sizes reach each size once in any seven files; adding i
        // varies the lengths further. File 0 is empty, file 1 has 20001 bytes.
        const qsizetype size = sizes[(i * 5) % std::size(sizes)] + i;
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype k = 0; k < size; ++k)
            bytes[k] = char('a' + (k + i) % 26);
        // A few in a folder below, where a batch is cut.
        const QString path = dir.filePath(QString::fromLatin1(i % 50 < 3 ? "sub/ti%1.asc" : "ti%1.asc").arg(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), size);
        paths << path;
        contents << bytes;
    }
    // Repeated with a fresh prefetcher each time, as one pass shows only one interleaving of the
    // threads.
    for (int round = 0; round < 20; ++round) {
        DocumentPrefetcher prefetch(paths, -1, true, {}, GetParam());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            ReadDocument doc = prefetch.take(paths[i]);
            ASSERT_EQ(doc.path, paths[i]);
            ASSERT_TRUE(doc.error.isEmpty()) << qPrintable(doc.error);
            // Must come before the comparison: a document may be taken with only its head read.
            completeDocument(doc);
            ASSERT_EQ(doc.bytes, contents[i]) << "file " << i << " in round " << round;
            // Flips the wish in runs of round + 3 files: round 0 wants files 0 to 2 whole, not 3
            // to 5, and so on. Set after the take, it can affect only later files.
            prefetch.setWantedWhole((i / (round + 3)) % 2 == 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, DocumentPrefetcherTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Batched" : "OneByOne"; });

} // namespace
