// CSV, JSON Lines and HTML as other tools read them.
#include "app/Cli.h"
#include "export/CsvWriter.h"
#include "export/Exporter.h"
#include "export/HtmlWriter.h"
#include "export/RecordJson.h"
#include "export/TableRecordSource.h"
#include "tests/export/ExportFixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

TIRecord sample(const QString& name)
{
    TIRecord r;
    r.TIName = name;
    r.TITitle = QStringLiteral("Commas, \"quotes\" and caf\u00e9s");
    r.TIProduct = QStringLiteral(" Leading space");
    r.TIVersion = QStringLiteral("4.5");
    r.TIOS = QStringLiteral("Win 3.1");
    r.TIDate = QDate(1995, 7, 14);
    r.TIPages = QStringLiteral("3");
    r.TIAudience = QStringLiteral("Line one\r\nLine two, with a comma\r\n");
    r.TIText = QStringLiteral("Body \"quoted\" \r\n\r\nafter a blank line \r\n");
    return r;
}

QByteArray bytesOf(RecordWriter& writer, QBuffer& buffer, const std::vector<TIRecord>& records)
{
    writer.begin();
    for (const TIRecord& r : records)
        writer.write(r);
    writer.end();
    EXPECT_TRUE(writer.flush());
    return buffer.data();
}

// RFC 4180, strictly: a quote inside an unquoted field, or text after a
// closing quote, fails the test.
std::vector<QStringList> parseCsv(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool cellStarted = false;
    while (i < n) {
        if (!cellStarted && text[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= n) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return rows;
                }
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        cell += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text[i++];
            }
            if (i < n && text[i] != u',' && text[i] != u'\r') {
                ADD_FAILURE() << "text after a closing quote at " << i;
                return rows;
            }
            cellStarted = true;
            continue;
        }
        const QChar c = text[i];
        if (c == u',') {
            row << cell;
            cell.clear();
            cellStarted = false;
            ++i;
        } else if (c == u'\r') {
            if (i + 1 >= n || text[i + 1] != u'\n') {
                ADD_FAILURE() << "a CR without LF outside quotes at " << i;
                return rows;
            }
            row << cell;
            rows.push_back(row);
            row.clear();
            cell.clear();
            cellStarted = false;
            i += 2;
        } else if (c == u'"' || c == u'\n') {
            ADD_FAILURE() << "a quote or LF in an unquoted field at " << i;
            return rows;
        } else {
            cell += c;
            cellStarted = true;
            ++i;
        }
    }
    if (cellStarted || !row.isEmpty())
        ADD_FAILURE() << "the last row has no CR/LF";
    return rows;
}

TEST(CsvWriter, ReadsBackAsTheFieldsWithAHeaderRow)
{
    TIRecord blank;
    blank.TIName = QStringLiteral("TI2");
    blank.TIText = QStringLiteral("one run-together line ");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CsvWriter writer(buffer, recordjson::tiFieldNames());
    const QByteArray bytes = bytesOf(writer, buffer, { sample(QStringLiteral("TI1")), blank });

    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a UTF-8 byte order mark";
    const auto rows = parseCsv(QString::fromUtf8(bytes.sliced(3)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].join(u','),
        QStringLiteral("TIName,TITitle,TIProduct,TIVersion,TIOS,TIDate,TIPages,TIAudience,TIPreReqs,TIPurpose,TIText"));
    const TIRecord r = sample(QStringLiteral("TI1"));
    EXPECT_EQ(rows[1],
        QStringList({ r.TIName, r.TITitle, r.TIProduct, r.TIVersion, r.TIOS, QStringLiteral("1995-07-14"), r.TIPages,
            r.TIAudience, QString(), QString(), r.TIText }));
    EXPECT_EQ(rows[2], QStringList({ QStringLiteral("TI2"), {}, {}, {}, {}, {}, {}, {}, {}, {}, blank.TIText }));
}

struct CsvCellCase {
    const char* name;
    const char16_t* value;
    const char16_t* spreadsheetSafe; // the cell as read back with --spreadsheet-safe
};

void PrintTo(const CsvCellCase& c, std::ostream* os)
{
    *os << c.name;
}

class CsvCells : public ::testing::TestWithParam<CsvCellCase> { };

