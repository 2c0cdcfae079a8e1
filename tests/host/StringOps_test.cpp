#include "host/StringOps.h"

#include "tests/TestName.h"
#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

struct MatchCase {
    const char* name;
    const char* text;
    const char16_t* pattern;
    bool fits;
    // The three captures afterwards; each starts as "keep".
    std::array<const char*, 3> captures;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.text;
}

class MatchTest : public ::testing::TestWithParam<MatchCase> { };

TEST_P(MatchTest, Captures)
{
    const MatchCase& c = GetParam();
    QString s1 = u8("keep"), s2 = u8("keep"), s3 = u8("keep");
    EXPECT_EQ(host::match(u8(c.text), c.pattern, { &s1, &s2, &s3 }), c.fits);
    EXPECT_EQ(s1, u8(c.captures[0]));
    EXPECT_EQ(s2, u8(c.captures[1]));
    EXPECT_EQ(s3, u8(c.captures[2]));

    // The views the other form gives hold the same, into the text itself.
    const QString text = u8(c.text);
    const QString keep = u8("keep");
    QStringView v1 = keep, v2 = keep, v3 = keep;
    EXPECT_EQ(host::match(QStringView(text), c.pattern, { &v1, &v2, &v3 }), c.fits);
    EXPECT_EQ(v1, u8(c.captures[0]));
    EXPECT_EQ(v2, u8(c.captures[1]));
    EXPECT_EQ(v3, u8(c.captures[2]));
}

const MatchCase matchCases[] = {
    // A colon inside the title stays in the title.
    { "a colon inside the title", "TITLE : Client/Server: A Primer", u"..:..", true,
        { "TITLE ", " Client/Server: A Primer", "keep" } },
    { "three parts", "PRODUCT : Paradox  NUMBER : 1234", u"..:..:..", true,
        { "PRODUCT ", " Paradox  NUMBER ", " 1234" } },
    { "a word between parts", "DATE : 10/19/93  PAGE : 1/5", u"..:..PAGE..", true,
        { "DATE ", " 10/19/93  ", " : 1/5" } },
    { "a slash", " : 1/5", u"../..", true, { " : 1", "5", "keep" } },
    // Slashes in the date: the first one splits.
    { "the first slash splits", "DATE : 10/19/93  PAGE : 1/5", u"../..", true,
        { "DATE : 10", "19/93  PAGE : 1/5", "keep" } },
    { "empty parts", ":", u"..:..", true, { "", "", "keep" } },
    { "empty last parts", "a::", u"..:..:..", true, { "a", "", "" } },
    { "an empty first run", "xy", u"....", true, { "", "xy", "keep" } },
    // Without a fit every capture keeps its value, even when a first part fitted.
    { "no colon", "no colon here", u"..:..", false, { "keep", "keep", "keep" } },
    { "too few colons", "VERSION : 5.0", u"..:..:..", false, { "keep", "keep", "keep" } },
    { "the word missing", "DATE : July 20, 1995", u"..:..PAGE..", false, { "keep", "keep", "keep" } },
    { "the word in another case", "date : x PAGE 1", u"..DATE..", false, { "keep", "keep", "keep" } },
    // Literals at either end are anchored.
    { "a word first", "PAGE 3", u"PAGE..", true, { " 3", "keep", "keep" } },
    { "a word first is anchored", "A PAGE 3", u"PAGE..", false, { "keep", "keep", "keep" } },
    { "a colon last", "a:b:", u"..:", true, { "a:b", "keep", "keep" } },
    { "a colon last is anchored", "a:b", u"..:", false, { "keep", "keep", "keep" } },
    { "a word alone", "abc", u"abc", true, { "keep", "keep", "keep" } },
    { "a word alone is anchored", "abcd", u"abc", false, { "keep", "keep", "keep" } },
    { "empty text", "", u"..", true, { "", "keep", "keep" } },
    // More runs than captures: the extra runs are not stored.
    { "more runs than captures", "a:b:c:d", u"..:..:..:..", true, { "a", "b", "c" } },
};

INSTANTIATE_TEST_SUITE_P(Cases, MatchTest, ::testing::ValuesIn(matchCases),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return testname::fromPhrase(info.param.name); });

TEST(StringOps, FewerCapturesThanRuns)
{
    QString s1;
    EXPECT_TRUE(host::match(u8("a:b"), u"..:..", { &s1 }));
    EXPECT_EQ(s1, u8("a"));
    EXPECT_TRUE(host::match(u8("a:b"), u"..:..", { nullptr, &s1 }));
    EXPECT_EQ(s1, u8("b"));
}

TEST(StringOps, TrimAndBlank)
{
    struct {
        const char* text;
        const char* ltrimmed;
        const char* rtrimmed;
        bool blank;
    } cases[] = {
        { "", "", "", true },
        { " \t\f\v\r ", "", "", true },
        { " \t\fa b\v\r ", "a b\v\r ", " \t\fa b", false },
        { "\fPRODUCT : x\t", "PRODUCT : x\t", "\fPRODUCT : x", false },
        { "x", "x", "x", false },
        // Only the listed spaces: a line feed or a no-break space is text.
        { "\n", "\n", "\n", false },
        { "\xC2\xA0", "\xC2\xA0", "\xC2\xA0", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::ltrim(u8(c.text)), u8(c.ltrimmed));
        EXPECT_EQ(host::rtrim(u8(c.text)), u8(c.rtrimmed));
        EXPECT_EQ(host::isBlank(u8(c.text)), c.blank);
        EXPECT_EQ(host::trimmedView(u8(c.text)), host::ltrim(host::rtrim(u8(c.text))));
    }
}

} // namespace
