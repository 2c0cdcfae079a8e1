#include "host/LineScan.h"

#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

qsizetype byteByByte(const std::vector<std::uint8_t>& bytes, qsizetype from, qsizetype end)
{
    while (from < end && linescan::kClasses[bytes[size_t(from)]] == linescan::Plain)
        ++from;
    return from;
}

// Every byte value at every place of a block and around it, among tabs and
// other control characters that are plain: the first byte that is not plain is found.
TEST(LineScan, FindsTheFirstByteThatIsNotPlain)
{
    constexpr qsizetype size = 40;
    for (int b = 0; b < 256; ++b) {
        for (qsizetype at = 0; at < size; ++at) {
            std::vector<std::uint8_t> bytes(size_t(size), 'a');
            for (qsizetype i = 0; i < size; i += 5)
                bytes[size_t(i)] = i % 10 ? '\t' : '\f';
            bytes[size_t(at)] = std::uint8_t(b);
            for (const qsizetype from : { qsizetype(0), qsizetype(1), qsizetype(17) }) {
                for (const qsizetype end : { size, size - 3 }) {
                    SCOPED_TRACE(
                        testing::Message() << "byte " << b << " at " << at << " from " << from << " to " << end);
                    ASSERT_EQ(linescan::nextNonPlain(bytes.data(), from, end), byteByByte(bytes, from, end));
                }
            }
        }
    }
}

// Lines of every length around the blocks the copy takes, into a buffer that
// grows and is reused; what another string holds stays as it was.
TEST(LineScan, AssignsLinesOfAnyLength)
{
    QByteArray source;
    for (int i = 0; i < 3000; ++i)
        source.append(char(i % 7 ? 'a' + i % 26 : 0xe0 + i % 31));
    std::vector<qsizetype> lengths;
    for (qsizetype n = 0; n <= 40; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), { 300, 3000, 7, 2999 });
    QString line;
    for (const qsizetype n : lengths) {
        for (const qsizetype from : { qsizetype(0), qsizetype(3) }) {
            if (from + n > source.size())
                continue;
            linescan::assignLatin1(line, source.constData() + from, n);
            ASSERT_EQ(line, QString::fromLatin1(source.constData() + from, n)) << n << " from " << from;
        }
    }
    const QString held = line;
    linescan::assignLatin1(line, "\xe9t\xe9", 3);
    EXPECT_EQ(line, QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(held, QString::fromLatin1(source.constData(), 2999));
    linescan::clearLine(line);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_EQ(held, QString::fromLatin1(source.constData(), 2999));
}

} // namespace