// Exact by default, as other CSV writers are; a formula a spreadsheet would run
// is made text only when asked.
TEST_P(CsvCells, ExactUnlessSpreadsheetSafe)
{
    const CsvCellCase& c = GetParam();
    TIRecord r;
    r.TIName = QStringLiteral("TI1");
    r.TITitle = QString::fromUtf16(c.value);
    r.TIText = QString::fromUtf16(c.value);
    r.TIDate = QDate(1995, 7, 14);
    for (const bool safe : { false, true }) {
        SCOPED_TRACE(safe ? "spreadsheet-safe" : "exact");
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CsvWriter writer(buffer, recordjson::tiFieldNames());
        writer.setSpreadsheetSafe(safe);
        const auto rows = parseCsv(QString::fromUtf8(bytesOf(writer, buffer, { r }).sliced(3)));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][1], QStringLiteral("TITitle")) << "the header row is the field names";
        const QString want = safe ? QString::fromUtf16(c.spreadsheetSafe) : r.TITitle;
        EXPECT_EQ(rows[1][1], want);
        EXPECT_EQ(rows[1][10], want) << "a memo alike";
        EXPECT_EQ(rows[1][5], QStringLiteral("1995-07-14"));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, CsvCells,
    ::testing::Values(CsvCellCase { "equals", u"=HYPERLINK(\"http://x\",\"y\")", u"'=HYPERLINK(\"http://x\",\"y\")" },
        CsvCellCase { "plus", u"+1", u"'+1" }, CsvCellCase { "minus", u"-2+3", u"'-2+3" },
        CsvCellCase { "at", u"@SUM(A1)", u"'@SUM(A1)" }, CsvCellCase { "tab", u"\t=1", u"'\t=1" },
        CsvCellCase { "cr", u"\r=1+1", u"'\r=1+1" }, CsvCellCase { "comma", u"=1,2", u"'=1,2" },
        CsvCellCase { "plain", u"Plain text", u"Plain text" }, CsvCellCase { "inside", u"a=b-c", u"a=b-c" },
        CsvCellCase { "space first", u" =1", u" =1" }, CsvCellCase { "quote first", u"'text", u"'text" },
        CsvCellCase { "empty", u"", u"" }),
    [](const ::testing::TestParamInfo<CsvCellCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(CsvExport, SpreadsheetSafeIsAskedForOnTheCommandLine)
{
    ImportedTable table;
    writeBytes(table.path(QStringLiteral("docs/a.asc")),
        "PRODUCT : -Widget        NUMBER : 1\r\nVERSION : 1\r\nOS : DOS\r\nDATE : May 1, 1996   PAGE : 1/2\r\n"
        "TITLE : =cmd|' /C calc'!A0\r\n\r\nBody.\r\n");
    ASSERT_EQ(table.import(table.path(QStringLiteral("docs/a.asc")), false), 1);
    table.table.reset();
    const auto exportCsv = [&](const QString& name, const QStringList& more) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        Cli cli(o, e, i);
        return cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"), table.dir(),
                           QStringLiteral("export"), QStringLiteral("-o"), table.path(name) }
            + more);
    };
    ASSERT_EQ(exportCsv(QStringLiteral("exact.csv"), { QStringLiteral("--format"), QStringLiteral("csv") }), 0);
    ASSERT_EQ(exportCsv(QStringLiteral("safe.csv"),
                  { QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("--spreadsheet-safe") }),
        0);
    const QByteArray exact = readBytes(table.path(QStringLiteral("exact.csv")));
    const QByteArray safe = readBytes(table.path(QStringLiteral("safe.csv")));
    EXPECT_TRUE(exact.contains("\r\nTI1,=cmd|' /C calc'!A0,-Widget,1,DOS,1996-05-01,2,")) << exact.toStdString();
    EXPECT_TRUE(safe.contains("\r\nTI1,'=cmd|' /C calc'!A0,'-Widget,1,DOS,1996-05-01,2,")) << safe.toStdString();
    // Only a CSV has cells.
    EXPECT_EQ(exportCsv(QStringLiteral("out.html"),
                  { QStringLiteral("--format"), QStringLiteral("html"), QStringLiteral("--spreadsheet-safe") }),
        2);
    EXPECT_FALSE(QFileInfo::exists(table.path(QStringLiteral("out.html"))));
}

