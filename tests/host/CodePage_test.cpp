#include "host/CodePage.h"
#include "host/CodePageTables.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

struct CodePageCase {
    int codePage;
    unsigned char byte;
    char16_t unicode;
};

void PrintTo(const CodePageCase& c, std::ostream* os)
{
    char text[32];
    std::snprintf(text, sizeof text, "code page %d, byte 0x%02X", c.codePage, c.byte);
    *os << text;
}

class CodePageMapping : public testing::TestWithParam<CodePageCase> { };

TEST_P(CodePageMapping, DecodesAndEncodesBothWays)
{
    const CodePageCase c = GetParam();
    const char raw[] = { 'a', static_cast<char>(c.byte), 'z' };
    const QString text = codepage::decode(c.codePage, QByteArrayView(raw, 3));
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(text[1].unicode(), c.unicode);
    EXPECT_EQ(codepage::encode(c.codePage, text), QByteArray(raw, 3));
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageMapping,
    testing::Values(CodePageCase { 437, 0x81, u'ü' }, CodePageCase { 437, 0xE1, u'ß' },
        CodePageCase { 850, 0x9B, u'ø' }, CodePageCase { 850, 0xE1, u'ß' }, CodePageCase { 852, 0xA5, u'ą' },
        CodePageCase { 1250, 0x8A, u'Š' }, CodePageCase { 1251, 0xC0, u'А' }, CodePageCase { 1252, 0x80, u'€' },
        CodePageCase { 1252, 0xE9, u'é' }, CodePageCase { 1252, 0x93, u'\u201C' }),
    [](const testing::TestParamInfo<CodePageCase>& info) {
        char name[32];
        std::snprintf(name, sizeof name, "cp%d_byte_%02X", info.param.codePage, info.param.byte);
        return std::string(name);
    });

TEST(CodePage, UnknownPageActsAs437)
{
    EXPECT_FALSE(codepage::isSupported(936));
    EXPECT_TRUE(codepage::isSupported(1252));
    EXPECT_EQ(codepage::decode(936, "\x81"), QStringView(u"ü").toString());
    EXPECT_EQ(codepage::encode(936, u"ü"), QByteArray("\x81"));
}

TEST(CodePage, UnmappableBecomesQuestionMark)
{
    // One '?' per character, including one outside the BMP (a surrogate pair).
    EXPECT_EQ(codepage::encode(1252, u"a\u0416b\U0001F600c"), QByteArray("a?b?c"));
    EXPECT_EQ(codepage::encode(437, u"\u20AC"), QByteArray("?"));
    EXPECT_EQ(codepage::encode(1252, QString()), QByteArray());
}

TEST(CodePage, EveryByteRoundTrips)
{
    for (int cp : { 437, 850, 852, 1250, 1251, 1252 }) {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(static_cast<char>(b));
        EXPECT_EQ(codepage::encode(cp, codepage::decode(cp, all)), all) << cp;
    }
}

TEST(CodePage, AnyCharacterAtAnyPlaceOfALongRun)
{
    // ASCII is taken many characters at a time: a character that is not, or a
    // pair that makes one, must be seen wherever it falls in such a run.
    const QString specials[] = { QStringLiteral("é"), QStringLiteral("\u0416"), QString::fromUtf16(u"\U0001F600"),
        QStringLiteral("\u0080") };
    const QByteArray encoded[] = { "\xE9", "?", "?", "?" };
    for (int length = 0; length <= 40; ++length) {
        for (int at = 0; at <= length; ++at) {
            for (size_t k = 0; k < std::size(specials); ++k) {
                QString text = QString(length, u'x');
                text.insert(at, specials[k]);
                QByteArray expected = QByteArray(length, 'x');
                expected.insert(at, encoded[k]);
                ASSERT_EQ(codepage::encode(1252, text), expected) << length << " " << at << " " << k;
            }
        }
    }
}

// The generated tables against the code pages as Qt decodes them here. The
// generator fills a byte the code page leaves undefined with the C1 control of
// the same value; Qt may decode such a byte to that control or to U+FFFD.
TEST(CodePageTables, AgreeWithQtsDecoders)
{
    // Where IBM's tables, which Qt's ICU follows, differ from the Unicode
    // mappings the Python codecs follow: µ as the Greek letter, and a byte IBM
    // leaves undefined.
    const struct {
        int codePage;
        unsigned char byte;
        char16_t qt;
    } vendorVariants[] = { { 437, 0xE6, u'\u03BC' }, { 852, 0xAA, u'\uFFFD' } };

    const struct {
        int codePage;
        const char16_t* upper;
        const char* names[2];
    } pages[] = {
        { 437, codepage::kUpper437, { "IBM437", "cp437" } },
        { 850, codepage::kUpper850, { "IBM850", "cp850" } },
        { 852, codepage::kUpper852, { "IBM852", "cp852" } },
        { 1250, codepage::kUpper1250, { "windows-1250", "cp1250" } },
        { 1251, codepage::kUpper1251, { "windows-1251", "cp1251" } },
        { 1252, codepage::kUpper1252, { "windows-1252", "cp1252" } },
    };
    bool checked1252 = false;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.codePage);
        const char* available = nullptr;
        for (const char* name : page.names) {
            if (QStringDecoder(name).isValid()) {
                available = name;
                break;
            }
        }
        if (!available) {
            std::cout << "code page " << page.codePage << ": Qt has no decoder for it here\n";
            continue;
        }
        for (int i = 0; i < 128; ++i) {
            const char byte = char(0x80 + i);
            QStringDecoder decoder(available);
            const QString qt = decoder(QByteArrayView(&byte, 1));
            ASSERT_EQ(qt.size(), 1) << std::hex << 0x80 + i;
            const char16_t ours = page.upper[i];
            if (i < 0x20 && ours == char16_t(0x80 + i) && qt.front() == QChar::ReplacementCharacter)
                continue;
            const bool variant = std::any_of(std::begin(vendorVariants), std::end(vendorVariants), [&](const auto& v) {
                return v.codePage == page.codePage && v.byte == 0x80 + i && v.qt == qt.front().unicode();
            });
            if (variant)
                continue;
            EXPECT_EQ(qt.front().unicode(), ours) << available << " byte 0x" << std::hex << 0x80 + i;
        }
        checked1252 = checked1252 || page.codePage == 1252;
    }
    EXPECT_TRUE(checked1252) << "Qt must decode windows-1252: it is the table's own code page";
}

} // namespace
