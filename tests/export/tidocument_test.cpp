// `show` text read back by the import: the same record, for either strip answer.
#include "export/TIDocumentText.h"
#include "host/StringOps.h"
#include "tests/TestName.h"
#include "tests/export/ExportFixture.h"
#include "tidoc/TIFormat.h"

namespace {

#define HEADER(number)                                                                                                 \
    "PRODUCT : DataDesk for Windows        NUMBER : " number "\n"                                                      \
    "VERSION : 4.5\n"                                                                                                  \
    "OS : Windows\n"                                                                                                   \
    "DATE : July 20, 1995               PAGE : 1/5\n"                                                                  \
    "TITLE : Printing Reports\n"                                                                                       \
    "\n"

struct Fixture {
    const char* name;
    QByteArray text; // "\n" becomes CR/LF
};

void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.name;
}

const Fixture kFixtures[] = {
    { "all three sections, indented and tabbed lines, page headers in the body",
        HEADER("2001") "Intended Audience:\n\n"
                       "  Report designers   \n"
                       "\tand administrators, indented.   \n\n"
                       "Prerequisites:\n"
                       "A printer\twith tabs\n\n"
                       "Purpose:\n\n"
                       "Explains printing.\n\n"
                       "The body starts here.\n"
                       "   An indented line with trailing spaces   \n\n"
                       "\fPRODUCT : DataDesk for Windows        NUMBER : 2001\n"
                       "VERSION : 4.5\nOS : Windows\nDATE : July 20, 1995               PAGE : 2/5\n"
                       "TITLE : Printing Reports\n\n"
                       "Page two: the last line.\n" },
    { "no sections", HEADER("2002") "A body without sections.\nIts second line.\n" },
    { "the first section only; Purpose without Prerequisites goes to the body",
        HEADER("2003") "Intended Audience:\n\nEveryone.\n\nPurpose:\n\nTo show a gap.\n\nBody text.\n" },
    { "the first two sections, the body opening with the third's name in a sentence",
        HEADER("2004") "Intended Audience:\nAll.\n\nPrerequisites:\nNone.\n\n"
                       "See the Purpose section of TI2001 first.\nMore.\n" },
    { "a blank date and empty pages",
        "PRODUCT : DataDesk        NUMBER : 2005\nVERSION : 1.0\nOS : DOS\nDATE :        PAGE :\nTITLE : Undated\n\n"
        "Body.\n" },
    { "a date with slashes, a colon in the title and the version",
        "PRODUCT : DataDesk        NUMBER : 2006\nVERSION : 4.5:2\nOS : DOS 6.0\n"
        "DATE : 7/20/95        PAGE : 1/12\nTITLE : Error: file not found\n\nBody.\n" },
    { "body lines beginning with a keyword, dropped at import",
        HEADER("2007") "First line.\nOS/2 users read on.\nDATE fields are stored as days.\nTITLEs are short.\n"
                       "Last line.\n" },
    { "a dropped first line, then a line naming a section",
        HEADER("2008") "OS/2 notes follow.\nIntended Audience readers: see TI2001.\nMore text.\n" },
    { "a run-together body whose first line names a section",
        HEADER("2009") "Read this first.\nThe Intended Audience is everyone.\n" },
    { "cp1252 characters",
        "PRODUCT : Caf\xe9 Writer        NUMBER : 2010\nVERSION : 1.0\nOS : Windows\n"
        "DATE : March 3, 1994        PAGE : 1/1\nTITLE : \x93Smart\x94 quotes \x96 and \x80 signs\n\n"
        "Intended Audience:\n\nUsers of na\xefve caf\xe9s.\n\n"
        "Stra\xdf"
        "e, \xbd price, \xa9 1994.\n" },
    { "a section ends the file", HEADER("2011") "Intended Audience:\n\nEveryone.\nAnd more." },
    { "a section whose last line ends in spaces",
        HEADER("2012") "Intended Audience:\n\nFirst line\n  second line   \n\nBody.\n" },
    { "a section of one word with trailing spaces on the next line",
        HEADER("2013") "Intended Audience:\n\nA\n   \tb  \n\nBody.\n" },
    { "a header only", HEADER("2014") },
    { "sections longer than a line, a word at each line end",
        HEADER("2016") "Intended Audience:\n\n"
                       "Network administrators who install the program for several users and want\n"
                       "   write access\n"
                       "to the shared   directory for each of them, and for the ones who come later\n\n"
                       "Body.\n" },
    { "a long body with keywords inside its lines",
        HEADER("2015") "Pick the driver for your OS and the DATE format, then the TITLE and PRODUCT fields,\n"
                       "and the VERSION OS DATE TITLE PRODUCT VERSION OS DATE TITLE PRODUCT VERSION words\n"
                       "OSes are not dropped in the middle of a line: OS OS OS OS OS OS OS OS OS OS OS OS OS\n"
                       "DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE\n"
                       "averyveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryveryverylongword and "
                       "more text after it to wrap\n"
                       "x\n" },
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<Fixture, bool>> { };

TEST_P(RoundTrip, ShowTextImportsToTheSameRecord)
{
    const auto& [fixture, strip] = GetParam();
    ImportedTable first;
    writeBytes(first.path(QStringLiteral("doc.asc")), QByteArray(fixture.text).replace("\n", "\r\n"));
    ASSERT_EQ(first.import(first.path(QStringLiteral("doc.asc")), strip), 1);
    const auto records = first.records();
    ASSERT_EQ(records.size(), 1u);
    const TIRecord original = records.begin()->second;
    // The memos show the answer they were imported with.
    if (!original.TIText.isEmpty()) {
        EXPECT_EQ(original.TIText.contains(u"\r\n"), !strip);
    }

    const QString text = TIDocumentText::text(original);
    ImportedTable second;
    writeBytes(second.path(QStringLiteral("shown.asc")), text.toUtf8());
    ASSERT_EQ(second.import(second.path(QStringLiteral("shown.asc")), strip), 1) << text.toStdString();
    expectSameRecord(second.record(original.TIName), original, text.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RoundTrip, ::testing::Combine(::testing::ValuesIn(kFixtures), ::testing::Bool()), [](const auto& info) {
        return testname::fromPhrase(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_strip" : "_keep");
    });

// Records the import cannot have made, built field by field.
TIRecord record(const QString& name)
{
    TIRecord r;
    r.TIName = name;
    r.TITitle = QStringLiteral("Made by hand");
    r.TIProduct = QStringLiteral("DataDesk");
    r.TIVersion = QStringLiteral("1.0");
    r.TIOS = QStringLiteral("DOS");
    r.TIDate = QDate(1995, 7, 20);
    r.TIPages = QStringLiteral("2");
    return r;
}

TIRecord reimported(const TIRecord& r, bool strip)
{
    ImportedTable table;
    writeBytes(table.path(QStringLiteral("r.asc")), TIDocumentText::text(r).toUtf8());
    EXPECT_EQ(table.import(table.path(QStringLiteral("r.asc")), strip), 1) << TIDocumentText::text(r).toStdString();
    return table.record(r.TIName);
}

TEST(ShowLimits, ABodyThatOpensWithASectionNameStaysTheBody)
{
    TIRecord r = record(QStringLiteral("TI3001"));
    r.TIText = QStringLiteral("Intended Audience: everyone \r\nSecond line \r\n");
    expectSameRecord(reimported(r, false), r, "with line ends");
    r.TIAudience = QStringLiteral("Everyone.\r\n");
    r.TIText = QStringLiteral("Prerequisites are none \r\n");
    expectSameRecord(reimported(r, false), r, "after a section");
    r.TIAudience = QStringLiteral("Everyone.");
    r.TIText = QStringLiteral("Prerequisites are none. ");
    expectSameRecord(reimported(r, true), r, "run together");
}

TEST(ShowLimits, ABodyLineTheReaderWouldDropKeepsItsWordsOnTheLineBefore)
{
    TIRecord r = record(QStringLiteral("TI3002"));
    // Only a labelled header is dropped: a line that merely starts with a keyword comes back.
    r.TIText = QStringLiteral("First line \r\nOS/2 users read on \r\nDATES to remember \r\nLast line \r\n");
    expectSameRecord(reimported(r, false), r, "keyword without a colon");
    r.TIText = QStringLiteral("First line \r\nOS : 2 users read on \r\nLast line \r\n");
    EXPECT_EQ(reimported(r, false).TIText, QStringLiteral("First line OS : 2 users read on \r\nLast line \r\n"));
    // With no line before it, the first line is lost.
    r.TIText = QStringLiteral("DATE: fields \r\nLast line \r\n");
    EXPECT_EQ(reimported(r, false).TIText, QStringLiteral("Last line \r\n"));
    // Run together, a break before the colon keeps every word.
    r.TIText = QStringLiteral("OS/2 users read on. ");
    expectSameRecord(reimported(r, true), r, "run together, no colon");
    r.TIText = QStringLiteral("OS : 2 users read on. ");
    expectSameRecord(reimported(r, true), r, "run together, labelled");
}

TEST(ShowLimits, DatesFromTheFirstYearToTheLast)
{
    for (const QDate& d :
        { QDate(1, 1, 1), QDate(999, 12, 31), QDate(1995, 2, 28), QDate(2000, 2, 29), QDate(9999, 12, 31) }) {
        const QString text = tidoc::dateText(d);
        EXPECT_EQ(tidoc::date(text), d) << text.toStdString();
    }
    EXPECT_EQ(tidoc::dateText(QDate()), QString());
}

TEST(ShowText, ADocumentAsTheHeaderLinesSectionsAndBody)
{
    TIRecord r = record(QStringLiteral("TI1001"));
    r.TIProduct = QStringLiteral("Widget Studio");
    r.TIDate = QDate(1994, 3, 3);
    r.TIAudience = QStringLiteral("Network administrators\r\n  and users.\r\n");
    r.TIText = QStringLiteral("Widget Studio runs from a shared drive. \r\n1. Copy disk 1. \r\n");
    EXPECT_EQ(TIDocumentText::text(r),
        QStringLiteral("PRODUCT : Widget Studio                   NUMBER : 1001\n"
                       "VERSION : 1.0\n"
                       "OS : DOS\n"
                       "DATE : March 3, 1994                   PAGE : 1/2\n"
                       "TITLE : Made by hand\n"
                       "\n"
                       "Intended Audience\n"
                       "\n"
                       "Network administrators\n"
                       "  and users.\n"
                       "\n"
                       "Widget Studio runs from a shared drive.\n"
                       "1. Copy disk 1.\n"));
}

TEST(ShowText, RunTogetherTextIsBrokenIntoLinesOfAtMost76)
{
    TIRecord r = record(QStringLiteral("TI1002"));
    r.TIAudience = QStringLiteral("Administrators with write access to the shared directory, ").repeated(4).trimmed();
    QString body;
    for (int i = 0; i < 40; ++i)
        body += QStringLiteral("word%1 OS: ").arg(i);
    r.TIText = body;
    const QString text = TIDocumentText::text(r);
    const QStringList lines = text.split(u'\n');
    const qsizetype at = lines.indexOf(QString()) + 1;
    ASSERT_LT(at, lines.size() - 2);
    for (qsizetype i = at; i < lines.size() - 1; ++i) {
        EXPECT_LE(lines[i].size(), 76) << lines[i].toStdString();
        EXPECT_FALSE(tidoc::isPageHeader(lines[i])) << lines[i].toStdString();
    }
    expectSameRecord(reimported(r, true), r, text.toStdString());
}

} // namespace