TEST(JsonlWriter, EachLineIsTheRecordAsListJsonGivesIt)
{
    ImportedTable table;
    writeBytes(table.path(QStringLiteral("docs/a.asc")),
        "PRODUCT : Caf\xe9 Writer        NUMBER : 1\r\nVERSION :\r\nOS : DOS\r\nDATE :      PAGE : 1/2\r\n"
        "TITLE : No version, no date\r\n\r\nIntended Audience:\r\n\r\nAll.\r\n\r\nBody.\r\n");
    writeBytes(table.path(QStringLiteral("docs/b.asc")),
        "PRODUCT : Writer        NUMBER : 2\r\nVERSION : 2.0\r\nOS : DOS\r\nDATE : May 1, 1996   PAGE : 1/2\r\n"
        "TITLE : Dated\r\n\r\nBody.\r\n");
    ASSERT_EQ(table.import(table.path(QStringLiteral("docs/*.asc")), false), 2);
    table.table.reset();

    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    ASSERT_EQ(cli.run({ QStringLiteral("tilist"), QStringLiteral("-C"), table.dir(), QStringLiteral("list"),
                  QStringLiteral("--json") }),
        0);
    o.flush();
    const QJsonArray expected = QJsonDocument::fromJson(out.toUtf8()).object().value(u"records").toArray();
    ASSERT_EQ(expected.size(), 2);

    auto source = TableRecordSource::open(table.path(QStringLiteral("TILIST.DB")));
    ASSERT_TRUE(source.ok()) << source.error().toStdString();
    Exporter exporter(**source);
    const QString path = table.path(QStringLiteral("out.jsonl"));
    ASSERT_TRUE(exporter.run(ExportFormat::Jsonl, path, (*source)->allPositions()).ok());
    const QList<QByteArray> lines = readBytes(path).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty()) << "every line ends in LF";
    for (int n = 0; n < 2; ++n) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[n], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[n].toStdString();
        EXPECT_EQ(doc.object(), expected[n].toObject()) << lines[n].toStdString();
    }
    EXPECT_TRUE(expected[0].toObject().value(u"TIDate").isNull());
    EXPECT_TRUE(expected[0].toObject().value(u"TIVersion").isNull());
}

TEST(HtmlWriter, EscapesEverythingAndLinksTheContentsToEachDocument)
{
    TIRecord r = sample(QStringLiteral("TI1"));
    r.TITitle = QStringLiteral("Less <&> more");
    r.TIProduct = QStringLiteral("Quote \" and 'apostrophe'");
    r.TIPurpose = QStringLiteral("</div><b>not bold</b>\r\n");
    r.TIText = QStringLiteral("<script>alert(1)</script> \r\nif (a < b && c > d) \r\n");
    TIRecord other = sample(QStringLiteral("TI<2>"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    HtmlWriter writer(buffer);
    writer.begin();
    writer.contentsEntry(r);
    writer.contentsEntry(other);
    writer.endContents();
    writer.write(r);
    writer.write(other);
    writer.end();
    ASSERT_TRUE(writer.flush());
    const QString html = QString::fromUtf8(buffer.data());

    EXPECT_FALSE(html.contains(u"<&>"));
    EXPECT_EQ(html.count(u"Less &lt;&amp;&gt; more"), 3) << "contents, heading and field";
    EXPECT_FALSE(html.contains(u"<script>"));
    EXPECT_FALSE(html.contains(u"<b>"));
    EXPECT_FALSE(html.contains(u"TI<2>"));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt; \nif (a &lt; b &amp;&amp; c &gt; d) \n"));
    EXPECT_TRUE(html.contains(u"Quote &quot; and &#39;apostrophe&#39;"));
    EXPECT_FALSE(html.contains(u'\r'));

    // Each entry of the contents links to a document that is there, in order.
    const QRegularExpression link(QStringLiteral("<a href=\"#([^\"]+)\">([^<]*)</a>"));
    QStringList targets, names;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        targets << m.captured(1);
        names << m.captured(2);
    }
    EXPECT_EQ(names, QStringList({ QStringLiteral("TI1"), QStringLiteral("TI&lt;2&gt;") }));
    ASSERT_EQ(targets.size(), 2);
    const qsizetype first = html.indexOf(QStringLiteral("<article id=\"%1\">\n<h2>TI1:").arg(targets[0]));
    const qsizetype second = html.indexOf(QStringLiteral("<article id=\"%1\">\n<h2>TI&lt;2&gt;:").arg(targets[1]));
    EXPECT_GT(first, html.indexOf(u"</table>"));
    EXPECT_GT(second, first);
    EXPECT_TRUE(html.startsWith(u"<!DOCTYPE html>"));
    EXPECT_TRUE(html.endsWith(u"</html>\n"));
}

} // namespace
