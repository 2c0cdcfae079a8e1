#include "tests/TestName.h"
#include "tests/search/SearchFixture.h"

#include <algorithm>
#include <string_view>

using namespace searchtest;

namespace {

struct QueryCase {
    const char* query;
    std::vector<const char*> hits; // all of them, in any order
    const char* first; // "" when the order is bm25's business alone
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.query;
}

// The query as a test name with its syntax spelled out, so that a phrase is
// not taken for its words: "title:network" is title_colon_network.
std::string queryName(std::string_view query)
{
    constexpr std::string_view syntax = "\"*-:/.";
    const char* const words[] = { "quote", "star", "minus", "colon", "slash", "dot" };
    std::string phrase;
    for (const char c : query) {
        const auto at = syntax.find(c);
        if (at == std::string_view::npos)
            phrase += c;
        else
            phrase += std::string(" ") + words[at] + ' ';
    }
    return testname::fromPhrase(phrase);
}

class QueryTest : public SearchTest, public ::testing::WithParamInterface<QueryCase> {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        addDocuments(fixtureDocuments());
        index = openIndex();
        ASSERT_TRUE(index);
        update(*index);
    }
    std::unique_ptr<search::SearchIndex> index;
};

TEST_P(QueryTest, FindsTheExpectedDocuments)
{
    const QueryCase& c = GetParam();
    const search::SearchResult r = find(*index, QString::fromUtf8(c.query));
    QStringList got = names(r);
    if (*c.first) {
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.first(), QString::fromUtf8(c.first)) << got.join(u' ').toStdString();
    }
    std::sort(got.begin(), got.end());
    QStringList want;
    for (const char* h : c.hits)
        want << QLatin1String(h);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.matches, qsizetype(want.size()));
}

const QueryCase kQueries[] = {
    { "network", { "TI1001", "TI4001" }, "" },
    { "NETWORK", { "TI1001", "TI4001" }, "" },
    { "network drive", { "TI1001" }, "TI1001" },
    // Words in any order; a phrase only in its own.
    { "drive network", { "TI1001" }, "TI1001" },
    { "\"network drive\"", { "TI1001" }, "TI1001" },
    { "\"drive network\"", {}, "" },
    // A phrase's words next to each other in one field, not across two: TI4001's
    // title ends with the word its body starts with.
    { "\"printing printing\"", { "TI2685", "TI3001" }, "" },
    { "\"2683 2683\"", { "TI3002" }, "TI3002" },
    { "\"network printing\"", { "TI4001" }, "TI4001" },
    { "\"printing problems\"", { "TI3001" }, "TI3001" },
    // A document's number or name puts it first, ahead of those that say 2683 more often.
    { "2683", { "TI2683", "TI3001", "TI3002" }, "TI2683" },
    { "TI2683", { "TI2683", "TI3001" }, "TI2683" },
    { "ti2683", { "TI2683", "TI3001" }, "TI2683" },
    { "name:2683", { "TI2683" }, "TI2683" },
    // A title equal to the query first, ahead of a title and a body that repeat the word.
    { "printing", { "TI2683", "TI2684", "TI2685", "TI3001", "TI4001" }, "TI2684" },
    { "Network Printing", { "TI4001" }, "TI4001" },
    // With an operator the query is no title, and bm25 alone decides.
    { "printing -landscape", { "TI2684", "TI2685", "TI4001" }, "" },
    { "printing -\"print queue\"", { "TI2683", "TI2684", "TI2685", "TI3001" }, "" },
    { "printing -title:landscape", { "TI2684", "TI2685", "TI3001", "TI4001" }, "" },
    { "memory OR landscape", { "TI1002", "TI2683", "TI3001" }, "" },
    { "memory landscape", {}, "" },
    { "forms OR drive server", { "TI1001" }, "TI1001" },
    // Prefixes.
    { "netw*", { "TI1001", "TI4001" }, "" },
    { "print*", { "TI2683", "TI2684", "TI2685", "TI3001", "TI4001" }, "" },
    { "\"printer dri\"*", { "TI2683" }, "TI2683" },
    // Fields.
    { "title:network", { "TI1001", "TI4001" }, "" },
    { "title:memory", { "TI1002" }, "TI1002" },
    { "title:landscape printing", { "TI2683" }, "TI2683" },
    { "product:reportwriter", { "TI2683", "TI3001" }, "" },
    { "product:\"netmail server\"", { "TI4001" }, "TI4001" },
    { "PRODUCT:ledgerpro", { "TI2684", "TI4000" }, "" },
    { "os:os/2", { "TI4001" }, "TI4001" },
    { "os:dos", { "TI2684", "TI4000" }, "" },
    { "version:5.1", { "TI2684", "TI4000" }, "" },
    { "version:3.1", { "TI2683" }, "TI2683" },
    // Not a field of ours: plain words.
    { "server:network", {}, "" },
    // Accents and case never matter.
    { "cafe", { "TI3000" }, "TI3000" },
    { "CAFÉ creme", { "TI3000" }, "TI3000" },
    { "brulee", { "TI3000" }, "TI3000" },
    // The three sections are searched.
    { "bookkeepers", { "TI4000" }, "TI4000" },
    { "backup", { "TI4000" }, "TI4000" },
    { "fiscal", { "TI4000" }, "TI4000" },
    // Whole words only.
    { "net", {}, "" },
    { "ledger", { "TI4000" }, "TI4000" },
};

