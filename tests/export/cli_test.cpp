// `tilist show` and `tilist export` as a user runs them.
#include "app/Cli.h"
#include "export/TIDocumentText.h"
#include "tests/export/ExportFixture.h"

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

} // namespace
