// Exports as files on disk: streaming to a temporary name, write errors,
// replacing an earlier output, a txt directory read back by the import.
#include "export/Exporter.h"
#include "export/RecordListSource.h"
#include "export/TIDocumentText.h"
#include "export/TableRecordSource.h"
#include "tests/export/ExportFixture.h"

#include <QDirIterator>

#include <memory>

namespace {

// Passes writes on to the file until the disk is "full".
class FullDisk : public QIODevice {
public:
    FullDisk(QIODevice& inner, std::shared_ptr<qint64> room)
        : m_inner(inner)
        , m_room(std::move(room))
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (*m_room <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        const qint64 n = m_inner.write(data, std::min(size, *m_room));
        *m_room -= n;
        return n;
    }

private:
    QIODevice& m_inner;
    std::shared_ptr<qint64> m_room;
};

std::vector<TIRecord> manyRecords(int count)
{
    std::vector<TIRecord> records;
    for (int i = 0; i < count; ++i) {
        TIRecord r;
        r.TIName = QStringLiteral("TI%1").arg(1000 + i);
        r.TITitle = QStringLiteral("Document %1").arg(i);
        r.TIProduct = QStringLiteral("DataDesk");
        r.TIDate = QDate(1995, 1, 1).addDays(i);
        r.TIPages = QStringLiteral("1");
        r.TIText = QStringLiteral("A body line that fills the document. \r\n").repeated(50);
        records.push_back(r);
    }
    return records;
}

// Everything under dir, relative, sorted.
QStringList entriesUnder(const QString& dir)
{
    QStringList all;
    QDirIterator it(
        dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(dir).relativeFilePath(it.next());
    all.sort();
    return all;
}

struct FormatCase {
    const char* name;
    ExportFormat format;
    const char* path;
};

class ExportFormats : public ::testing::TestWithParam<FormatCase> {
protected:
    QTemporaryDir dir;
    RecordListSource source { manyRecords(200) };
    QString path() const { return dir.filePath(QLatin1String(GetParam().path)); }
};

TEST_P(ExportFormats, AWriteErrorPartWayIsReportedAndLeavesNothing)
{
    auto room = std::make_shared<qint64>(70 * 1024);
    Exporter exporter(source, [room](QIODevice& file) { return std::make_unique<FullDisk>(file, room); });
    int64_t done = 0;
    exporter.setProgress([&](int64_t n, int64_t) { done = n; });
    const Status s = exporter.run(GetParam().format, path(), source.allPositions());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().contains(u"No space left on device")) << s.error().toStdString();
    EXPECT_GT(done, 0) << "the failure came part way";
    EXPECT_LT(done, 100) << "and stopped the export";
    EXPECT_EQ(entriesUnder(dir.path()), QStringList()) << "no output and no temporary left";
}

TEST_P(ExportFormats, AnExistingPathIsReplacedOnlyWhenForcedAndSurvivesAFailure)
{
    Exporter exporter(source);
    ASSERT_TRUE(exporter.run(GetParam().format, path(), { 0 }).ok());
    const QStringList first = entriesUnder(dir.path());

    const Status refused = exporter.run(GetParam().format, path(), { 1, 2 });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(u"exists")) << refused.error().toStdString();

    exporter.setForce(true);
    auto room = std::make_shared<qint64>(70 * 1024);
    Exporter failing(source, [room](QIODevice& file) { return std::make_unique<FullDisk>(file, room); });
    failing.setForce(true);
    EXPECT_FALSE(failing.run(GetParam().format, path(), source.allPositions()).ok());
    EXPECT_EQ(entriesUnder(dir.path()), first) << "the old output stays whole";

    ASSERT_TRUE(exporter.run(GetParam().format, path(), { 1, 2 }).ok());
    const QStringList replaced = entriesUnder(dir.path());
    if (GetParam().format == ExportFormat::Txt) {
        EXPECT_EQ(replaced,
            QStringList({ QStringLiteral("out"), QStringLiteral("out/TI1001.asc"), QStringLiteral("out/TI1002.asc") }));
    } else {
        EXPECT_EQ(replaced, first);
        EXPECT_TRUE(readBytes(path()).contains("TI1002"));
        EXPECT_FALSE(readBytes(path()).contains("TI1000"));
    }
}

