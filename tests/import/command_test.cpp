#include "tests/import/ImportFixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString stripTitle = QStringLiteral("Strip CR/LF");
const QString stripText = QStringLiteral("Do you want CR/LF's stripped so text is full width (unformatted)?");
const QString confirmTitle = QStringLiteral("Confirm Each File");
const QString confirmText
    = QStringLiteral("Do you want to confirm each file before import (allows Cancel, else will run till finished)?");

QByteArray tiDoc(int number, const char* body = "Some text.\n")
{
    return "PRODUCT : Widget Studio NUMBER : " + QByteArray::number(number)
        + "\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\nTITLE : Note " + QByteArray::number(number) + "\n\n"
        + body;
}

// docs/: three good documents, one malformed, one duplicate of the first's
// number, and a file the pattern does not match. Name order is import order.
class CommandTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        writeDoc(QStringLiteral("docs/ti1001.asc"), tiDoc(1001));
        writeDoc(QStringLiteral("docs/TI1002.asc"), tiDoc(1002));
        writeDoc(QStringLiteral("docs/ti1003.asc"), "PRODUCT : Widget Studio\nno header here\n");
        writeDoc(QStringLiteral("docs/ti1004.asc"), tiDoc(1001, "A later copy.\n"));
        writeDoc(QStringLiteral("docs/ti1005.asc"), tiDoc(1005));
        writeDoc(QStringLiteral("docs/readme.txt"), tiDoc(1006));
        m_command = std::make_unique<ImportCommand>(*m_table, m_ui, dir());
        m_command->setReloadTitles([this] { ++m_reloads; });
        m_command->setProgress([this](qint64 n, qint64 matches, const QString& p) {
            m_progress.append(QStringLiteral("%1/%2 %3").arg(n).arg(matches).arg(QFileInfo(p).fileName()));
        });
    }

    QString doc(const char* name) const { return path(QStringLiteral("docs/") + QLatin1String(name)); }
    QString failed(const char* name) const { return doc(name) + QStringLiteral(": failed"); }

    void press(const QString& pattern, QStringList answers)
    {
        m_ui.dialogs.clear();
        m_ui.pattern = pattern;
        m_ui.answers = std::move(answers);
        m_command->pushButton();
        EXPECT_TRUE(m_ui.answers.isEmpty()) << "unasked: " << m_ui.answers.join(u',').toStdString();
    }

    std::unique_ptr<ImportCommand> m_command;
    int m_reloads = 0;
    QStringList m_progress;
};

