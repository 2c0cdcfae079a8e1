// `tilist show` and `tilist export` as a user runs them.
#include "app/Cli.h"
#include "export/TIDocumentText.h"
#include "tests/export/ExportFixture.h"

#include <sys/stat.h>

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

class ShowExportCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* n : { "1001", "1002" }) {
            writeBytes(table.path(QStringLiteral("docs/ti%1.asc").arg(QLatin1String(n))),
                "PRODUCT : Widget Server        NUMBER : " + QByteArray(n)
                    + "\r\nVERSION : 4.5\r\nOS : All\r\nDATE : July 20, 1995    PAGE : 1/1\r\nTITLE : Document " + n
                    + "\r\n\r\nThe body.\r\n");
        }
        ASSERT_EQ(table.import(table.path(QStringLiteral("docs/*.asc")), false), 2);
        records = table.records();
        table.table.reset();
    }

    CliRun tilist(const QStringList& args)
    {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        Cli cli(o, e, i);
        const int status = cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"), table.dir() } + args);
        o.flush();
        e.flush();
        return { status, out, err };
    }

    ImportedTable table;
    std::map<QString, TIRecord> records;
};

TEST_F(ShowExportCli, ShowPrintsEachNamedDocumentAndFailsForAMissingOne)
{
    const CliRun both = tilist({ QStringLiteral("show"), QStringLiteral("TI1002"), QStringLiteral("TI1001") });
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out,
        TIDocumentText::text(records.at(QStringLiteral("TI1002")))
            + TIDocumentText::text(records.at(QStringLiteral("TI1001"))));
    EXPECT_EQ(both.err, QString());

    const CliRun missing = tilist({ QStringLiteral("show"), QStringLiteral("TI9"), QStringLiteral("TI1001") });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, TIDocumentText::text(records.at(QStringLiteral("TI1001"))));
    EXPECT_EQ(missing.err, QStringLiteral("tilist: TI9 is not in TILIST.DB\n"));

    EXPECT_EQ(tilist({ QStringLiteral("show") }).status, 2);
}

// As Go to TI takes them: the name in either case, or the number alone.
TEST_F(ShowExportCli, ShowAndExportTakeANameOrANumber)
{
    const QString text = TIDocumentText::text(records.at(QStringLiteral("TI1001")));
    for (const char* name : { "TI1001", "ti1001", "Ti1001", "1001" }) {
        const CliRun shown = tilist({ QStringLiteral("show"), QLatin1String(name) });
        EXPECT_EQ(shown.status, 0) << name << ": " << shown.err.toStdString();
        EXPECT_EQ(shown.out, text) << name;
    }
    const CliRun missing = tilist({ QStringLiteral("show"), QStringLiteral("1009") });
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, QStringLiteral("tilist: TI1009 is not in TILIST.DB\n"));

    const CliRun exported = tilist({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"),
        QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("1002"), QStringLiteral("ti1001") });
    EXPECT_EQ(exported.status, 0) << exported.err.toStdString();
    EXPECT_EQ(QDir(table.path(QStringLiteral("out"))).entryList(QDir::Files),
        QStringList({ QStringLiteral("TI1001.asc"), QStringLiteral("TI1002.asc") }));
}

TEST_F(ShowExportCli, ExportWritesTheNamedDocumentsOrAll)
{
    const CliRun all = tilist({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"),
        QStringLiteral("-o"), QStringLiteral("out") });
    EXPECT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_EQ(QDir(table.path(QStringLiteral("out"))).entryList(QDir::Files),
        QStringList({ QStringLiteral("TI1001.asc"), QStringLiteral("TI1002.asc") }));

    const CliRun named = tilist({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
        QStringLiteral("-o"), QStringLiteral("one.csv"), QStringLiteral("TI1002"), QStringLiteral("TI404") });
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, QStringLiteral("tilist: TI404 is not in TILIST.DB\n"));
    const QByteArray csv = readBytes(table.path(QStringLiteral("one.csv")));
    EXPECT_TRUE(csv.contains("\r\nTI1002,Document 1002,"));
    EXPECT_FALSE(csv.contains("TI1001"));
}

TEST_F(ShowExportCli, ExportRefusesBadUsageAndAnExistingPath)
{
    const QStringList noPath { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv") };
    EXPECT_EQ(tilist(noPath).status, 2);
    EXPECT_EQ(tilist({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("xls"),
                         QStringLiteral("-o"), QStringLiteral("x") })
                  .status,
        2);

    writeBytes(table.path(QStringLiteral("kept.html")), "mine");
    const QStringList args { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("html"),
        QStringLiteral("-o"), QStringLiteral("kept.html") };
    const CliRun refused = tilist(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(u"--force")) << refused.err.toStdString();
    EXPECT_EQ(readBytes(table.path(QStringLiteral("kept.html"))), "mine");

    EXPECT_EQ(tilist(args + QStringList { QStringLiteral("--force") }).status, 0);
    EXPECT_TRUE(readBytes(table.path(QStringLiteral("kept.html"))).startsWith("<!DOCTYPE html>"));
}

TEST_F(ShowExportCli, AWriteErrorIsReportedWithItsReason)
{
    const CliRun r = tilist({ QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl"),
        QStringLiteral("-o"), QStringLiteral("no/such/dir/out.jsonl") });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(u"No such file or directory")) << r.err.toStdString();
}

// Where the output goes: standard output for the one-file formats, never an
// empty name, and no file at all when no document is exported.
TEST_F(ShowExportCli, ExportOutputRules)
{
    const auto exportTo = [&](const char* format, const QString& output, const QStringList& more = {}) {
        return tilist(QStringList { QStringLiteral("export"), QStringLiteral("--format"), QLatin1String(format),
                          QStringLiteral("-o"), output }
            + more);
    };
    for (const char* format : { "csv", "jsonl", "html" }) {
        SCOPED_TRACE(format);
        const CliRun r = exportTo(format, QStringLiteral("-"), { QStringLiteral("TI1002") });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(u"Document 1002")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(u"Document 1001"));
        EXPECT_FALSE(QFileInfo::exists(table.path(QStringLiteral("-"))));
    }
    EXPECT_TRUE(exportTo("csv", QStringLiteral("-")).out.startsWith(QChar(0xFEFF))) << "the byte order mark";

    const CliRun txt = exportTo("txt", QStringLiteral("-"));
    EXPECT_EQ(txt.status, 2);
    EXPECT_EQ(txt.out, QString());
    const CliRun empty = exportTo("csv", QString());
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.err.contains(u"-o needs a PATH")) << empty.err.toStdString();

    // Only unknown names: nothing is written, not even a header row.
    for (const char* format : { "csv", "txt" }) {
        const CliRun none = exportTo(format, QStringLiteral("none"), { QStringLiteral("TI404") });
        EXPECT_EQ(none.status, 1);
        EXPECT_TRUE(none.err.contains(u"no documents to export")) << none.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(table.path(QStringLiteral("none")))) << format;
    }
}

TEST_F(ShowExportCli, TheTxtDirectoryFollowsTheUmask)
{
    for (const mode_t mask : { mode_t(022), mode_t(077) }) {
        const mode_t old = ::umask(mask);
        const QString out = QStringLiteral("out%1").arg(mask, 0, 8);
        const CliRun r = tilist(
            { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"), out });
        ::umask(old);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(table.path(out)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask) << out.toStdString();
    }
}

} // namespace
