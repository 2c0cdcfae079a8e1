#include "tests/import/ImportFixture.h"

#include "paradox/FaultInjection.h"
#include "tests/import/FileSizeLimit.h"

#include <csignal>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray header = "PRODUCT : Widget Studio NUMBER : 9999\nVERSION : 2.0\nOS : DOS\n"
                          "DATE : July 20, 1995 PAGE : 1/1\nTITLE : A note\n\n";
const QByteArray withSection = header + "Intended Audience\nAll\n\nText.\n";

// One document, docs/ti0001.asc, that fails for one reason each. The import
// is run over it alone; what the case does to the working directory or to
// the file once the search has found it sets the failure up.
struct ReasonCase {
    const char* name;
    QByteArray document; // "\n" is written as CR/LF
    const char* reason;
    // Done to the working directory first.
    std::function<void(const QString& dir)> prepare = {};
    // Done to the document once found, before it is opened.
    std::function<void(const QString& path)> replace = {};
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool readOnlyTable = false;
    bool rootCannotSee = false; // permissions do not hold root back
    qint64 failReadAfter = -1; // the disk fails to read the document from this byte on
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

void makeFifo(const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
}

// clang-format off
const ReasonCase reasonCases[] = {
    // The file itself.
    { "missing", withSection, "No such file or directory", {}, [](const QString& p) { QFile::remove(p); } },
    { "directory", withSection, "is a directory",
        {}, [](const QString& p) { QFile::remove(p); QDir().mkpath(p); } },
    { "fifo", withSection, "is not a regular file", {}, [](const QString& p) { makeFifo(p); } },
    { "unreadable", withSection, "Permission denied",
        {}, [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0); }, RLIM_INFINITY, false, true },
    // The header, line by line.
    { "empty", "", "the file has no text" },
    { "blankOnly", "  \n\t\n\n", "the file has no text" },
    { "notProduct", "PRODUCER : Widget NUMBER : 1\n", "the first line is not a PRODUCT line" },
    { "productWithoutColons", "PRODUCT Widget NUMBER 1\n", "the first line is not a PRODUCT line" },
    { "noNumberLabel", "PRODUCT : Widget No : 1\n", "the product line has no NUMBER" },
    { "noNumber", "PRODUCT : Widget NUMBER :   \n", "the product line has no document number" },
    { "nameTooLong", "PRODUCT : Widget NUMBER : 123456789\n", "the name TI123456789 is longer than 8 characters" },
    { "nameOutsideCodePage", "PRODUCT : Widget NUMBER : 50\xD0\xB6" "2\n",
        "the name TI50?2 cannot be stored in code page 1252" },
    { "nameWithNul", QByteArray("PRODUCT : Widget NUMBER : 50") + '\0' + "2\n",
        "the name TI50?2 cannot be stored in code page 1252" },
    { "endsBeforeVersion", "PRODUCT : Widget NUMBER : 1\n\n", "the file ends before the VERSION line" },
    { "versionWithoutColon", "PRODUCT : Widget NUMBER : 1\nVERSION 2.0\n", "the VERSION line is missing" },
    { "endsBeforeOs", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\n", "the file ends before the OS line" },
    { "notOs", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nSYSTEM : DOS\n", "the OS line is missing" },
    { "endsBeforeDate", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nOS : DOS\n", "the file ends before the DATE line" },
    { "dateWithoutPage", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nOS : DOS\nDATE : July 20, 1995\n",
        "the DATE line has no PAGE" },
    { "notDate", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nOS : DOS\nWHEN : 7/20/95 PAGE : 1/1\n",
        "the DATE line is missing" },
    { "endsBeforeTitle", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\n",
        "the file ends before the TITLE line" },
    { "notTitle", "PRODUCT : Widget NUMBER : 1\nVERSION : 2.0\nOS : DOS\nDATE : 7/20/95 PAGE : 1/1\nSUBJECT : x\n",
        "the TITLE line is missing" },
    // tempMemo.txt, for a section and for the body.
    { "tempIsDirectory", withSection, "cannot create tempMemo.txt: is a directory",
        [](const QString& d) { QDir().mkpath(QDir(d).filePath(QStringLiteral("tempMemo.txt"))); } },
    { "tempIsFifo", header + "Text.\n", "cannot create tempMemo.txt: is not a regular file",
        [](const QString& d) { makeFifo(QDir(d).filePath(QStringLiteral("tempMemo.txt"))); } },
    { "tempCannotBeWritten", header + QByteArray(100 * 1024, 'x') + "\n", "cannot write tempMemo.txt: the file size limit was reached",
        {}, {}, 64 * 1024 },
    { "sectionCannotBeWritten", header + "Intended Audience\n" + QByteArray(100 * 1024, 'x') + "\n\nText.\n",
        "cannot write tempMemo.txt: the file size limit was reached", {}, {}, 64 * 1024 },
    // The table.
    { "tableIsReadOnly", withSection, "TILIST.DB is read-only", {}, {}, RLIM_INFINITY, true },
    // The disk, in the head that every document is read with, and after it.
    { "readErrorInTheHead", withSection, "cannot read: Input/output error", {}, {}, RLIM_INFINITY, false, false, 20 },
    { "readErrorAfterTheHead", withSection + QByteArray(20 * 1024, 'b') + "\n", "cannot read: Input/output error",
        {}, {}, RLIM_INFINITY, false, false, 12 * 1024 },
};
// clang-format on

class ReasonTest : public ImportFixture, public ::testing::WithParamInterface<ReasonCase> { };

TEST_P(ReasonTest, TheFailedDocumentSaysWhy)
{
    const ReasonCase& c = GetParam();
    if (c.rootCannotSee && ::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold root back";
    const QString doc = writeDoc(QStringLiteral("docs/ti0001.asc"), c.document);
    if (c.prepare)
        c.prepare(dir());
    if (c.readOnlyTable) {
        m_table.reset();
        auto viewer = TIList::open(dir(), TIList::Access::ReadOnly);
        ASSERT_TRUE(viewer.ok()) << viewer.error().toStdString();
        m_table = std::move(*viewer);
    }
    ImportCommand command(*m_table, m_ui, dir());
    if (c.failReadAfter >= 0)
        command.setReadFunction(failingDisk(QStringLiteral("/ti0001.asc"), c.failReadAfter));
    if (c.replace) {
        command.setProgress([&](qint64, qint64, const QString& p) { c.replace(p); });
    }
    QStringList told;
    command.setFailed([&](const QString& p, const QString& reason) { told << p + QStringLiteral(": ") + reason; });
    m_ui.keepMessages = false;

    bool matched = false;
    withFileSizeLimit(c.fileSizeLimit, [&] {
        // A FIFO waited on would hang the run: the alarm ends it instead.
        ::alarm(60);
        matched = command.run({ doc }, ImportOptions {});
        ::alarm(0);
    });
    ::chmod(QFile::encodeName(doc).constData(), 0644);

    ASSERT_TRUE(matched);
    const QString reason = QString::fromUtf8(c.reason);
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0"));
    // The line stays as it was; the reason goes beside it.
    EXPECT_EQ(m_ui.resultItems, QStringList { doc + QStringLiteral(": failed") });
    EXPECT_EQ(m_ui.resultReasons, QStringList { reason });
    EXPECT_EQ(told, QStringList { doc + QStringLiteral(": ") + reason });
    EXPECT_EQ(command.state().resultReasons, QStringList { reason });
    EXPECT_EQ(m_table->recordCount(), 0);
    EXPECT_FALSE(m_table->hasPendingRecord());
}

INSTANTIATE_TEST_SUITE_P(Failures, ReasonTest, ::testing::ValuesIn(reasonCases),
    [](const ::testing::TestParamInfo<ReasonCase>& info) { return std::string(info.param.name); });

QByteArray numbered(int number, const QByteArray& body)
{
    return "PRODUCT : Widget Studio NUMBER : " + QByteArray::number(number)
        + "\nVERSION : 2.0\nOS : DOS\nDATE : July 20, 1995 PAGE : 1/1\nTITLE : A note\n\n" + body;
}

// A read error fails the document whether it was read ahead on the reading
// thread or by the import itself; a duplicate is still known from its head.
// Nothing of it was stored, so a run on a sound disk imports it whole.
TEST_F(ImportFixture, ADocumentTheDiskCannotReadIsNeverStoredCut)
{
    const QByteArray body = QByteArray(20 * 1024, 'b') + "\n";
    const QString bad = writeDoc(QStringLiteral("bad/ti0001.asc"), numbered(1, body));
    writeDoc(QStringLiteral("good/ti0002.asc"), numbered(2, body));
    writeDoc(QStringLiteral("bad/ti0003.asc"), numbered(3, body));
    const QStringList patterns { QStringLiteral("bad/ti0001.asc"), QStringLiteral("good/ti0002.asc"),
        QStringLiteral("bad/ti0003.asc") };
    for (const bool pipelined : { false, true }) {
        SCOPED_TRACE(pipelined ? "pipelined" : "one by one");
        ASSERT_TRUE(m_table->empty().ok());
        ImportCommand command(*m_table, m_ui, dir());
        command.setPipelined(pipelined);
        ASSERT_TRUE(command.run({ QStringLiteral("bad/ti0003.asc") }, ImportOptions {}));

        command.setReadFunction(failingDisk(QStringLiteral("/bad/"), 12 * 1024));
        ASSERT_TRUE(command.run(patterns, ImportOptions {}));
        EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:3  Imports:1  Fails:1  Skips:1"));
        EXPECT_EQ(m_ui.resultItems,
            (QStringList { QStringLiteral("TI3: Skipped, Already exists"), bad + QStringLiteral(": failed"),
                QStringLiteral("TI2: Imported") }));
        EXPECT_EQ(m_ui.resultReasons,
            (QStringList { QString(), QStringLiteral("cannot read: Input/output error"), QString() }));
        EXPECT_EQ(m_table->recordCount(), 2);

        command.setReadFunction({});
        ASSERT_TRUE(command.run(patterns, ImportOptions {}));
        EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:3  Imports:1  Fails:0  Skips:2"));
        EXPECT_EQ(record(QStringLiteral("TI1")).TIText.count(u'b'), 20 * 1024);
    }
}

// A commit that cannot write its records fails the documents it held, and
// only those: the groups committed before stay imported.
TEST_F(ImportFixture, AFailedCommitFailsOnlyTheDocumentsItHeld)
{
    QStringList shown;
    for (int n = 1; n <= 5; ++n)
        shown << writeDoc(QStringLiteral("docs/ti000%1.asc").arg(n), numbered(n, "Text.\n"));
    ImportCommand command(*m_table, m_ui, dir());
    command.setCommitEvery(2, 3600 * 1000);
    std::optional<paradox::testing::ScopedFaults> failing;
    command.setProgress([&](qint64 n, qint64, const QString&) {
        if (n == 3) {
            paradox::testing::Faults f;
            f.failChange = 1; // the commit's first write: the records are kept until then
            failing.emplace(f);
        }
    });
    ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    failing.reset();
    const QString why
        = QStringLiteral("TILIST.DB may not be on disk: TILIST.DB: cannot write: No space left on device");
    EXPECT_EQ(command.syncFailure(), why);
    // The run ends at the failed commit, after the fourth document.
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:4  Imports:2  Fails:2  Skips:0"));
    EXPECT_EQ(m_ui.resultItems,
        (QStringList { shown[3] + QStringLiteral(": failed"), shown[2] + QStringLiteral(": failed"),
            QStringLiteral("TI1: Imported"), QStringLiteral("TI2: Imported") }));
    EXPECT_EQ(m_ui.resultReasons, (QStringList { why, why, QString(), QString() }));
    auto reader = TIList::open(dir(), TIList::Access::ReadOnly);
    ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
    EXPECT_EQ((*reader)->recordCount(), 2);
}

// The names of the stored records cannot be read: no document can be known
// to be new, so none is stored, and the run stops there with the table's reason.
TEST_F(ImportFixture, ANameLookupTheDiskCannotReadStopsTheRun)
{
    writeDoc(QStringLiteral("docs/ti0001.asc"), numbered(1, "One.\n"));
    writeDoc(QStringLiteral("docs/ti0002.asc"), numbered(2, "Two.\n"));
    ASSERT_TRUE(ImportCommand(*m_table, m_ui, dir()).run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    writeDoc(QStringLiteral("docs/ti0003.asc"), numbered(3, "Three.\n"));
    // Opened anew: its names are read at the first lookup.
    m_table.reset();
    auto reopened = TIList::open(dir());
    ASSERT_TRUE(reopened.ok()) << reopened.error().toStdString();
    m_table = std::move(*reopened);

    ImportCommand command(*m_table, m_ui, dir());
    {
        const paradox::testing::ScopedFaults faults({ .failRead = 1, .error = EIO });
        ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    }
    const QString reason = QStringLiteral("TILIST.DB: cannot read: Input/output error");
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0"));
    EXPECT_EQ(m_ui.resultReasons, QStringList { reason });
    EXPECT_EQ(command.runFailure(), QStringLiteral("the import stopped: ") + reason);
    EXPECT_EQ(m_table->recordCount(), 2);

    ASSERT_TRUE(command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}));
    EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:3  Imports:1  Fails:0  Skips:2"));
    EXPECT_TRUE(command.runFailure().isEmpty());
    EXPECT_EQ(m_table->recordCount(), 3);
}

// The table's own reason reaches the result: here the memo file cannot grow.
TEST_F(ImportFixture, TheTablesReasonForRefusingARecordIsKept)
{
    const QString doc = writeDoc(QStringLiteral("ti9999.asc"), withSection + QByteArray(20 * 1024, 'c') + "\n");
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    const QString mb = path(QStringLiteral("TILIST.MB"));
    bool stored = true;
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(QFileInfo(mb).size() + 8 * 1024);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    stored = reader.ImportTI(doc);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(stored);
    EXPECT_EQ(state.resultArray, QStringList { doc + QStringLiteral(": failed") });
    ASSERT_EQ(state.resultReasons.size(), 1);
    EXPECT_EQ(state.resultReasons[0], reader.failureReason());
    EXPECT_TRUE(reader.failureReason().contains(QStringLiteral("the file size limit was reached")))
        << reader.failureReason().toStdString();
    EXPECT_EQ(m_table->recordCount(), 0);
}

// Past the file size limit every later document would fail the same way: the
// run stops at the first, whether the table or tempMemo.txt met the limit.
TEST_F(ImportFixture, TheFileSizeLimitStopsTheRun)
{
    const struct {
        const char* name;
        int lines; // of 1,000 bytes, each 1,003 in tempMemo.txt
        rlim_t limit;
        const char* reason;
    } cases[] = {
        // More than the table keeps for its commit, so that the record's memo
        // is written at once: tempMemo.txt fits, TILIST.MB does not.
        { "the table", 17 * 1024, rlim_t(17 * 1024 * 1003 + 20 * 1024),
            "TILIST.MB: cannot write: the file size limit was reached" },
        { "tempMemo.txt", 100, 64 * 1024, "cannot write tempMemo.txt: the file size limit was reached" },
    };
    // A memo file larger than any one document, so that the table's limit is met in TILIST.MB, not in tempMemo.txt.
    writeDoc(QStringLiteral("seed/ti0009.asc"), numbered(9, QByteArray(40 * 1024, 's') + "\n"));
    ASSERT_TRUE(ImportCommand(*m_table, m_ui, dir()).run({ QStringLiteral("seed/ti0009.asc") }, ImportOptions {}));
    ASSERT_TRUE(m_table->sync().ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(path(QStringLiteral("docs"))).entryList(QDir::Files))
            QFile::remove(path(QStringLiteral("docs/") + name));
        QByteArray body;
        for (int i = 0; i < c.lines; ++i)
            body += QByteArray(1000, 'x') + "\n";
        for (int n = 1; n <= 3; ++n)
            writeDoc(QStringLiteral("docs/ti000%1.asc").arg(n), numbered(n, body));
        ImportCommand command(*m_table, m_ui, dir());
        m_ui.keepMessages = false;
        bool matched = false;
        withFileSizeLimit(
            c.limit, [&] { matched = command.run({ QStringLiteral("docs/ti*.asc") }, ImportOptions {}); });
        ASSERT_TRUE(matched);
        const QString reason = QString::fromUtf8(c.reason);
        EXPECT_EQ(m_ui.resultTitle, QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0"));
        EXPECT_EQ(m_ui.resultReasons, QStringList { reason });
        EXPECT_EQ(command.runFailure(), QStringLiteral("the import stopped: ") + reason);
        EXPECT_EQ(m_table->recordCount(), 1);
    }
}

// Reasons stand beside their own lines: failures and skips go to the front,
// imports to the back.
TEST_F(ImportFixture, ReasonsStayBesideTheirLines)
{
    writeDoc(QStringLiteral("docs/ti0001.asc"), withSection);
    const QString bad = writeDoc(QStringLiteral("docs/ti0002.asc"), "PRODUCT : Widget No : 1\n");
    writeDoc(QStringLiteral("docs/ti0003.asc"), withSection);
    const QString empty = writeDoc(QStringLiteral("docs/ti0004.asc"), "");
    ImportCommand command(*m_table, m_ui, dir());
    ASSERT_TRUE(command.run({ path(QStringLiteral("docs/ti*.asc")) }, ImportOptions {}));
    EXPECT_EQ(m_ui.resultItems,
        (QStringList { empty + QStringLiteral(": failed"), QStringLiteral("TI9999: Skipped, Already exists"),
            bad + QStringLiteral(": failed"), QStringLiteral("TI9999: Imported") }));
    EXPECT_EQ(m_ui.resultReasons,
        (QStringList { QStringLiteral("the file has no text"), QString(),
            QStringLiteral("the product line has no NUMBER"), QString() }));
}

} // namespace