INSTANTIATE_TEST_SUITE_P(Fixture, QueryTest, ::testing::ValuesIn(kQueries),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return queryName(info.param.query); });

// What the user typed never reaches FTS5 as syntax: each of these gets an
// answer, or a message when nothing in it can be searched for.
struct HostileCase {
    QString query;
    bool answered; // false: refused with a message
};

class HostileQueryTest : public SearchTest {
protected:
    void SetUp() override
    {
        SearchTest::SetUp();
        addDocuments(fixtureDocuments());
        index = openIndex();
        ASSERT_TRUE(index);
        update(*index);
    }
    std::unique_ptr<search::SearchIndex> index;
};

TEST_F(HostileQueryTest, AnswersOrExplainsEveryQuery)
{
    const QString longWord = QString(10000, u'x');
    QString manyWords;
    for (int i = 0; i < 2000; ++i)
        manyWords += QStringLiteral("printing ");
    QString controls = QStringLiteral("printing");
    controls.prepend(QChar(1)).append(QChar(0)).append(QChar(0x7F)).append(QChar(0x1B)).append(u'[').append(u'2');
    const std::vector<HostileCase> cases {
        { QStringLiteral("\""), false },
        { QStringLiteral("\"printing"), true },
        { QStringLiteral("printing\""), true },
        { QStringLiteral("\"\""), false },
        { QStringLiteral("\"a\" \"b"), true },
        { QStringLiteral("OR"), false },
        { QStringLiteral("OR OR OR"), false },
        { QStringLiteral("printing OR"), true },
        { QStringLiteral("OR printing"), true },
        { QStringLiteral("printing OR OR landscape"), true },
        { QStringLiteral("printing OR -landscape"), true },
        { QStringLiteral("AND"), true },
        { QStringLiteral("NOT printing"), true },
        { QStringLiteral("printing AND NOT"), true },
        { QStringLiteral("-"), false },
        { QStringLiteral("--"), false },
        { QStringLiteral("- -"), false },
        { QStringLiteral("-printing"), false },
        { QStringLiteral("-printing -landscape"), false },
        { QStringLiteral("NEAR("), true },
        { QStringLiteral("NEAR(printing landscape, 2)"), true },
        { QStringLiteral("NEAR"), true },
        { QStringLiteral("*"), false },
        { QStringLiteral("**"), false },
        { QStringLiteral("p*"), true },
        { QStringLiteral("*printing"), true },
        { QStringLiteral("print*ing"), true },
        { QStringLiteral("^printing"), true },
        { QStringLiteral("title:"), false },
        { QStringLiteral("title:\""), false },
        { QStringLiteral("title:\"printing"), true },
        { QStringLiteral("title: printing"), true },
        { QStringLiteral("{title}: printing"), true },
        { QStringLiteral("title:title:printing"), true },
        { QStringLiteral("(printing"), true },
        { QStringLiteral(")"), false },
        { QStringLiteral("printing)"), true },
        { QStringLiteral("+printing"), true },
        { QStringLiteral("'; DROP TABLE shards; --"), true },
        { QStringLiteral("printing' OR 1=1 --"), true },
        { QStringLiteral("%s%n%x"), true },
        { QStringLiteral("\\\"printing\\\""), true },
        { QStringLiteral("💥 printing"), true },
        { QString(QChar(0xD800)) + QStringLiteral("printing"), true },
        { controls, true },
        { QString(QChar(0)), false },
        { QStringLiteral("   \t\r\n  "), false },
        { QString(), false },
        { longWord, true },
        { manyWords, false },
    };
    for (const HostileCase& c : cases) {
        const std::string shown = c.query.left(40).toStdString();
        auto query = search::Query::parse(c.query);
        if (!c.answered) {
            ASSERT_FALSE(query.ok()) << shown;
            EXPECT_FALSE(query.error().isEmpty()) << shown;
            continue;
        }
        ASSERT_TRUE(query.ok()) << shown << ": " << query.error().toStdString();
        auto result = index->search(*query);
        EXPECT_TRUE(result.ok()) << shown << ": " << result.error().toStdString();
    }
    // The index took no harm from any of them.
    EXPECT_EQ(names(find(*index, QStringLiteral("title:landscape"))), QStringList { QStringLiteral("TI2683") });
}

