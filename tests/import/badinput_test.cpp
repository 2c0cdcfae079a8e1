#include "tests/import/ImportFixture.h"
#include "tests/import/FileSizeLimit.h"

#include <QRandomGenerator>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace {

const QByteArray goodDoc = "PRODUCT : Widget Studio NUMBER : 9999\nVERSION : 2.0\nOS : DOS\n"
                           "DATE : July 20, 1995 PAGE : 1/1\nTITLE : Good one\n\nIntended Audience\nAll\n\nText.\n";

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(gen.bounded(256));
    return bytes;
}

// Each case puts one bad file, ti0001.asc, before a good one in docs/; the run
// must give the bad one a result line and still import the good one.
struct BadCase {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* totals;
    bool failedLine = true; // else the bad file is not matched at all
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

const BadCase badCases[] = {
    { "emptyFile", [](const QString& p) { write(p, {}); }, "Files:2  Imports:1  Fails:1  Skips:0" },
    { "blankOnly", [](const QString& p) { write(p, "  \r\n\t\r\n\f\r\n\r\n"); },
        "Files:2  Imports:1  Fails:1  Skips:0" },
    { "binary", [](const QString& p) { write(p, randomBytes(64 * 1024, 7)); }, "Files:2  Imports:1  Fails:1  Skips:0" },
    { "tenMegabyteLine", [](const QString& p) { write(p, QByteArray(10 * 1024 * 1024, 'x')); },
        "Files:2  Imports:1  Fails:1  Skips:0" },
    { "headerOfTenMegabyteLines",
        [](const QString& p) { write(p, "PRODUCT : " + QByteArray(10 * 1024 * 1024, 'x') + " NUMBER : 1\r\n"); },
        "Files:2  Imports:1  Fails:1  Skips:0" },
    { "directoryIsNoMatch", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); },
        "Files:1  Imports:1  Fails:0  Skips:0", false },
};

class BadInputTest : public ImportFixture, public ::testing::WithParamInterface<BadCase> { };

