/*
 * Checks the rules for recognising a repeated page header and for reading and writing dates, using
 * tables of inputs with the results they must give. The header and date-reading tests loop over
 * their rows with non-fatal checks, so one bad row doesn't hide the rest. The last test sends a
 * date through the writer and back through the reader while the process-wide default locale is
 * changed for a moment.
 */
#include "tidoc/TIFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// isPageHeader takes its line as already trimmed and looks at the first character at once, so " OS
// : DOS" is no header. In "DATES to remember: none" the keyword matches four letters, but the next
// character is S, neither space nor colon, so the later colon doesn't count.
TEST(TIFormat, PageHeaders)
{
    struct {
        const char16_t* line;
        bool header;
    } cases[] = {
        { u"PRODUCT : Net Manager NUMBER : 1001", true },
        { u"VERSION : 2.0", true },
        { u"OS : DOS", true },
        { u"DATE : March 3, 1994 PAGE : 2/4", true },
        { u"TITLE : Printing", true },
        // Spaces and tabs before the colon; nothing after it.
        { u"OS\t  :", true },
        { u"DATE:", true },
        { u"TITLE \f\v: x", true },
        // The keyword's letters starting a word of text.
        { u"OS/2 users", false },
        { u"DATES to remember: none", false },
        { u"TITLES : many", false },
        { u"PRODUCTION : yes", false },
        { u"VERSIONS: 1, 2", false },
        // No colon, or text between the keyword and the colon.
        { u"PRODUCT", false },
        { u"OS ", false },
        { u"OS x :", false },
        // Only these keywords, as written, at the very start.
        { u"NUMBER : 1001", false },
        { u"PAGE : 1/2", false },
        { u"os : DOS", false },
        { u"Title : x", false },
        { u" OS : DOS", false },
        { u"P", false },
        { u"", false },
        { u":", false },
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(tidoc::isPageHeader(line), c.header);
    }
}

// Rows reach the result by two routes. "July 20, 1995" is read by the hand-written scan, while
// "July 20\t1995" fails there, as it takes only plain spaces, and falls through to the regular
// expressions. Keep rows for both, since the two must agree.
TEST(TIFormat, DateFormsTheReaderTakes)
{
    struct {
        const char* text;
        // A default QDate marks text that must be refused.
        QDate date;
    } cases[] = {
        { "July 20, 1995", QDate(1995, 7, 20) },
        { "Jul 20 1995", QDate(1995, 7, 20) },
        { "Sept. 3, 1994", QDate(1994, 9, 3) },
        { "sept 3,1994", QDate(1994, 9, 3) },
        { "DEC. 31 1999", QDate(1999, 12, 31) },
        { "20 July 1995", QDate(1995, 7, 20) },
        { "3 Sept. 94", QDate(1994, 9, 3) },
        { "7/20/95", QDate(1995, 7, 20) },
        { "7/20/1995", QDate(1995, 7, 20) },
        { "07-20-95", QDate(1995, 7, 20) },
        { "1995-07-20", QDate(1995, 7, 20) },
        { " \tJuly 20, 1995  ", QDate(1995, 7, 20) },
        { "1/1/49", QDate(2049, 1, 1) },
        { "1/1/50", QDate(1950, 1, 1) },
        { "1/1/00", QDate(2000, 1, 1) },
        { "Feb 29, 1996", QDate(1996, 2, 29) },
        // The spaces and commas the month-first form allows around the day.
        { "July20, 1995", QDate(1995, 7, 20) },
        { "July 20 , 1995", QDate(1995, 7, 20) },
        { "July 20 ,  95", QDate(1995, 7, 20) },
        { "July. 20 1995", QDate(1995, 7, 20) },
        { "July 20\t1995", QDate(1995, 7, 20) },
        { "July\t20,\t1995", QDate(1995, 7, 20) },
        // No date: a null date.
        { "February 30, 1995", QDate() },
        { "2/29/95", QDate() },
        { "13/1/95", QDate() },
        { "July 32, 1995", QDate() },
        { "Ju 20, 1995", QDate() },
        { "Foo 20, 1995", QDate() },
        { "July 1995", QDate() },
        { "7/20", QDate() },
        { "7/20-95", QDate() },
        { "7/20/995", QDate() },
        { "July 123, 1995", QDate() },
        { "July 2O, 1995", QDate() },
        { "July 20, 19955", QDate() },
        { "July 20, 199", QDate() },
        { "July 201995", QDate() },
        { "July 20, 1995,", QDate() },
        { "July 20 1995 x", QDate() },
        { "J\xc3\xbcly 20, 1995", QDate() },
        { "", QDate() },
        { "   ", QDate() },
        { "PAGE", QDate() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Decoding as UTF-8 turns the bytes \xc3\xbc into one non-ASCII letter, which no month
        // pattern accepts.
        const QDate d = tidoc::date(QString::fromUtf8(c.text));
        EXPECT_EQ(d, c.date) << d.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(d.isNull(), c.date.isNull());
    }
}

// The writer's form is one the reader takes, with English month names
// whatever the user's locale.
TEST(TIFormat, DateTextInAnyLocale)
{
    // A default-constructed QLocale copies the current default, so it must be taken before
    // setDefault.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = tidoc::dateText(QDate(1994, 3, 3));
    // Restored before the checks, so that later tests don't inherit German.
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("March 3, 1994"));
    EXPECT_EQ(tidoc::date(text), QDate(1994, 3, 3));
    // An empty and a null QString compare equal, so either would pass.
    EXPECT_EQ(tidoc::dateText(QDate()), QString());
}

} // namespace
