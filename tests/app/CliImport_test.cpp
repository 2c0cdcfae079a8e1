#include "app/ImportCli.h"
#include "paradox/FaultInjection.h"
#include "table/TIList.h"
#include "tests/app/CliTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(CliTest, ImportPrintsTotalsAndResultLinesThenListShowsTheRecords)
{
    const CliRun first = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/ti*.asc") });
    EXPECT_EQ(first.status, 1) << "one document failed";
    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << first.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Files:3  Imports:2  Fails:1  Skips:0"));
    EXPECT_EQ(lines[1], QDir(path("docs/ti1003.asc")).absolutePath() + QStringLiteral(": failed"));
    EXPECT_EQ(lines[2], QStringLiteral("TI1001: Imported"));
    EXPECT_EQ(lines[3], QStringLiteral("TI1002: Imported"));
    // Why it failed goes to stderr, one line for the document.
    EXPECT_EQ(first.err,
        QStringLiteral("tilist: ") + QDir(path("docs/ti1003.asc")).absolutePath()
            + QStringLiteral(": the first line is not a PRODUCT line\n"));

    const CliRun list = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out,
        QStringLiteral("TI1001\tInstalling the server\tWidget Server\t4.5\tAll\t1995-07-20\t1\n"
                       "TI1002\tTuning the cache\tWidget Server\t4.5\tAll\t1995-07-20\t1\n"));

    const CliRun json = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(root.value(u"version_byte").toInt(), 9);
    EXPECT_EQ(root.value(u"code_page").toInt(), 1252);
    EXPECT_EQ(root.value(u"fields").toArray().size(), 11);
    const QJsonArray records = root.value(u"records").toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].toObject().value(u"TIText").toString(),
        QStringLiteral("The body of the document. \r\nIt has two lines. \r\n"));
    // An empty memo reads as empty text, as the engines that wrote the samples do.
    EXPECT_EQ(records[0].toObject().value(u"TIAudience"), QJsonValue(QString()));

    const CliRun again = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), path("docs/ti1001.asc"),
        path("docs/ti1002.asc") });
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("Files:2  Imports:0  Fails:0  Skips:2\n"))) << again.out.toStdString();
}

