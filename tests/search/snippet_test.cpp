/*
 * Checks which spans of a text a parsed query matches, and how makeSnippet turns a record into one
 * line with the matched words marked. The tests build their queries with parsed. For plain
 * matching, marked cuts the matched spans out of a text; for snippets, shown puts brackets round
 * the marks, so that one string comparison covers the text and the offsets together. Offsets are
 * positions in a QString, not bytes, which matters for the accented and Japanese cases.
 */
#include "search/Snippet.h"
#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// A text that does not parse fails the test but still gives the query x, so the caller has a query
// to go on with and the remaining checks run.
search::Query parsed(const char* text)
{
    auto q = search::Query::parse(QString::fromUtf8(text));
    EXPECT_TRUE(q.ok()) << text;
    return q.ok() ? *q : *search::Query::parse(QStringLiteral("x"));
}

// The snippet with its marks shown as [word].
QString shown(const search::Snippet& s)
{
    QString out;
    // Holds the end of the last mark copied. The marks must come in ascending order without
    // overlap, or the text between two of them would be taken wrongly.
    qsizetype at = 0;
    for (const search::TextSpan& m : s.marks) {
        out += s.text.mid(at, m.start - at) + u'[' + s.text.mid(m.start, m.length) + u']';
        at = m.start + m.length;
    }
    return out + s.text.mid(at);
}

QStringList marked(const search::Query& q, TIField field, const QString& text)
{
    QStringList out;
    for (const search::TextSpan& m : q.matches(field, text))
        out << text.mid(m.start, m.length);
    return out;
}

struct MatchCase {
    const char* query;
    TIField field;
    const char* text;
    std::vector<const char*> marked;
};

TEST(QueryMatches, MarksWhatTheIndexWouldMatch)
{
    // Case and accents are folded in both directions: cafe finds CAFÉ, and crème finds creme. A
    // comma between two words breaks a phrase, but a double space does not, and the span then
    // covers both spaces. For network -drive the kept word is marked although the text also holds
    // the excluded one.
    const MatchCase cases[] = {
        { "printer", TIField::TIText, "Printer, printers and PRINTER.", { "Printer", "PRINTER" } },
        { "print*", TIField::TIText, "Printer, printers; reprint.", { "Printer", "printers" } },
        { "cafe", TIField::TIText, "Le Café, CAFÉ, cafés.", { "Café", "CAFÉ" } },
        { "crème", TIField::TIText, "creme and Crème", { "creme", "Crème" } },
        { "\"network drive\"", TIField::TIText, "a network, a drive; a network  drive.", { "network  drive" } },
        { "\"network dri\"*", TIField::TIText, "network drivers", { "network drivers" } },
        { "network -drive", TIField::TIText, "network drive", { "network" } },
        { "a OR b", TIField::TIText, "a b c", { "a", "b" } },
        // A field's word only in that field.
        { "title:memory", TIField::TIText, "memory", {} },
        { "title:memory", TIField::TITitle, "Not Enough Memory", { "Memory" } },
        { "2683", TIField::TIText, "see TI2683 or 2683", { "2683" } },
        { "os/2", TIField::TIOS, "OS/2 2.1", { "OS/2" } },
        // Words are whole: no match inside a longer one.
        { "net", TIField::TIText, "network net.", { "net" } },
        { "ß", TIField::TIText, "Straße", {} },
        { "日本", TIField::TIText, "日本 語", { "日本" } },
    };
    for (const MatchCase& c : cases) {
        const search::Query q = parsed(c.query);
        QStringList want;
        for (const char* m : c.marked)
            want << QString::fromUtf8(m);
        EXPECT_EQ(marked(q, c.field, QString::fromUtf8(c.text)), want) << c.query << " in " << c.text;
    }
}

TIRecord record(const QString& body)
{
    TIRecord r;
    r.TIName = QStringLiteral("TI1");
    r.TITitle = QStringLiteral("A title");
    r.TIText = body;
    return r;
}