TEST_P(BadInputTest, GivesAResultLineAndTheRunGoesOn)
{
    const BadCase& c = GetParam();
    const QString bad = path(QStringLiteral("docs/ti0001.asc"));
    writeDoc(QStringLiteral("docs/ti9999.asc"), goodDoc);
    c.make(bad);
    ImportCommand command(*m_table, m_ui, dir());
    m_ui.pattern = QStringLiteral("docs/ti*.asc");
    m_ui.answers = { QStringLiteral("No"), QStringLiteral("No") };
    m_ui.keepMessages = false;

    command.pushButton();

    EXPECT_EQ(m_ui.resultTitle, QString::fromLatin1(c.totals));
    QStringList expected;
    if (c.failedLine)
        expected.append(bad + QStringLiteral(": failed"));
    expected.append(QStringLiteral("TI9999: Imported"));
    EXPECT_EQ(m_ui.resultItems, expected);
    EXPECT_EQ(m_table->recordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(badCases),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Files that change between the search and the open: the search's snapshot
// still offers them, the open fails.
class VanishingTest : public ImportFixture, public ::testing::WithParamInterface<const char*> { };

TEST_P(VanishingTest, FailsTheFileOnly)
{
    const QString bad = writeDoc(QStringLiteral("docs/ti0001.asc"), goodDoc);
    writeDoc(QStringLiteral("docs/ti9999.asc"), goodDoc);
    const bool becomesDirectory = QByteArray(GetParam()) == "becomesDirectory";
    ImportCommand command(*m_table, m_ui, dir());
    // Read ahead, the file could be read before it changes.
    command.setPipelined(false);
    command.setProgress([&](qint64, qint64, const QString& p) {
        if (p != bad)
            return;
        QFile::remove(p);
        if (becomesDirectory)
            QDir().mkpath(p);
    });
    m_ui.pattern = QStringLiteral("docs/ti*.asc");
    m_ui.answers = { QStringLiteral("No"), QStringLiteral("No") };

    command.pushButton();

    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:1  Fails:1  Skips:0"));
    EXPECT_EQ(m_ui.resultItems, (QStringList { bad + QStringLiteral(": failed"), QStringLiteral("TI9999: Imported") }));
}

INSTANTIATE_TEST_SUITE_P(Files, VanishingTest, ::testing::Values("removed", "becomesDirectory"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A tempMemo.txt that cannot be made fails the document instead of reading a
// stale file back; with sections or without, and when the working directory is
// no directory at all.
TEST_F(ImportFixture, TempMemoThatCannotBeWrittenFailsTheDocument)
{
    const QString withSection = writeDoc(QStringLiteral("docs/ti0001.asc"), goodDoc);
    const QString bodyOnly = writeDoc(QStringLiteral("docs/ti0002.asc"),
        "PRODUCT : Widget Studio NUMBER : 2\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\nTITLE : x\nText\n");
    const QString blocker = writeRaw(QStringLiteral("not-a-dir"), "file");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tempMemo.txt"))));

    for (const QString& workDir : { dir(), blocker }) {
        SCOPED_TRACE(workDir.toStdString());
        ImportCommand command(*m_table, m_ui, workDir);
        m_ui.pattern = path(QStringLiteral("docs/ti*.asc"));
        m_ui.answers = { QStringLiteral("No"), QStringLiteral("No") };
        command.pushButton();
        EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:0  Fails:2  Skips:0"));
        EXPECT_EQ(m_ui.resultItems,
            (QStringList { bodyOnly + QStringLiteral(": failed"), withSection + QStringLiteral(": failed") }));
        EXPECT_EQ(m_table->recordCount(), 0);
        EXPECT_FALSE(m_table->hasPendingRecord());
    }
}

TEST_F(ImportFixture, BinaryBodyIsKeptWhole)
{
    QByteArray text = goodDoc;
    text.append("before");
    text.append('\0');
    text.append("after\n");
    const QString file = writeDoc(QStringLiteral("ti9999.asc"), text);
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    ASSERT_TRUE(reader.ImportTI(file));
    // NUL reads as U+FFFD, which the table's code page stores as "?", and says so.
    EXPECT_EQ(record(QStringLiteral("TI9999")).TIText, QStringLiteral("Text. \r\nbefore?after \r\n"));
    EXPECT_EQ(state.note, QStringLiteral("characters code page 1252 cannot hold became \"?\": 1 in TIText"));
}

TEST_F(ImportFixture, FiftyMegabyteDocument)
{
    const QByteArray line = QByteArray(97, 'w') + "\r\n";
    const int lines = 50 * 1024 * 1024 / int(line.size());
    QByteArray text = QByteArray(goodDoc).replace("\n", "\r\n");
    text.reserve(text.size() + qsizetype(lines) * line.size());
    for (int i = 0; i < lines; ++i)
        text.append(line);
    const QString file = writeRaw(QStringLiteral("ti9999.asc"), text);
    text.clear();
    ImportState state;
    m_ui.keepMessages = false;
    TIImport reader(state, *m_table, m_ui, dir());

    ASSERT_TRUE(reader.ImportTI(file));

    const QString body = record(QStringLiteral("TI9999")).TIText;
    // "Text." and every line, each trimmed, one space and CR/LF.
    EXPECT_EQ(body.size(), 8 + qsizetype(lines) * 100);
    EXPECT_TRUE(body.endsWith(QString(97, u'w') + QStringLiteral(" \r\n")));
    EXPECT_GT(m_ui.messageCount, lines);
}


// A section that cannot be written out fails the document, although the body
// that follows is small enough to be written.
TEST_F(ImportFixture, SectionThatCannotBeWrittenFailsTheDocument)
{
    QByteArray section = "Intended Audience\n";
    for (int i = 0; i < 40; ++i)
        section += QByteArray(1000, 'a') + "\n";
    QByteArray text = goodDoc;
    text.replace("Intended Audience\nAll\n", section);
    const QString file = writeDoc(QStringLiteral("ti9999.asc"), text);
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    bool imported = true;
    withFileSizeLimit(16 * 1024, [&] { imported = reader.ImportTI(file); });
    EXPECT_FALSE(imported);
    EXPECT_EQ(state.resultArray, QStringList { file + QStringLiteral(": failed") });
    EXPECT_EQ(m_table->recordCount(), 0);
}

// A record's writes wait for its commit. Past the file size limit the commit
// fails with the limit's reason and the disk keeps what was committed; once
// there is room, the session's next commit stores the record whole.
TEST_F(ImportFixture, ARecordItsCommitCannotWriteIsStoredByTheNextOne)
{
    const QByteArray big = QByteArray(goodDoc).replace("9999", "1111") + QByteArray(300 * 1024, 'b') + "\n";
    const QString first = writeDoc(QStringLiteral("ti1111.asc"), big);
    const QString second = writeDoc(QStringLiteral("ti9999.asc"), goodDoc + QByteArray(20 * 1024, 'c') + "\n");
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    m_ui.keepMessages = false;
    ASSERT_TRUE(reader.ImportTI(first));
    ASSERT_TRUE(m_table->sync().ok());

    bool taken = false;
    QString why;
    withFileSizeLimit(200 * 1024, [&] {
        taken = reader.ImportTI(second);
        const Status synced = m_table->sync();
        why = synced ? QStringLiteral("(committed)") : synced.error();
    });
    EXPECT_TRUE(taken);
    EXPECT_TRUE(why.contains(QStringLiteral("the file size limit was reached"))) << why.toStdString();
    {
        auto onDisk = TIList::open(dir(), TIList::Access::ReadOnly);
        ASSERT_TRUE(onDisk.ok()) << onDisk.error().toStdString();
        EXPECT_EQ((*onDisk)->recordCount(), 1);
    }

    ASSERT_TRUE(m_table->sync().ok());
    auto onDisk = TIList::open(dir(), TIList::Access::ReadOnly);
    ASSERT_TRUE(onDisk.ok()) << onDisk.error().toStdString();
    EXPECT_EQ((*onDisk)->recordCount(), 2);
    EXPECT_TRUE(record(QStringLiteral("TI9999")).TIText.endsWith(QString(20 * 1024, u'c') + QStringLiteral(" \r\n")));
}

} // namespace
