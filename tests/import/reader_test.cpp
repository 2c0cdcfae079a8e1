/*
 * Runs short text documents through TIImport and checks what reaches the table, the result lines
 * and the status line. The bulk of the inputs are rows of one table, each fed to a single
 * parameterized test that expects either one complete record or a clean failure. Separate tests
 * cover what one row cannot express: truncated headers, a second file with a known number, the
 * sequence of status messages and the temporary file. Every import follows the same path: write
 * the document, set the options in an ImportState, build the reader on it, call ImportTI, then
 * read the counts back from that state and the record from the fixture's table.
 */
#include "tests/import/ImportFixture.h"
#include "import/TIReader.h"

namespace {

// Failed stands for a document that ImportTI refuses and that leaves no record. A document skipped
// as a duplicate is neither of these, as ImportTI returns true for it; the table-driven test
// expects no skips at all.
enum class Outcome { Imported, Failed };

// The defaults are the values the shared TI_HEADER yields, so a row names just the fields in which
// its document differs. Changing a default changes what every row that leaves the field out
// expects. Designated initializers must follow the order of declaration, so moving a field here
// breaks rows that set several.
struct Expect {
    // "TI" followed by the text after NUMBER. Eight characters is the limit: 123456 gives
    // TI123456, which is kept, while 1234567 gives nine characters and the document fails.
    const char* name = "TI1234";
    // Runs to the end of the line after the label's colon, so a later colon belongs to the title,
    // as in "Client/Server: A Primer".
    const char* title = "Printing Reports";
    const char* product = "DataDesk for Windows";
    const char* version = "4.5";
    const char* os = "Windows";
    const char* date = "1995-07-20"; // "" for a blank date
    // The text after the last slash that follows PAGE: "1/2/3" gives "3" and "2 / 12" gives "12".
    // Slashes in the date do not count, so "7/20/95 PAGE : one" leaves it empty, and the import
    // still succeeds.
    const char* pages = "5";
    // Section text ends at a blank line or at the end of the input. Unstripped, each line keeps
    // its inner and outer spaces and gets CR/LF, as in "Developers\r\n  and admins  \r\n".
    // Stripped, the lines are trimmed and joined by one space with nothing after the last:
    // "Developers and admins".
    const char* audience = "";
    const char* prereqs = "";
    // Sections are looked for in the order audience, prerequisites, purpose, and the first one
    // missing ends the search. With an audience but no prerequisites, a "Purpose" label that
    // follows is body text and this field stays empty.
    const char* purpose = "";
    // Body lines are trimmed and blank ones dropped. Each remaining line gets one space and then
    // CR/LF, or the space alone when stripping, so "   Second line.   " becomes "Second line.
    // \r\n" or "Second line. ". That trailing space is part of the expected value.
    const char* text = "";
};

struct ReaderCase {
    // Also the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Turned into a QByteArray from the bare pointer, so a NUL byte would end the document early.
    const char* doc; // "\n" is written as CR/LF
    Outcome outcome = Outcome::Imported;
    // Compared only for imported documents; a failing row can leave it out.
    Expect expect = {};
    // Handed to ImportState as text, "Yes" or "No", not as a flag.
    const char* stripCR = "No";
    // Null skips the check. The test looks only at the pointer, so an empty text is still searched
    // for among the messages shown.
    const char* message = nullptr; // a status line text the import must show
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// clang-format off
const ReaderCase readerCases[] = {
    { .name = "wellFormed",
      .doc = TI_HEADER "First line.\n   Second line.   \n",
      .expect = { .text = "First line. \r\nSecond line. \r\n" } },
    { .name = "wellFormedStripped",
      .doc = TI_HEADER "First line.\n   Second line.   \n",
      .expect = { .text = "First line. Second line. " }, .stripCR = "Yes" },
    { .name = "blankLinesBeforeAndBetweenHeaderLines",
      .doc = "\n \t\n\f\nPRODUCT : DataDesk for Windows NUMBER : 1234\n\n\v\nVERSION : 4.5\n\r\nOS : Windows\n"
             "\nDATE : July 20, 1995 PAGE : 1/5\n\t\nTITLE : Printing Reports\nBody\n",
      .expect = { .text = "Body \r\n" } },
    { .name = "tabsCountAsSpaces",
      .doc = "\tPRODUCT\t:\tDataDesk for Windows\tNUMBER\t:\t1234\t\nVERSION\t:\t4.5\nOS\t: Windows\n"
             "DATE\t:\tJuly 20, 1995\tPAGE\t:\t1/5\nTITLE\t:\tPrinting Reports\t\n\tint x;\t\n",
      .expect = { .text = "int x; \r\n" } },
    { .name = "headerOnly",
      .doc = TI_HEADER },
    { .name = "lastLineWithoutEnd",
      .doc = TI_HEADER "Only line",
      .expect = { .text = "Only line \r\n" } },
    { .name = "colonInsideTitleStaysInTitle",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/5\n"
             "TITLE : Client/Server: A Primer\n",
      .expect = { .title = "Client/Server: A Primer", .product = "Quill" } },
    { .name = "dateWithSlashesKeepsPages",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : 10/19/93 PAGE : 1/3\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .date = "1993-10-19", .pages = "3" } },
    { .name = "dateLineWithoutSlashLeavesPagesEmpty",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .pages = "" } },
    { .name = "slashInDateButNotAfterPage",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : 7/20/95 PAGE : one\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .pages = "" } },
    { .name = "unreadableDateImportsWithBlankDate",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : sometime soon PAGE : 1/2\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .date = "", .pages = "2" }, .message = "sometime soon" },
    { .name = "impossibleDateImportsWithBlankDate",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : 2/30/95 PAGE : 1/2\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .date = "", .pages = "2" }, .message = "2/30/95" },
    { .name = "eightCharacterNameIsKept",
      .doc = "PRODUCT : Quill NUMBER : 123456\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/5\n"
             "TITLE : Printing Reports\n",
      .expect = { .name = "TI123456", .product = "Quill" } },
    { .name = "titleLabelLongerThanTitle",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/5\n"
             "TITLES : Printing Reports\n",
      .expect = { .product = "Quill" } },

    // Optional sections.
    { .name = "allSections",
      .doc = TI_HEADER "Intended Audience:\n\nDevelopers\n  and admins  \n\n"
             "Prerequisites:\nWindows\n\nPurpose\nTo explain.\n\nBody text.\n",
      .expect = { .audience = "Developers\r\n  and admins  \r\n", .prereqs = "Windows\r\n", .purpose = "To explain.\r\n",
                  .text = "Body text. \r\n" } },
    { .name = "allSectionsStripped",
      .doc = TI_HEADER "Intended Audience\nDevelopers\n and admins\n\nPrerequisites\nWindows\n\nPurpose\nTo explain.\n"
             "\nBody\ntext.\n",
      .expect = { .audience = "Developers and admins", .prereqs = "Windows", .purpose = "To explain.",
                  .text = "Body text. " }, .stripCR = "Yes" },
    { .name = "strippedSectionLinesAreTrimmedAndJoinedByOneSpace",
      .doc = TI_HEADER "Intended Audience\nAnyone with write access\nto the shared   directory  \n\t and its files\n\nBody.\n",
      .expect = { .audience = "Anyone with write access to the shared   directory and its files", .text = "Body. " },
      .stripCR = "Yes" },
    { .name = "noSectionStartsBody",
      .doc = TI_HEADER "  This note explains printing.  \nMore.\n",
      .expect = { .text = "This note explains printing. \r\nMore. \r\n" },
      .message = "not found section Intended Audience This note explains printing." },
    { .name = "missingPrerequisitesEndsOptionalPart",
      .doc = TI_HEADER "Intended Audience\nDevelopers\n\nPurpose\nTo explain.\n\nBody.\n",
      .expect = { .audience = "Developers\r\n", .text = "Purpose \r\nTo explain. \r\nBody. \r\n" },
      .message = "not found section Prerequisites Purpose" },
    { .name = "sectionNamesAreCaseSensitive",
      .doc = TI_HEADER "INTENDED AUDIENCE\nDevelopers\n",
      .expect = { .text = "INTENDED AUDIENCE \r\nDevelopers \r\n" } },
    { .name = "inputEndsInsideSection",
      .doc = TI_HEADER "Intended Audience\nDevelopers\nand admins",
      .expect = { .audience = "Developers\r\nand admins\r\n" } },
    { .name = "inputEndsAfterSectionLabel",
      .doc = TI_HEADER "Intended Audience\n\n\n" },
    { .name = "inputEndsInsideSecondSection",
      .doc = TI_HEADER "Intended Audience\nDevelopers\n\nPrerequisites\nWindows",
      .expect = { .audience = "Developers\r\n", .prereqs = "Windows\r\n" } },

    // Page headers and blank lines in the body.
    { .name = "repeatedHeadersAndBlankLinesDropped",
      .doc = TI_HEADER "Page one.\n\n\fPRODUCT : DataDesk for Windows NUMBER : 1234\n  VERSION : 4.5\nOS : Windows\n"
             "DATE : July 20, 1995 PAGE : 2/5\nTITLE : Printing Reports\n\n \t \nPage two.\n",
      .expect = { .text = "Page one. \r\nPage two. \r\n" } },
    { .name = "labelledPageHeadersDropped",
      .doc = TI_HEADER "Page one.\n  PRODUCT  :  DataDesk for Windows   NUMBER  :  1234\nVERSION:4.5\nOS\t: Windows\n"
             "     DATE  :  July 20, 1995   PAGE  :  2/3\nTITLE : Printing Reports\nPage two.\n",
      .expect = { .text = "Page one. \r\nPage two. \r\n" } },
    { .name = "bodyLinesThatOnlyStartLikeLabelsStay",
      .doc = TI_HEADER "OS/2 users read on.\nDATES to remember\nPRODUCTS we sell\nTITLED work\nVERSION 2 differs\n"
             "OS\nos: lower case\nAn OS: line\n",
      .expect = { .text = "OS/2 users read on. \r\nDATES to remember \r\nPRODUCTS we sell \r\nTITLED work \r\n"
                          "VERSION 2 differs \r\nOS \r\nos: lower case \r\nAn OS: line \r\n" } },
    { .name = "labelWithTextAfterTheName",
      .doc = TI_HEADER "Intended Audience: everyone who\n  reads notes\n\nBody.\n",
      .expect = { .audience = "everyone who\r\n  reads notes\r\n", .text = "Body. \r\n" } },
    { .name = "labelWithSpacedColonAndText",
      .doc = TI_HEADER "Intended Audience\nAll\n\nPrerequisites :  none\n\nPurpose\n\nTo explain.\n\nBody.\n",
      .expect = { .audience = "All\r\n", .prereqs = "none\r\n", .purpose = "To explain.\r\n", .text = "Body. \r\n" } },
    { .name = "labelWithTextWithoutColon",
      .doc = TI_HEADER "Intended Audience all users\n\nBody.\n",
      .expect = { .audience = "all users\r\n", .text = "Body. \r\n" } },
    { .name = "labelWithTextStripped",
      .doc = TI_HEADER "Intended Audience: everyone who\n  reads notes\n\nBody.\n",
      .expect = { .audience = "everyone who reads notes", .text = "Body. " }, .stripCR = "Yes" },
    { .name = "labelWithTextThenInputEnds",
      .doc = TI_HEADER "Intended Audience: everyone",
      .expect = { .audience = "everyone\r\n" } },
    { .name = "pageCountAfterTheLastSlash",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/2/3\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .pages = "3" } },
    { .name = "pageCountAfterSlashesInDateAndPage",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : Windows\nDATE : 10/19/93 PAGE : 2 / 12\n"
             "TITLE : Printing Reports\n",
      .expect = { .product = "Quill", .date = "1993-10-19", .pages = "12" } },

    // Header failures.
    { .name = "emptyFile", .doc = "", .outcome = Outcome::Failed },
    { .name = "blankLinesOnly", .doc = "\n  \n\t\n\f\n", .outcome = Outcome::Failed },
    { .name = "productLabelWrong",
      .doc = "PRODUKT : Quill NUMBER : 1234\n", .outcome = Outcome::Failed, .message = "PRODUKT " },
    { .name = "productLabelsAreCaseSensitive",
      .doc = "Product : Quill NUMBER : 1234\n", .outcome = Outcome::Failed, .message = "Product " },
    { .name = "productLineWithOneColon",
      .doc = "PRODUCT : Quill NUMBER 1234\n", .outcome = Outcome::Failed, .message = "" },
    { .name = "productWithoutNumber",
      .doc = "PRODUCT : Quill No. : 1234  \n", .outcome = Outcome::Failed, .message = "PRODUCT : Quill No. : 1234" },
    { .name = "nameLongerThanField",
      .doc = "PRODUCT : Quill NUMBER : 1234567\nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/5\n"
             "TITLE : Printing Reports\n",
      .outcome = Outcome::Failed },
    { .name = "emptyNumber",
      .doc = "PRODUCT : Quill NUMBER :   \nVERSION : 4.5\nOS : Windows\nDATE : July 20, 1995 PAGE : 1/5\n"
             "TITLE : Printing Reports\n",
      .outcome = Outcome::Failed },
    { .name = "versionLabelWrong",
      .doc = "PRODUCT : Quill NUMBER : 1234\nRELEASE : 4.5\n", .outcome = Outcome::Failed },
    { .name = "versionWithoutColon",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION 4.5\n", .outcome = Outcome::Failed },
    { .name = "systemLabelWrong",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nSYSTEM : DOS\n", .outcome = Outcome::Failed },
    { .name = "dateWithoutPage",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDATE : July 20, 1995\nTITLE : x\n",
      .outcome = Outcome::Failed },
    { .name = "dateLabelWrong",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDAY : July 20, 1995 PAGE : 1/5\nTITLE : x\n",
      .outcome = Outcome::Failed },
    { .name = "titleLabelWrong",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDATE : July 20, 1995 PAGE : 1/5\nHEADING : x\n",
      .outcome = Outcome::Failed },
    { .name = "titleLabelShorterThanTitle",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDATE : July 20, 1995 PAGE : 1/5\nTITL : x\n",
      .outcome = Outcome::Failed },
    { .name = "titleWithoutColonAfterSlashlessDate",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDATE : July 20, 1995 PAGE 1\nTITLE x\n",
      .outcome = Outcome::Failed },
    { .name = "titleWithoutColon",
      .doc = "PRODUCT : Quill NUMBER : 1234\nVERSION : 4.5\nOS : DOS\nDATE : July 20, 1995 PAGE : 1/5\nTITLE x\n",
      .outcome = Outcome::Failed },
};
// clang-format on

class ReaderTest : public ImportFixture, public ::testing::WithParamInterface<ReaderCase> { };

TEST_P(ReaderTest, ImportsOrFails)
{
    const ReaderCase& c = GetParam();
    const QString file = writeDoc(QStringLiteral("doc.asc"), QByteArray(c.doc));
    ImportState state;
    // Set before the import runs, since the option decides how lines are joined while they are
    // read.
    state.stripCR = QString::fromLatin1(c.stripCR);
    TIImport reader(state, *m_table, m_ui, dir());

    const bool imported = reader.ImportTI(file);

    // Stands before the split by outcome because both kinds of row may name a message: an
    // unreadable date is reported although its document imports.
    if (c.message) {
        EXPECT_TRUE(m_ui.shown(QString::fromUtf8(c.message))) << m_ui.messages.join(u'|').toStdString();
    }
    // The table starts empty, so no document can be taken for a duplicate, whatever its outcome.
    EXPECT_EQ(state.skipCount, 0);
    if (c.outcome == Outcome::Failed) {
        EXPECT_FALSE(imported);
        EXPECT_EQ(state.failCount, 1);
        EXPECT_EQ(state.importCount, 0);
        // A failed document is listed by its file path, an imported one by its record name,
        // because a failure may come before any name is known.
        EXPECT_EQ(state.resultArray, QStringList { file + QStringLiteral(": failed") });
        EXPECT_EQ(m_table->recordCount(), 0);
        // A header can break off after some fields have been read; a record begun by then must not
        // stay pending in the table.
        EXPECT_FALSE(m_table->hasPendingRecord());
        return;
    }
    // Fatal, as is the record count below: without a stored record the field comparisons would
    // only add noise to the real failure.
    ASSERT_TRUE(imported);
    const Expect& e = c.expect;
    const QString name = QString::fromLatin1(e.name);
    EXPECT_EQ(state.importCount, 1);
    EXPECT_EQ(state.failCount, 0);
    EXPECT_EQ(state.resultArray, QStringList { name + QStringLiteral(": Imported") });
    ASSERT_EQ(m_table->recordCount(), 1);

    const TIRecord r = record(name);
    EXPECT_EQ(r.TIName, name);
    EXPECT_EQ(r.TITitle, QString::fromUtf8(e.title));
    EXPECT_EQ(r.TIProduct, QString::fromUtf8(e.product));
    EXPECT_EQ(r.TIVersion, QString::fromUtf8(e.version));
    EXPECT_EQ(r.TIOS, QString::fromUtf8(e.os));
    // An empty string parses to an invalid QDate, which equals the blank date stored for text such
    // as "sometime soon" or "2/30/95".
    EXPECT_EQ(r.TIDate, QDate::fromString(QString::fromLatin1(e.date), Qt::ISODate));
    EXPECT_EQ(r.TIPages, QString::fromUtf8(e.pages));
    EXPECT_EQ(r.TIAudience, QString::fromUtf8(e.audience));
    EXPECT_EQ(r.TIPreReqs, QString::fromUtf8(e.prereqs));
    EXPECT_EQ(r.TIPurpose, QString::fromUtf8(e.purpose));
    EXPECT_EQ(r.TIText, QString::fromUtf8(e.text));
}

// The generator replaces the numeric suffix with the row's name, so a single row can be run by a
// filter such as Documents/ReaderTest.ImportsOrFails/headerOnly.
INSTANTIATE_TEST_SUITE_P(Documents, ReaderTest, ::testing::ValuesIn(readerCases),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// Each header line that is missing leaves no record; the five lines alone import.
TEST_F(ImportFixture, HeaderCutAfterEachLine)
{
    const QList<QByteArray> lines = QByteArray(TI_HEADER).split('\n');
    // The count must rise. All cuts share one table and carry the same number, so once the full
    // header is stored, a shorter cut would be skipped as a duplicate and ImportTI would return
    // true instead of failing.
    for (int kept = 0; kept <= 5; ++kept) {
        SCOPED_TRACE(kept);
        // Joining puts no line end after the last kept line, so every cut also ends without one;
        // kept 0 writes an empty document.
        const QString file = writeDoc(QStringLiteral("cut%1.asc").arg(kept), lines.mid(0, kept).join('\n'));
        ImportState state;
        TIImport reader(state, *m_table, m_ui, dir());
        EXPECT_EQ(reader.ImportTI(file), kept == 5);
        EXPECT_EQ(m_table->recordCount(), kept == 5 ? 1 : 0);
        EXPECT_FALSE(m_table->hasPendingRecord());
    }
}

// The duplicate test runs on the product line alone: the rest of a duplicate is
// never read, and the stored record stays as it was.
TEST_F(ImportFixture, DuplicateIsSkippedFromItsProductLine)
{
    const QString first = writeDoc(QStringLiteral("a.asc"), TI_HEADER "Original body.\n");
    // The second line would fail the header if it were read, so the true result below shows that
    // reading stopped at the product line. The different product name would show up in the stored
    // record if it were overwritten.
    const QString second = writeDoc(QStringLiteral("b.asc"), "PRODUCT : Other NUMBER : 1234\nnot a header at all\n");
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    ASSERT_TRUE(reader.ImportTI(first));
    const TIRecord before = record(QStringLiteral("TI1234"));

    // Cleared so that the check below can only see a value set by the second import.
    state.duplicate = false;
    EXPECT_TRUE(reader.ImportTI(second));

    EXPECT_TRUE(state.duplicate);
    // One state serves both imports, so the counts add up: one import from the first file, one
    // skip from the second.
    EXPECT_EQ(state.importCount, 1);
    EXPECT_EQ(state.skipCount, 1);
    EXPECT_EQ(state.failCount, 0);
    EXPECT_EQ(state.resultArray,
        (QStringList { QStringLiteral("TI1234: Skipped, Already exists"), QStringLiteral("TI1234: Imported") }));
    EXPECT_TRUE(m_ui.shown(QStringLiteral("Entry already exists: TI1234 entry already exists in file")));
    EXPECT_EQ(m_table->recordCount(), 1);
    EXPECT_EQ(record(QStringLiteral("TI1234")), before);
}

TEST_F(ImportFixture, BodyEchoesEachLineReadInTheStatusLine)
{
    const QString file = writeDoc(QStringLiteral("a.asc"), TI_HEADER "One\n\nTwo\n");
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    ASSERT_TRUE(reader.ImportTI(file));
    // "One" came through the optional part, which shows only what it missed.
    const QStringList expected { QStringLiteral("not found section Intended Audience One"), QString(),
        QStringLiteral("Two"), QString() };
    // Compares only the last four messages; what the header lines showed before them is left out
    // of the test.
    EXPECT_EQ(m_ui.messages.mid(m_ui.messages.size() - expected.size()), expected);
}

// The temporary file is made anew for every section and body and left behind.
TEST_F(ImportFixture, TempMemoHoldsTheLastBody)
{
    // The section is written before the body, so "Everyone" would still be in the file if it were
    // appended to instead of made anew.
    const QString file = writeDoc(QStringLiteral("a.asc"), TI_HEADER "Intended Audience\nEveryone\n\nLast words.\n");
    ImportState state;
    TIImport reader(state, *m_table, m_ui, dir());
    ASSERT_TRUE(reader.ImportTI(file));
    QFile temp(path(QStringLiteral("tempMemo.txt")));
    ASSERT_TRUE(temp.open(QIODevice::ReadOnly));
    // The same bytes as the record's text, including the space before CR/LF.
    EXPECT_EQ(temp.readAll(), QByteArray("Last words. \r\n"));
}

TEST(Trimall, TrimsTheHostsSpacesAtBothEnds)
{
    // Space, tab, form feed, vertical tab and CR all go from both ends, while the two spaces
    // inside the text stay.
    EXPECT_EQ(TIReader::trimall(QStringLiteral(" \t\f\v\rtext  x \r\t")), QStringLiteral("text  x"));
    // Qt treats null and empty strings as equal, so this accepts either.
    EXPECT_EQ(TIReader::trimall(QStringLiteral(" \t ")), QString());
}

} // namespace