TEST_F(CliTest, NothingMatchingIsReportedOnStderr)
{
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/*.txt") });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No files found matching docs/*.txt"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(CliTest, ATableInUseIsNotWritten)
{
    auto holder = TIList::open(dir.path());
    ASSERT_TRUE(holder.ok());
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("TILIST.DB is in use by another program"))) << r.err.toStdString();
    EXPECT_EQ((*holder)->recordCount(), 0);
}

TEST_F(CliTest, ImportWithTempMemoAFifoFailsEachDocumentWithoutWaiting)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("tempMemo.txt")).constData(), 0666), 0);
    ::alarm(60);
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    ::alarm(0);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Files:3  Imports:0  Fails:3  Skips:0\n"))) << r.out.toStdString();
    const QStringList errors = r.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 3) << r.err.toStdString();
    EXPECT_EQ(errors[0],
        QStringLiteral("tilist: ") + path("docs/ti1001.asc")
            + QStringLiteral(": cannot create tempMemo.txt: is not a regular file"));
    EXPECT_TRUE(errors[2].endsWith(QStringLiteral("ti1003.asc: the first line is not a PRODUCT line")));
}

// A commit that fails at the end fails the whole run: a sync that fails, or
// a write of the records kept for it. The totals still come, the reason with
// them, and the document counts as failed: it may not be stored.
TEST_F(CliTest, AFailedCommitFailsTheRun)
{
    struct Case {
        const char* name;
        paradox::testing::Faults faults;
        const char* says;
    };
    // The first sync marks the table as being written; the second, at the
    // end of the run, is the memo file's. Only the records' writes need room.
    paradox::testing::Faults failedSync;
    failedSync.failSync = 2;
    failedSync.error = EIO;
    paradox::testing::Faults diskFull;
    diskFull.failAfterBytes = 0;
    for (const Case& c : { Case { "sync", failedSync, "TILIST.MB: cannot sync: Input/output error" },
             Case { "write", diskFull, "TILIST.DB: cannot write: No space left on device" } }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tableDir;
        auto table = TIList::open(tableDir.path());
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        std::optional<paradox::testing::ScopedFaults> failing(std::in_place, c.faults);
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        CliContext context { o, e, i, tableDir.path(), false };
        const int status = importInto(context, **table, { path("docs/ti1001.asc") }, ImportOptions {}, false);
        o.flush();
        e.flush();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out,
            QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0\n") + QDir(path("docs/ti1001.asc")).absolutePath()
                + QStringLiteral(": failed\n"));
        EXPECT_EQ(err, QStringLiteral("tilist: TILIST.DB may not be on disk: ") + QLatin1String(c.says) + u'\n');

        // The disk mended, the session writes on.
        failing.reset();
        out.clear();
        err.clear();
        EXPECT_EQ(importInto(context, **table, { path("docs/ti1002.asc") }, ImportOptions {}, false), 0);
        EXPECT_EQ(err, QString());
    }
}

TEST_F(CliTest, ReplacedCharactersGetAReasonLineOnStderr)
{
    writeFile(path("docs/ti1004.asc"), document("1004", "Snow \xE2\x98\x83"));
    const CliRun run
        = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/ti1004.asc") });
    EXPECT_EQ(run.status, 0);
    const QString reason = QDir(path("docs/ti1004.asc")).absolutePath()
        + QStringLiteral(": characters code page 1252 cannot hold became \"?\": 1 in TITitle");
    EXPECT_EQ(run.err, QStringLiteral("tilist: ") + reason + u'\n');
    // The result lines stay as they are: the reason goes to stderr alone.
    EXPECT_EQ(run.out, QStringLiteral("Files:1  Imports:1  Fails:0  Skips:0\nTI1004: Imported\n"));
}

TEST_F(CliTest, ProgressLineOnATerminal)
{
    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    cli.setInteractive(true);
    EXPECT_EQ(cli.run({ QStringLiteral("tilist"), QStringLiteral("-C"), dir.path(), QStringLiteral("import"),
                  QStringLiteral("docs/ti*.asc") }),
        1);
    e.flush();
    // Drawn in place, and cleared before a failed document's reason line and
    // before the results.
    EXPECT_TRUE(err.startsWith(QStringLiteral("\r1/3 ti1001.asc"))) << err.toStdString();
    const qsizetype reason = err.indexOf(QStringLiteral("tilist: "));
    ASSERT_GT(reason, 0) << err.toStdString();
    EXPECT_EQ(err[reason - 1], u'\r') << err.toStdString();
    const QString afterLastLine = err.mid(err.lastIndexOf(u'\n') + 1);
    EXPECT_TRUE(afterLastLine.isEmpty() || afterLastLine.endsWith(u'\r')) << err.toStdString();
}

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> { };

// A signal while the third file waits for its answer: that document is the
// last, the table is synced, the totals and result lines are printed.
TEST_P(SignalTest, StopsAfterTheCurrentDocument)
{
    writeFile(path("docs/ti1004.asc"), document("1004", "Fourth"));
    writeFile(path("docs/ti1005.asc"), document("1005", "Fifth"));
    QProcess p;
    p.start(QStringLiteral(TILIST_BINARY),
        { QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("--confirm"),
            QStringLiteral("docs/ti*.asc") });
    ASSERT_TRUE(p.waitForStarted());
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    for (int asked = 0; asked < 3;) {
        ASSERT_TRUE(p.waitForReadyRead(10000)) << err.toStdString();
        err += p.readAllStandardError();
        for (; asked < err.count("[y/n/c]"); ++asked) {
            if (asked == 2) {
                ASSERT_EQ(::kill(pid_t(p.processId()), GetParam().signal), 0);
            }
            p.write("y\n");
        }
    }
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().status);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Files:3  Imports:2  Fails:1  Skips:0"),
            QDir(path("docs/ti1003.asc")).absolutePath() + QStringLiteral(": failed"),
            QStringLiteral("TI1001: Imported"), QStringLiteral("TI1002: Imported") }));
    EXPECT_EQ(err.count("[y/n/c]"), 3);
    err += p.readAllStandardError();
    // Said last, after the results, with the counts of the run.
    EXPECT_TRUE(err.endsWith("\ntilist: stopped after 3 of 5 files\n")) << err.toStdString();

    const CliRun list = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(list.out.count(u'\n'), 2) << list.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
    ::testing::Values(SignalCase { "interrupt", SIGINT, 130 }, SignalCase { "terminate", SIGTERM, 143 }),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Under a file size limit the program is not killed: the commit's write past
// it fails, the documents it held count as failed, the table keeps what was
// committed before, and the rerun imports them.
TEST_F(CliTest, TheFileSizeLimitFailsTheCommitAndKeepsWhatWasStored)
{
    QFile::remove(path("docs/ti1003.asc"));
    for (int n = 1001; n <= 1010; ++n)
        writeFile(path(QStringLiteral("docs/ti%1.asc").arg(n).toUtf8().constData()),
            document(QByteArray::number(n), "Title") + QByteArray(3000, 'x') + "\r\n");
    QProcess p;
    // Room for a few of the documents' memos only.
    p.setChildProcessModifier([] {
        const rlimit limit { 20 * 1024, 20 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(TILIST_BINARY), inDir(dir.path(), { QStringLiteral("import"), QStringLiteral("docs") }));
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 11);
    EXPECT_EQ(out.first(), QStringLiteral("Files:10  Imports:0  Fails:10  Skips:0"));
    EXPECT_EQ(out.filter(QStringLiteral(": failed")).size(), 10);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(err,
        QStringLiteral("tilist: TILIST.DB may not be on disk: TILIST.MB: cannot write: the file size limit was "
                       "reached\n"));

    const CliRun list = tilist(inDir(dir.path(), { QStringLiteral("list") }));
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, QString());
    const CliRun rest = tilist(inDir(dir.path(), { QStringLiteral("import"), QStringLiteral("docs") }));
    EXPECT_EQ(rest.status, 0) << rest.err.toStdString();
    EXPECT_TRUE(rest.out.startsWith(QStringLiteral("Files:10  Imports:10  Fails:0  Skips:0\n")))
        << rest.out.toStdString();
}

} // namespace
