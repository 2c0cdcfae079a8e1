#include "host/FileName.h"
#include "host/TerminalText.h"

#include "tests/host/QStringPrinter.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

namespace {

using host::Controls;

struct EscapeCase {
    const char* name;
    const char16_t* text;
    // As each kind of output shows it.
    const char16_t* lineBreaks;
    const char16_t* terminal;
    const char16_t* terminalLine;
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EscapeTest : public ::testing::TestWithParam<EscapeCase> { };

TEST_P(EscapeTest, ShowsControlsAsText)
{
    const EscapeCase& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(host::escapeControls(text, Controls::LineBreaks), QString::fromUtf16(c.lineBreaks));
    EXPECT_EQ(host::escapeControls(text, Controls::Terminal), QString::fromUtf16(c.terminal));
    EXPECT_EQ(host::escapeControls(text, Controls::TerminalLine), QString::fromUtf16(c.terminalLine));
    // A view of the same text says the same.
    EXPECT_EQ(host::escapeControls(QStringView(text), Controls::TerminalLine), QString::fromUtf16(c.terminalLine));
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest,
    ::testing::Values(EscapeCase { "plain", u"Caf\u00e9 \u2014 a \\ b", u"Caf\u00e9 \u2014 a \\ b",
                          u"Caf\u00e9 \u2014 a \\ b", u"Caf\u00e9 \u2014 a \\ b" },
        EscapeCase { "empty", u"", u"", u"", u"" }, EscapeCase { "tab stays", u"a\tb", u"a\tb", u"a\tb", u"a\tb" },
        EscapeCase { "osc 52", u"x\x1b]52;c;SGk=\x07y", u"x\x1b]52;c;SGk=\x07y", u"x\\e]52;c;SGk=\\x07y",
            u"x\\e]52;c;SGk=\\x07y" },
        EscapeCase { "csi", u"\x1b[2J\x1b[31m", u"\x1b[2J\x1b[31m", u"\\e[2J\\e[31m", u"\\e[2J\\e[31m" },
        EscapeCase {
            "line ends", u"one\r\ntwo\nthree", u"one\\r\\ntwo\\nthree", u"one\r\ntwo\nthree", u"one\\r\\ntwo\\nthree" },
        EscapeCase { "a lone CR overwrites", u"safe\rFAKE", u"safe\\rFAKE", u"safe\\rFAKE", u"safe\\rFAKE" },
        EscapeCase { "CR at the end", u"a\r", u"a\\r", u"a\\r", u"a\\r" },
        EscapeCase { "CR CR LF", u"a\r\r\n", u"a\\r\\r\\n", u"a\\r\r\n", u"a\\r\\r\\n" },
        EscapeCase { "SOH, backspace, DEL",
            u"a\x01"
            u"b\bc\x7f"
            u"d",
            u"a\x01"
            u"b\bc\x7f"
            u"d",
            u"a\\x01b\\x08c\\x7fd", u"a\\x01b\\x08c\\x7fd" },
        EscapeCase { "C1 controls",
            u"\x80\x85\x9b"
            u"31m\x9d"
            u"52\x9f\xa0",
            u"\x80\x85\x9b"
            u"31m\x9d"
            u"52\x9f\xa0",
            u"\\x80\\x85\\x9b31m\\x9d52\\x9f\xa0", u"\\x80\\x85\\x9b31m\\x9d52\\x9f\xa0" },
        EscapeCase { "vertical tab and form feed", u"\v\f", u"\v\f", u"\\x0b\\x0c", u"\\x0b\\x0c" }),
    [](const ::testing::TestParamInfo<EscapeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

// Every character below U+0200, and CR before and after each: what is shown
// holds no control a terminal obeys.
TEST(EscapeControls, NothingATerminalObeysIsLeft)
{
    const auto obeyed = [](const QString& shown, bool lineEnds) {
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const char16_t c = shown[i].unicode();
            if (c == u'\t' || (lineEnds && c == u'\n'))
                continue;
            if (lineEnds && c == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n')
                continue;
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
                return true;
        }
        return false;
    };
    for (char16_t c = 0; c < 0x200; ++c) {
        for (const QString& text :
            QStringList { QString(QChar(c)), QStringLiteral("a\r") + QChar(c) + QStringLiteral("\rb") }) {
            SCOPED_TRACE(int(c));
            EXPECT_FALSE(obeyed(host::escapeControls(text, Controls::TerminalLine), false));
            EXPECT_FALSE(obeyed(host::escapeControls(text, Controls::Terminal), true));
            const QString oneLine = host::escapeControls(text, Controls::LineBreaks);
            EXPECT_FALSE(oneLine.contains(u'\n') || oneLine.contains(u'\r'));
        }
    }
}

TEST(EscapeJson, RawControlsBecomeEscapesOfTheSameValue)
{
    QString value = QStringLiteral("\x1b]52;c;SGk=\x07 and ");
    value += QChar(0x7F);
    value += QChar(0x9B);
    value += QStringLiteral("31m \u00e9");
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(json.contains(QChar(0x9B))) << "JSON writers leave C1 controls raw";
    const QString shown = host::escapeJsonControls(json);
    for (const QChar c : shown)
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) << int(c.unicode());
    EXPECT_TRUE(shown.contains(QStringLiteral("\\u007f\\u009b31m"))) << shown.toStdString();
    QJsonParseError error;
    const QJsonDocument back = QJsonDocument::fromJson(shown.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << shown.toStdString();
    EXPECT_EQ(back.array().first().toString(), value);
}

TEST(DisplayFileName, ALineBreakInANameNeverBreaksTheLine)
{
    EXPECT_EQ(host::displayFileName(host::fileNameFromBytes("/d/ti\nFAKE: Imported\r.asc")),
        QStringLiteral("/d/ti\\nFAKE: Imported\\r.asc"));
    // Other controls are left to the terminal's escaping.
    EXPECT_EQ(host::displayFileName(host::fileNameFromBytes("a\x1b\xff.asc")), QStringLiteral("a\x1b\uFFFD.asc"));
}

TEST(IsTerminal, APseudoTerminalIsOneAndABufferOrPipeIsNot)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    QFile onTerminal;
    ASSERT_TRUE(onTerminal.open(slave, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    EXPECT_TRUE(host::isTerminal(QTextStream(&onTerminal)));
    ::close(master);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    QFile onPipe;
    ASSERT_TRUE(onPipe.open(fds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    EXPECT_FALSE(host::isTerminal(QTextStream(&onPipe)));
    ::close(fds[0]);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(host::isTerminal(QTextStream(&buffer)));
    QString text;
    EXPECT_FALSE(host::isTerminal(QTextStream(&text)));
}

} // namespace
