#include "search/SearchIndex.h"
#include "tests/search/SearchFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using namespace searchtest;

// A search among some records is the whole table's search with the others
// left out: the same hits in the same order, and matches counted among them.
class SearchWithinTest : public SearchTest {
protected:
    std::vector<TIRecord> records;

    void SetUp() override
    {
        SearchTest::SetUp();
        records = fixtureDocuments();
        // Enough of a common word that a page of hits leaves some out.
        for (const TIRecord& r : numbered(5000, 30, "printing"))
            records.push_back(r);
        addDocuments(records);
    }

    search::SearchResult within(
        const search::SearchIndex& index, const QString& text, int limit, const search::SearchIndex::RecordFilter& keep)
    {
        auto query = search::Query::parse(text);
        EXPECT_TRUE(query.ok()) << text.toStdString();
        if (!query)
            return {};
        auto r = index.search(*query, limit, keep);
        EXPECT_TRUE(r.ok()) << text.toStdString() << ": " << r.error().toStdString();
        return r.ok() ? *r : search::SearchResult {};
    }
};

TEST_F(SearchWithinTest, hitsAndMatchesAreTheWholeSearchFilteredByHand)
{
    auto index = openIndex();
    ASSERT_TRUE(index);
    update(*index);

    std::set<std::int64_t> reportsOrLedgers;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].TIProduct == u"ReportWriter" || records[i].TIProduct == u"LedgerPro")
            reportsOrLedgers.insert(std::int64_t(i) + 1);
    }
    ASSERT_FALSE(reportsOrLedgers.empty());
    const struct {
        const char* name;
        search::SearchIndex::RecordFilter keep;
    } filters[] = {
        { "two products", [&](std::int64_t n) { return reportsOrLedgers.count(n) > 0; } },
        { "odd positions", [](std::int64_t n) { return n % 2 == 1; } },
        { "past the fixture", [](std::int64_t n) { return n > 10; } },
        { "nothing", [](std::int64_t) { return false; } },
    };
    const char* const queries[] = {
        "printing", // common: in most records
        "cheques", // rare: in one
        "\"network drive\"", // a phrase
        "print*", // a prefix
        "TI2683", // a name, ranked first
        "2683", // a name's number, and a word of several bodies
        "landscape -reports", // a word left out
    };
    for (const char* q : queries) {
        const QString text = QString::fromUtf8(q);
        const search::SearchResult all = find(*index, text, 1000);
        ASSERT_EQ(all.matches, all.hits.size()) << q;
        for (const auto& filter : filters) {
            SCOPED_TRACE(std::string(q) + " within " + filter.name);
            QStringList expected;
            for (const search::Hit& h : all.hits) {
                if (filter.keep(h.recordNumber))
                    expected << h.name;
            }
            const search::SearchResult some = within(*index, text, 1000, filter.keep);
            EXPECT_EQ(names(some), expected);
            EXPECT_EQ(some.matches, expected.size());
            // A page of them: the best ones, and still all of them counted.
            const search::SearchResult page = within(*index, text, 3, filter.keep);
            EXPECT_EQ(names(page), expected.mid(0, 3));
            EXPECT_EQ(page.matches, expected.size());
            for (const search::Hit& h : page.hits)
                EXPECT_TRUE(filter.keep(h.recordNumber)) << h.name.toStdString();
        }
    }
}

} // namespace