// What a query may cost is bounded by its words, whether they stand alone,
// in a phrase or glued together by punctuation: at most Query::maxWords.
TEST_F(HostileQueryTest, AllTermsTogetherHoldAtMost64Words)
{
    auto words = [](int n, const char* join, const char* open = "", const char* close = "") -> QString {
        QStringList w;
        for (int i = 0; i < n; ++i)
            w << QStringLiteral("w%1").arg(i);
        return QLatin1String(open) + w.join(QLatin1String(join)) + QLatin1String(close);
    };
    QStringList pairs;
    for (int i = 0; i < 32; ++i)
        pairs << QStringLiteral("\"printing w%1\"").arg(i);
    struct Case {
        QString query;
        const char* refusal; // "" when it is searched
    };
    const std::vector<Case> cases {
        { words(64, " "), "" },
        { words(65, " "), "The query has 65 words; at most 64 can be searched for at once." },
        { words(64, " ", "\"", "\""), "" },
        { words(65, " ", "\"", "\""), "The query has 65 words;" },
        { words(65, "-"), "The query has 65 words;" },
        { pairs.join(u' '), "" },
        { pairs.join(u' ') + QStringLiteral(" landscape"), "The query has 65 words;" },
        { words(63, " ") + QStringLiteral(" -\"print queue\""), "The query has 65 words;" },
        { words(60, " OR "), "" },
        { words(20000, " ", "\"", "\""), "The query has 20,000 words; at most 64" },
    };
    for (const Case& c : cases) {
        const std::string shown = c.query.left(40).toStdString();
        auto query = search::Query::parse(c.query);
        if (*c.refusal) {
            ASSERT_FALSE(query.ok()) << shown;
            EXPECT_TRUE(query.error().startsWith(QLatin1String(c.refusal))) << query.error().toStdString();
            continue;
        }
        ASSERT_TRUE(query.ok()) << shown << ": " << query.error().toStdString();
        auto result = index->search(*query);
        EXPECT_TRUE(result.ok()) << shown << ": " << result.error().toStdString();
    }
}

TEST_F(HostileQueryTest, OperatorsAndPunctuationInsideWordsAreWords)
{
    // Inside quotes or glued to a word, FTS5's own syntax means nothing.
    EXPECT_EQ(names(find(*index, QStringLiteral("NEAR(landscape"))), QStringList {});
    EXPECT_EQ(names(find(*index, QStringLiteral("\"printing OR landscape\""))), QStringList {});
    EXPECT_EQ(names(find(*index, QStringLiteral("(landscape) title:printing"))).size(), 1);
    EXPECT_EQ(
        names(find(*index, QStringLiteral("\"Printer Setup,\" landscape"))), QStringList { QStringLiteral("TI2683") });
    // A lone OR is left out, not searched for as the word "or".
    EXPECT_EQ(names(find(*index, QStringLiteral("landscape OR"))).size(), 2);
}

} // namespace