INSTANTIATE_TEST_SUITE_P(All, ExportFormats,
    ::testing::Values(FormatCase { "txt", ExportFormat::Txt, "out" },
        FormatCase { "csv", ExportFormat::Csv, "out.csv" }, FormatCase { "jsonl", ExportFormat::Jsonl, "out.jsonl" },
        FormatCase { "html", ExportFormat::Html, "out.html" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TxtExport, ImportingTheDirectoryGivesBackTheSameRecords)
{
    for (const bool strip : { false, true }) {
        SCOPED_TRACE(strip ? "strip" : "keep");
        ImportedTable first;
        writeBytes(first.path(QStringLiteral("docs/a.asc")),
            "PRODUCT : DataDesk   NUMBER : 1\r\nVERSION : 1\r\nOS : DOS\r\nDATE : May 1, 1996  PAGE : 1/2\r\n"
            "TITLE : One\r\n\r\nIntended Audience:\r\n\r\nAll\r\n  of them.\r\n\r\nBody.\r\nMore body.\r\n");
        writeBytes(first.path(QStringLiteral("docs/b.asc")),
            "PRODUCT : DataDesk   NUMBER : 2\r\nVERSION : 1\r\nOS : DOS\r\nDATE :   PAGE :\r\nTITLE : Two\r\n\r\n"
            "OS/2 first.\r\nPrerequisites: none.\r\n");
        writeBytes(first.path(QStringLiteral("docs/c.asc")),
            "PRODUCT : DataDesk   NUMBER : 3\r\nVERSION : 1\r\nOS : DOS\r\nDATE : 1996-05-01  PAGE : 1/1\r\n"
            "TITLE : Three\r\n");
        ASSERT_EQ(first.import(first.path(QStringLiteral("docs/*.asc")), strip), 3);
        const auto originals = first.records();

        auto source = TableRecordSource::open(first.path(QStringLiteral("TILIST.DB")));
        ASSERT_TRUE(source.ok()) << source.error().toStdString();
        Exporter exporter(**source);
        const QString out = first.path(QStringLiteral("out"));
        const Status s = exporter.run(ExportFormat::Txt, out, (*source)->allPositions());
        ASSERT_TRUE(s.ok()) << s.error().toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files),
            QStringList({ QStringLiteral("TI1.asc"), QStringLiteral("TI2.asc"), QStringLiteral("TI3.asc") }));
        EXPECT_EQ(QString::fromUtf8(readBytes(out + QStringLiteral("/TI1.asc"))),
            TIDocumentText::text(originals.at(QStringLiteral("TI1"))));

        ImportedTable second;
        ASSERT_EQ(second.import(out + QStringLiteral("/*.asc"), strip), 3);
        const auto copies = second.records();
        ASSERT_EQ(copies.size(), originals.size());
        for (const auto& [name, record] : originals)
            expectSameRecord(copies.at(name), record, name.toStdString());
    }
}

TEST(TxtExport, FileNamesStayInTheDirectoryAndDoNotCollide)
{
    std::vector<TIRecord> records = manyRecords(4);
    records[0].TIName = QStringLiteral("TI1/2");
    records[1].TIName = QStringLiteral("TI1_2");
    records[2].TIName = QStringLiteral("..");
    records[3].TIName = QStringLiteral("TI../x");
    RecordListSource source(records);
    QTemporaryDir dir;
    const Status s
        = Exporter(source).run(ExportFormat::Txt, dir.filePath(QStringLiteral("out")), source.allPositions());
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    EXPECT_EQ(entriesUnder(dir.path()),
        QStringList({ QStringLiteral("out"), QStringLiteral("out/TI.._x.asc"), QStringLiteral("out/TI1_2-2.asc"),
            QStringLiteral("out/TI1_2.asc"), QStringLiteral("out/_...asc") }));
}

TEST(TxtExport, AForcedExportDoesNotReplaceADirectoryOfOtherFiles)
{
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("mine/notes.txt")), "my own notes");
    RecordListSource source(manyRecords(1));
    Exporter exporter(source);
    exporter.setForce(true);
    const Status s = exporter.run(ExportFormat::Txt, dir.filePath(QStringLiteral("mine")), { 0 });
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().contains(u"not replaced")) << s.error().toStdString();
    EXPECT_EQ(entriesUnder(dir.path()), QStringList({ QStringLiteral("mine"), QStringLiteral("mine/notes.txt") }));
    // Nor a file with a directory of that name beside it in the way.
    EXPECT_FALSE(exporter.run(ExportFormat::Csv, dir.filePath(QStringLiteral("mine")), { 0 }).ok());
}

TEST(DocumentFile, OneRecordAsATIDocument)
{
    QTemporaryDir dir;
    RecordListSource source(manyRecords(2));
    const QString path = dir.filePath(QStringLiteral("TI1001.asc"));
    ASSERT_TRUE(Exporter(source).writeDocument(1, path).ok());
    EXPECT_EQ(QString::fromUtf8(readBytes(path)), TIDocumentText::text(manyRecords(2)[1]));
    EXPECT_FALSE(Exporter(source).writeDocument(1, path).ok()) << "not replaced unless forced";
}

} // namespace
