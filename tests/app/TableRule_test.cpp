#include "app/Cli.h"
#include "export/TableRecordSource.h"
#include "table/TIList.h"
#include "table/TIListReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What each way into the table says of a TI list whose TIName is 12 wide.
const QString kRefusal
    = QStringLiteral("TILIST.DB is not a TI list table: field 1 is TIName (alpha 12), expected TIName (alpha 8)");

class WideNameTableTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir cache;
    QByteArray savedCache;

    void SetUp() override
    {
        for (const char* name : { "TILIST.DB", "TILIST.MB" }) {
            const QString from = QStringLiteral(TILIST_TESTDATA "/wide-tiname/") + QLatin1String(name);
            ASSERT_TRUE(QFile::copy(from, dir.filePath(QLatin1String(name)))) << name;
        }
        // search keeps its index where the user's cache is.
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    }
    void TearDown() override
    {
        if (savedCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache);
    }
};

TEST_F(WideNameTableTest, EveryCommandRefusesIt)
{
    const QString output = dir.filePath(QStringLiteral("out.csv"));
    const std::vector<QStringList> commands {
        { QStringLiteral("list") },
        { QStringLiteral("list"), QStringLiteral("--json") },
        { QStringLiteral("show"), QStringLiteral("TI123456789") },
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), output },
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl"), QStringLiteral("-o"),
            QStringLiteral("-") },
        { QStringLiteral("search"), QStringLiteral("body") },
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), output,
            QStringLiteral("--query"), QStringLiteral("body") },
    };
    for (const QStringList& command : commands) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        Cli cli(o, e, i);
        const int status
            = cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"), dir.path() } + command);
        o.flush();
        e.flush();
        const std::string name = command.join(u' ').toStdString();
        EXPECT_EQ(status, 2) << name;
        EXPECT_TRUE(out.isEmpty()) << name << ": " << out.toStdString();
        EXPECT_EQ(err.toStdString(), QString(QStringLiteral("tilist: ") + kRefusal + u'\n').toStdString()) << name;
        EXPECT_FALSE(QFile::exists(output)) << name;
    }
}

TEST_F(WideNameTableTest, TheFormAndTheReadersRefuseIt)
{
    for (const TIList::Access access : { TIList::Access::ReadOnly, TIList::Access::ReadWrite }) {
        const auto form = TIList::open(dir.path(), access);
        ASSERT_FALSE(form.ok());
        EXPECT_EQ(form.error().toStdString(), kRefusal.toStdString());
    }
    const QString path = dir.filePath(QStringLiteral("TILIST.DB"));
    const auto reader = TIListReader::open(path);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().toStdString(), kRefusal.toStdString());
    const auto known = TIListReader::openKnown(path, { TIRecordPlace { 1, 0 } });
    ASSERT_FALSE(known.ok());
    EXPECT_EQ(known.error().toStdString(), kRefusal.toStdString());
    const auto source = TableRecordSource::open(path);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(source.error().toStdString(), kRefusal.toStdString());
}

} // namespace