TEST(Snippet, IsOneLineAroundTheMatchedWordsWithThemMarked)
{
    QString body;
    // Filler on both sides puts the match far from either end of the body, so the line has to be
    // cut twice and carries an ellipsis at each cut.
    for (int i = 0; i < 40; ++i)
        body += QStringLiteral("filler words on line %1\r\n").arg(i);
    // The tab, and the line break with its two spaces, must each shrink to a single space, and the
    // marks must still fit the shortened text.
    body += QStringLiteral("Set the\tprinter\r\n  to landscape before printing.\r\n");
    for (int i = 0; i < 40; ++i)
        body += QStringLiteral("more filler on line %1\r\n").arg(i);
    const search::Snippet s = search::makeSnippet(parsed("printer landscape"), record(body));
    EXPECT_EQ(s.field, TIField::TIText);
    EXPECT_TRUE(s.text.startsWith(u'…')) << s.text.toStdString();
    EXPECT_TRUE(s.text.endsWith(u'…'));
    EXPECT_FALSE(s.text.contains(u'\n'));
    EXPECT_FALSE(s.text.contains(u'\t'));
    EXPECT_FALSE(s.text.contains(QStringLiteral("  ")));
    EXPECT_TRUE(shown(s).contains(QStringLiteral("Set the [printer] to [landscape] before printing.")))
        << shown(s).toStdString();
    // The limit is taken on the finished text, so the two ellipses count towards it.
    EXPECT_LE(s.text.size(), 200);
}

TEST(Snippet, PrefersTheStretchWithTheMostDifferentWords)
{
    // The first stretch has four hits of one word, the second one hit each of two words, and the
    // second must win. The 300 letters between them are more than a line holds, so no snippet can
    // show both.
    const QString body = QStringLiteral("printer printer printer printer. ") + QString(300, u'x') + u' '
        + QStringLiteral("the printer needs landscape paper.") + u' ' + QString(300, u'y');
    const search::Snippet s = search::makeSnippet(parsed("printer landscape"), record(body));
    EXPECT_TRUE(shown(s).contains(QStringLiteral("the [printer] needs [landscape] paper."))) << shown(s).toStdString();
}

TEST(Snippet, TakesASectionWhenTheBodyHasNone)
{
    TIRecord r = record(QStringLiteral("Nothing to see in the body."));
    r.TIPreReqs = QStringLiteral("A backup of every ledger file.");
    const search::Snippet s = search::makeSnippet(parsed("backup"), r);
    EXPECT_EQ(s.field, TIField::TIPreReqs);
    EXPECT_EQ(shown(s), QStringLiteral("A [backup] of every ledger file."));
}

TEST(Snippet, StartsTheBodyWhenOnlyAHeaderFieldMatched)
{
    // The word title is in TITitle only, so the body has nothing to mark and is shown from its
    // start, without its leading spaces.
    TIRecord r = record(QStringLiteral("  The body starts here\r\nand goes on."));
    const search::Snippet s = search::makeSnippet(parsed("title"), r);
    EXPECT_EQ(s.field, TIField::TIText);
    EXPECT_TRUE(s.marks.isEmpty());
    EXPECT_EQ(s.text, QStringLiteral("The body starts here and goes on."));
    EXPECT_TRUE(search::makeSnippet(parsed("title"), TIRecord {}).text.isEmpty());
}

TEST(Snippet, NeverCutsAMarkedPhrase)
{
    // The second phrase runs across where the line would end.
    const QString body
        = QStringLiteral("network drive ") + QString(160, u'c') + QStringLiteral(" network drive and more");
    // The second phrase runs from offset 175 to 188 of a body of 197 characters. The line is
    // expected to reach the end of that phrase and to stop there, leaving out the last words.
    const search::Snippet s = search::makeSnippet(parsed("\"network drive\""), record(body));
    ASSERT_EQ(s.marks.size(), 2) << shown(s).toStdString();
    for (const search::TextSpan& m : s.marks)
        EXPECT_EQ(s.text.mid(m.start, m.length), QStringLiteral("network drive"));
    EXPECT_TRUE(s.text.endsWith(QStringLiteral("network drive…")));
}

} // namespace