// A run commits in groups: another reader sees the documents of every group
// already committed, never one of the group being filled; the rest at the end.
TEST_F(CommandTest, CommitsInGroupsAlongTheWay)
{
    m_command->setCommitEvery(2, 3600 * 1000);
    QList<qint64> seen;
    m_command->setProgress([&](qint64, qint64, const QString&) {
        auto reader = TIList::open(dir(), TIList::Access::ReadOnly);
        seen.append(reader ? (*reader)->recordCount() : -1);
    });
    ASSERT_TRUE(m_command->run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    // 1001, 1002 (a commit), 1003 fails, 1004 is skipped (a commit of nothing new), 1005.
    EXPECT_EQ(seen, (QList<qint64> { 0, 0, 2, 2, 2 }));
    auto reader = TIList::open(dir(), TIList::Access::ReadOnly);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ((*reader)->recordCount(), 3);
}

TEST_F(CommandTest, ImportsEveryMatchInNameOrder)
{
    press(QStringLiteral("docs/ti*.asc"), { QStringLiteral("No"), QStringLiteral("No") });

    ASSERT_EQ(m_ui.dialogs.size(), 4);
    EXPECT_EQ(m_ui.dialogs[0].title, QStringLiteral("Enter Full Path and Filespec"));
    EXPECT_EQ(m_ui.dialogs[0].text, QStringLiteral("c:\\download\\pw4ti\\ti*.asc"));
    EXPECT_EQ(m_ui.dialogs[1].title, stripTitle);
    EXPECT_EQ(m_ui.dialogs[1].text, stripText);
    EXPECT_EQ(m_ui.dialogs[2].title, confirmTitle);
    EXPECT_EQ(m_ui.dialogs[2].text, confirmText);
    EXPECT_EQ(m_ui.dialogs[3].kind, QStringLiteral("list"));

    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:5  Imports:3  Fails:1  Skips:1"));
    EXPECT_EQ(m_command->totalsTitle(), m_ui.resultTitle);
    EXPECT_EQ(m_ui.resultItems,
        (QStringList { QStringLiteral("TI1001: Skipped, Already exists"), failed("ti1003.asc"),
            QStringLiteral("TI1001: Imported"), QStringLiteral("TI1002: Imported"),
            QStringLiteral("TI1005: Imported") }));
    EXPECT_EQ(m_progress,
        (QStringList { QStringLiteral("1/5 ti1001.asc"), QStringLiteral("2/5 TI1002.asc"),
            QStringLiteral("3/5 ti1003.asc"), QStringLiteral("4/5 ti1004.asc"), QStringLiteral("5/5 ti1005.asc") }));
    EXPECT_EQ(m_reloads, 1);
    EXPECT_EQ(titles(),
        (QStringList { QStringLiteral("Note 1001"), QStringLiteral("Note 1002"), QStringLiteral("Note 1005") }));
    EXPECT_EQ(record(QStringLiteral("TI1001")).TIText, QStringLiteral("Some text. \r\n"));
}

TEST_F(CommandTest, StripAnswerIsUsedForTheRun)
{
    press(QStringLiteral("docs/ti1001.asc"), { QStringLiteral("Yes"), QStringLiteral("No") });
    EXPECT_EQ(m_command->state().stripCR, QStringLiteral("Yes"));
    EXPECT_EQ(record(QStringLiteral("TI1001")).TIText, QStringLiteral("Some text. "));
}

TEST_F(CommandTest, SecondRunSkipsEverythingTheFirstImported)
{
    press(QStringLiteral("docs/ti*.asc"), { QStringLiteral("No"), QStringLiteral("No") });
    press(QStringLiteral("docs/ti*.asc"), { QStringLiteral("No"), QStringLiteral("No") });

    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:5  Imports:0  Fails:1  Skips:4"));
    EXPECT_EQ(m_ui.resultItems,
        (QStringList { QStringLiteral("TI1005: Skipped, Already exists"),
            QStringLiteral("TI1001: Skipped, Already exists"), failed("ti1003.asc"),
            QStringLiteral("TI1002: Skipped, Already exists"), QStringLiteral("TI1001: Skipped, Already exists") }));
    EXPECT_EQ(m_table->recordCount(), 3);
    EXPECT_EQ(m_reloads, 2);
}

struct ConfirmCase {
    const char* name;
    QStringList answers; // one per file offered
    const char* totals;
    QStringList results;
    int offered; // "Confirm Import" dialogs shown
};

void PrintTo(const ConfirmCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfirmTest : public CommandTest, public ::testing::WithParamInterface<ConfirmCase> { };

TEST_P(ConfirmTest, AnswersPerFile)
{
    const ConfirmCase& c = GetParam();
    press(QStringLiteral("docs/ti*.asc"), QStringList { QStringLiteral("No"), QStringLiteral("Yes") } + c.answers);

    EXPECT_EQ(m_ui.resultTitle, QString::fromLatin1(c.totals));
    QStringList expected;
    for (const QString& line : c.results)
        expected.append(line.startsWith(u"docs/") ? path(line) : line);
    EXPECT_EQ(m_ui.resultItems, expected);
    EXPECT_EQ(m_ui.titles().count(QStringLiteral("Confirm Import")), c.offered);
    EXPECT_EQ(m_ui.dialogs[3].text, QStringLiteral("Import ") + doc("ti1001.asc") + QStringLiteral(" ?"));
    EXPECT_EQ(m_reloads, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfirmTest,
    ::testing::Values(
        ConfirmCase { "cancelFirst", { QStringLiteral("Cancel") }, "Files:0  Imports:0  Fails:0  Skips:0", {}, 1 },
        ConfirmCase {
            "noToEvery", QStringList(5, QStringLiteral("No")), "Files:5  Imports:0  Fails:0  Skips:0", {}, 5 },
        ConfirmCase { "yesNoCancel",
            { QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Yes"), QStringLiteral("Cancel") },
            "Files:3  Imports:1  Fails:1  Skips:0",
            { QStringLiteral("docs/ti1003.asc: failed"), QStringLiteral("TI1001: Imported") }, 4 },
        ConfirmCase { "yesToEvery", QStringList(5, QStringLiteral("Yes")), "Files:5  Imports:3  Fails:1  Skips:1",
            { QStringLiteral("TI1001: Skipped, Already exists"), QStringLiteral("docs/ti1003.asc: failed"),
                QStringLiteral("TI1001: Imported"), QStringLiteral("TI1002: Imported"),
                QStringLiteral("TI1005: Imported") },
            5 }),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

TEST_F(CommandTest, NoMatchShowsNoFilesAndAsksNothing)
{
    press(QStringLiteral("docs/nothing*.asc"), {});
    ASSERT_EQ(m_ui.dialogs.size(), 2);
    EXPECT_EQ(m_ui.dialogs[1].kind, QStringLiteral("stop"));
    EXPECT_EQ(m_ui.dialogs[1].title, QStringLiteral("No Files"));
    EXPECT_EQ(m_ui.dialogs[1].text, QStringLiteral("No files found matching docs/nothing*.asc"));
    EXPECT_EQ(m_reloads, 1);
    EXPECT_EQ(m_table->recordCount(), 0);
}

// What a dismissed pattern dialog leaves: nothing is searched, not even the
// working directory, and the pattern is not kept.
TEST_F(CommandTest, TheEmptyPatternMatchesNothing)
{
    writeDoc(QStringLiteral("ti2000.asc"), tiDoc(2000));
    press(QString(), {});
    ASSERT_EQ(m_ui.dialogs.size(), 2);
    EXPECT_EQ(m_ui.dialogs[1].title, QStringLiteral("No Files"));
    EXPECT_EQ(m_ui.dialogs[1].text, QStringLiteral("No files found matching "));
    EXPECT_EQ(m_table->recordCount(), 0);
    EXPECT_EQ(m_ui.matchedTold, QList<bool> { false });

    press(QStringLiteral("ti2000.asc"), { QStringLiteral("No"), QStringLiteral("No") });
    EXPECT_EQ(m_ui.matchedTold, (QList<bool> { false, true }));
}

// Enter on both questions: the line ends as the last run had them, and no
// question per file. The first run, and one told nothing, offers No.
TEST_F(CommandTest, QuestionsOfferTheLastStripAnswerAndNoConfirmation)
{
    QStringList offered;
    for (const char* strip : { "Yes", "Yes", "No", "No" }) {
        press(QStringLiteral("docs/ti1001.asc"), { QString::fromLatin1(strip), QStringLiteral("No") });
        ASSERT_EQ(m_ui.dialogs.size(), 4);
        offered << m_ui.dialogs[1].enter + u'/' + m_ui.dialogs[2].enter;
    }
    EXPECT_EQ(offered,
        (QStringList {
            QStringLiteral("No/No"), QStringLiteral("Yes/No"), QStringLiteral("Yes/No"), QStringLiteral("No/No") }));

    // An earlier session's answer.
    ImportCommand next(*m_table, m_ui, dir());
    next.setLastStripAnswer(true);
    m_ui.dialogs.clear();
    m_ui.pattern = QStringLiteral("docs/ti1002.asc");
    m_ui.answers = { QStringLiteral("No"), QStringLiteral("No") };
    next.pushButton();
    ASSERT_GE(m_ui.dialogs.size(), 2);
    EXPECT_EQ(m_ui.dialogs[1].enter, QStringLiteral("Yes"));
}

// Of several names from the dialog, those that match nothing are told once,
// after the results: the run does not wait on them.
TEST_F(CommandTest, MissesOfSeveralNamesAreToldAfterTheResults)
{
    m_ui.patterns = { QStringLiteral("docs/none.asc"), doc("ti1002.asc"), QStringLiteral("docs/nomatch?.asc") };
    press({}, { QStringLiteral("No"), QStringLiteral("No") });
    EXPECT_EQ(m_ui.titles(),
        (QStringList { QStringLiteral("Enter Full Path and Filespec"), stripTitle, confirmTitle,
            QStringLiteral("Files:1  Imports:1  Fails:0  Skips:0"), QStringLiteral("No Files") }));
    EXPECT_EQ(m_ui.dialogs.last().kind, QStringLiteral("list"));
    EXPECT_EQ(m_ui.dialogs.last().text,
        QStringLiteral("No files found matching docs/none.asc\nNo files found matching docs/nomatch?.asc"));

    // None matching: no questions, and the same one list.
    m_ui.patterns = { QStringLiteral("docs/none.asc"), QStringLiteral("docs/nomatch?.asc") };
    press({}, {});
    EXPECT_EQ(
        m_ui.titles(), (QStringList { QStringLiteral("Enter Full Path and Filespec"), QStringLiteral("No Files") }));
    EXPECT_EQ(m_ui.dialogs.last().kind, QStringLiteral("list"));
}

// A stop request ends the run before the next file; it knows how far it got.
TEST_F(CommandTest, AStoppedRunKnowsHowFarItGot)
{
    m_command->setStopRequested([this] { return m_progress.size() == 2; });
    EXPECT_TRUE(m_command->run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    EXPECT_TRUE(m_command->stopped());
    EXPECT_EQ(m_command->fileCount(), 2);
    EXPECT_EQ(m_command->matchCount(), 5);
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:2  Fails:0  Skips:0"));

    m_command->setStopRequested({});
    EXPECT_TRUE(m_command->run({ QStringLiteral("docs/ti1005.asc") }, ImportOptions {}));
    EXPECT_FALSE(m_command->stopped());
    EXPECT_EQ(m_command->matchCount(), 1);
}

TEST_F(CommandTest, RunSearchesEachPatternWithOneSetOfTotals)
{
    const bool matched = m_command->run({ doc("ti1002.asc"), QStringLiteral("docs/none*.asc"),
                                            QStringLiteral("docs/nomatch?.asc"), QStringLiteral("docs/ti1001.asc") },
        ImportOptions {});

    EXPECT_TRUE(matched);
    // The options are given, not asked.
    EXPECT_EQ(m_ui.titles(),
        (QStringList { QStringLiteral("No Files"), QStringLiteral("No Files"),
            QStringLiteral("Files:2  Imports:2  Fails:0  Skips:0") }));
    EXPECT_EQ(m_ui.dialogs[0].text, QStringLiteral("No files found matching docs/none*.asc"));
    // Every pattern is searched first: the count is the run's from the start.
    EXPECT_EQ(m_progress, (QStringList { QStringLiteral("1/2 TI1002.asc"), QStringLiteral("2/2 ti1001.asc") }));
    EXPECT_EQ(m_reloads, 1);
}

TEST_F(CommandTest, CancelEndsARunOverSeveralPatterns)
{
    m_ui.answers = { QStringLiteral("Cancel") };
    EXPECT_TRUE(m_command->run(
        { QStringLiteral("docs/ti1001.asc"), QStringLiteral("docs/ti1002.asc") }, ImportOptions { false, true }));
    EXPECT_TRUE(m_ui.answers.isEmpty());
    EXPECT_EQ(m_ui.titles().count(QStringLiteral("Confirm Import")), 1);
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:0  Imports:0  Fails:0  Skips:0"));
}

TEST_F(CommandTest, RunWithoutAnyMatchReportsFalse)
{
    EXPECT_FALSE(m_command->run({ QStringLiteral("docs/none*.asc") }, ImportOptions {}));
    EXPECT_EQ(m_ui.titles(), QStringList { QStringLiteral("No Files") });
    EXPECT_EQ(m_reloads, 1);
}

TEST_F(CommandTest, CountersStartAfreshEachRun)
{
    press(QStringLiteral("docs/ti*.asc"), { QStringLiteral("No"), QStringLiteral("No") });
    press(QStringLiteral("docs/nothing*"), {});
    EXPECT_EQ(m_command->totalsTitle(), QStringLiteral("Files:0  Imports:0  Fails:0  Skips:0"));
    EXPECT_TRUE(m_command->state().resultArray.isEmpty());
}

} // namespace

namespace {

// More files than a 16-bit counter holds: empty ones, each a quick failure.
TEST_F(ImportFixture, TotalsPastSixteenBits)
{
    const int files = 33000;
    QDir().mkpath(path(QStringLiteral("many")));
    for (int i = 0; i < files; ++i) {
        QFile f(path(QStringLiteral("many/ti%1.asc").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ImportCommand command(*m_table, m_ui, dir());
    m_ui.pattern = QStringLiteral("many/ti*.asc");
    m_ui.answers = { QStringLiteral("No"), QStringLiteral("No") };
    m_ui.keepMessages = false;
    command.pushButton();
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:33000  Imports:0  Fails:33000  Skips:0"));
    EXPECT_EQ(m_ui.resultItems.size(), files);
}

} // namespace

namespace {

// "*" or the directory itself in the table's own directory: TILIST.DB,
// TILIST.MB and tempMemo.txt are no documents and not counted. A tempMemo.txt
// elsewhere is only a file.
TEST_F(ImportFixture, TheTablesOwnFilesAreNeverImported)
{
    writeDoc(QStringLiteral("ti1001.asc"),
        "PRODUCT : Widget Studio NUMBER : 1001\nVERSION : 2.0\nOS : DOS\n"
        "DATE : 7/20/95 PAGE : 1/1\nTITLE : Note\n\nIntended Audience\nAll\n\nText.\n");
    writeDoc(QStringLiteral("docs/tempMemo.txt"), "not a TI document\n");
    ImportCommand command(*m_table, m_ui, dir());
    ASSERT_TRUE(command.run({ QStringLiteral("*") }, ImportOptions {}));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("tempMemo.txt"))));
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("TILIST.MB"))));
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:1  Imports:1  Fails:0  Skips:0"));

    const struct {
        QStringList patterns;
        const char* totals;
    } cases[] = {
        { { QStringLiteral("*") }, "Files:1  Imports:0  Fails:0  Skips:1" },
        { { QStringLiteral("*.*") }, "Files:1  Imports:0  Fails:0  Skips:1" },
        { { dir() }, "Files:1  Imports:0  Fails:0  Skips:1" },
        { { QStringLiteral("tilist.db"), QStringLiteral("TEMPMEMO.TXT"), QStringLiteral("docs/../TILIST.MB") },
            "Files:0  Imports:0  Fails:0  Skips:0" },
        { { QStringLiteral("docs/*") }, "Files:1  Imports:0  Fails:1  Skips:0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns.join(u' ').toStdString());
        m_ui.resultTitle.clear();
        command.run(c.patterns, ImportOptions {});
        EXPECT_EQ(command.totalsTitle(), QString::fromLatin1(c.totals));
    }
}

// Text the table's code page cannot hold is stored as "?", a title longer
// than its field is stored cut, and the document's reason line says so.
TEST_F(ImportFixture, ReplacedCharactersAndCutTitlesAreReported)
{
    writeDoc(QStringLiteral("docs/ti1001.asc"),
        "PRODUCT : Widget \xE2\x98\x83 NUMBER : 1001\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\n"
        "TITLE : Caf\xC3\xA9 \xE2\x80\x9C\xF0\x9F\x98\x80\xE2\x80\x9D\n\nIntended Audience: \xCE\xB1\xCE\xB2\n\n"
        "Body \xE2\x98\x83\xE2\x98\x83 and \xC3\xA9.\n");
    writeDoc(QStringLiteral("docs/ti1002.asc"),
        "PRODUCT : Widget NUMBER : 1002\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\nTITLE : "
            + QByteArray(90, 't') + "\n\nText.\n");
    QStringList reported;
    ImportCommand command(*m_table, m_ui, dir());
    command.setReport(
        [&](const QString& p, const QString& reason) { reported.append(p + QStringLiteral(": ") + reason); });
    ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));

    const QString reason = QStringLiteral("characters code page 1252 cannot hold became \"?\": 1 in TITitle, 1 in "
                                          "TIProduct, 2 in TIAudience, 2 in TIText");
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:2  Fails:0  Skips:0"));
    // The result lines stay as they are; the reason stands beside its own.
    EXPECT_EQ(
        m_ui.resultItems, (QStringList { QStringLiteral("TI1001: Imported"), QStringLiteral("TI1002: Imported") }));
    const QString cut = QStringLiteral("TITitle was cut to 80 characters");
    EXPECT_EQ(m_ui.resultReasons, (QStringList { reason, cut }));
    EXPECT_EQ(reported,
        (QStringList { path(QStringLiteral("docs/ti1001.asc")) + QStringLiteral(": ") + reason,
            path(QStringLiteral("docs/ti1002.asc")) + QStringLiteral(": ") + cut }));
    EXPECT_EQ(record(QStringLiteral("TI1002")).TITitle, QString(80, u't'));
    const TIRecord r = record(QStringLiteral("TI1001"));
    EXPECT_EQ(r.TITitle, QString::fromUtf8("Café “?”"));
    EXPECT_EQ(r.TIProduct, QStringLiteral("Widget ?"));
    EXPECT_EQ(r.TIAudience, QStringLiteral("??\r\n"));
    EXPECT_EQ(r.TIText, QString::fromUtf8("Body ?? and é. \r\n"));
}

// A shell-expanded pattern: ten thousand names, each looked up alone, and
// their directory read once for the few that are not there as written.
TEST_F(ImportFixture, TenThousandNamesReadTheirDirectoryOnce)
{
    const int files = 10000;
    QDir().mkpath(path(QStringLiteral("many")));
    QStringList names;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("many/ti%1.asc").arg(i);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        names.append(i % 1000 == 0 ? name.toUpper().replace(QStringLiteral("MANY"), QStringLiteral("many")) : name);
    }
    ImportCommand command(*m_table, m_ui, dir());
    m_ui.keepMessages = false;
    ASSERT_TRUE(command.run(names, ImportOptions {}));
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:10000  Imports:0  Fails:10000  Skips:0"));
    EXPECT_EQ(command.state().fs.directoryScans(), 1);
}

// Refused for its size before a byte of it is read: a sparse file.
TEST_F(ImportFixture, DocumentLargerThanAMemoFailsUnread)
{
    writeDoc(QStringLiteral("docs/ti1002.asc"),
        "PRODUCT : Widget NUMBER : 1002\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\nTITLE : Plain\n\nText.\n");
    const QString big = path(QStringLiteral("docs/ti1001.asc"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PRODUCT : Widget NUMBER : 1001\r\n");
        ASSERT_TRUE(f.resize(TIList::maxMemoBytes() + 1));
    }
    ImportCommand command(*m_table, m_ui, dir());
    ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:1  Fails:1  Skips:0"));
    EXPECT_EQ(m_ui.resultItems, (QStringList { big + QStringLiteral(": failed"), QStringLiteral("TI1002: Imported") }));
    EXPECT_EQ(m_ui.resultReasons,
        (QStringList { QStringLiteral("the text of TIText is too long for a memo (268431352 bytes, at most 268431351)"),
            QString() }));
}

// A name that is not UTF-8 opens as its bytes; messages show U+FFFD.
TEST_F(ImportFixture, FileNamesThatAreNotUtf8)
{
    QDir().mkpath(path(QStringLiteral("docs")));
    const QByteArray docsBytes = QFile::encodeName(path(QStringLiteral("docs")));
    const QByteArray good = docsBytes + "/ti\xE9-good.asc";
    const QByteArray bad = docsBytes + "/ti\xE9-bad.asc";
    const QByteArray doc
        = "PRODUCT : Widget NUMBER : 1001\r\nVERSION : 2.0\r\nOS : DOS\r\nDATE : 7/20/95 PAGE : 1/1\r\n"
          "TITLE : Latin-1 named\r\n\r\nText.\r\n";
    for (const auto& [name, content] : { std::pair { good, doc }, std::pair { bad, QByteArray("no TI\r\n") } }) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    ImportCommand command(*m_table, m_ui, dir());
    QStringList progress;
    command.setProgress([&](qint64, qint64, const QString& p) { progress.append(QFileInfo(p).fileName()); });
    ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:2  Imports:1  Fails:1  Skips:0"));
    EXPECT_EQ(m_ui.resultItems,
        (QStringList { path(QStringLiteral("docs/ti\uFFFD-bad.asc: failed")), QStringLiteral("TI1001: Imported") }));
    EXPECT_EQ(progress, (QStringList { QStringLiteral("ti\uFFFD-bad.asc"), QStringLiteral("ti\uFFFD-good.asc") }));
    EXPECT_EQ(record(QStringLiteral("TI1001")).TITitle, QStringLiteral("Latin-1 named"));
    for (const QByteArray& name : { good, bad })
        EXPECT_EQ(::unlink(name.constData()), 0);
}

} // namespace
