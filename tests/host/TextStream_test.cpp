#include "host/Memo.h"
#include "host/TextStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

class TextFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeFile(const QByteArray& content, const QString& name = QStringLiteral("in.txt")) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return f.readAll();
    }

    // Every line of the file; also checks how the end of input behaves.
    static std::vector<QString> readLines(const QString& file)
    {
        TextStream in;
        EXPECT_TRUE(in.open(file, QStringLiteral("r"))) << in.errorString().toStdString();
        std::vector<QString> lines;
        QString line = QStringLiteral("stale");
        while (in.readline(line))
            lines.push_back(line);
        EXPECT_TRUE(line.isEmpty()) << "end of input leaves \"\"";
        line = QStringLiteral("stale");
        EXPECT_FALSE(in.readline(line));
        EXPECT_TRUE(line.isEmpty());
        EXPECT_TRUE(in.close());
        return lines;
    }

    QTemporaryDir m_dir;
};

struct ReadCase {
    const char* name;
    QByteArray content;
    std::vector<QString> lines;
};

std::vector<ReadCase> readCases()
{
    const QByteArray longA(20000, 'a');
    // Special bytes in the middle of long runs of text.
    const QByteArray a(37, 'a'), b(20, 'b'), c(30, 'c'), d(33, 'd');
    const QByteArray midBlock = a + QByteArray(1, '\0') + b + "\xE9" + c + "\r" + d + "\x1A" + "zzz";
    const QByteArray midBlockUtf8 = a + "\xC3\xA9" + b + "\n" + c + "\r\n" + d;
    const QString la = QString::fromLatin1(a), lb = QString::fromLatin1(b), lc = QString::fromLatin1(c),
                  ld = QString::fromLatin1(d);
    return {
        { "Empty", "", {} },
        { "LineFeeds", "a\nb\n", { u8("a"), u8("b") } },
        { "CrLf", "a\r\nb\r\n", { u8("a"), u8("b") } },
        { "LoneCr", "a\rb\r", { u8("a"), u8("b") } },
        { "MixedEndsAndEmptyLines", "a\r\n\r\nb\n\rc", { u8("a"), u8(""), u8("b"), u8(""), u8("c") } },
        { "LastLineWithoutEnd", "a\nlast", { u8("a"), u8("last") } },
        { "OneEmptyLine", "\n", { u8("") } },
        { "CtrlZEndsInput",
            "a\nb\x1A"
            "c\nd\n",
            { u8("a"), u8("b") } },
        { "CtrlZAfterLineEnd", "a\r\n\x1A\r\n", { u8("a") } },
        { "CtrlZFirst",
            "\x1A"
            "abc",
            {} },
        { "NulKeepsText", bytes("a\0b\n\0", 5),
            { u8("a\xEF\xBF\xBD"
                 "b"),
                u8("\xEF\xBF\xBD") } },
        { "Utf8", "caf\xC3\xA9\n\xE2\x80\x9Cq\xE2\x80\x9D", { u8("café"), u8("“q”") } },
        { "Utf8Bom", "\xEF\xBB\xBFPRODUCT : x\r\n", { u8("PRODUCT : x") } },
        { "Utf8WithNul", bytes("\xC3\xA9\0", 3), { u8("é\xEF\xBF\xBD") } },
        { "Windows1252", "caf\xE9\n\x93q\x94", { u8("café"), u8("“q”") } },
        { "Utf8FourBytes", "\xF0\x9F\x98\x80!", { u8("\xF0\x9F\x98\x80!") } },
        // Not UTF-8: overlong, surrogate, beyond U+10FFFF, cut short.
        { "OverlongIsWindows1252", "\xC0\x80", { u8("À€") } },
        { "SurrogateIsWindows1252", "\xED\xA0\x80", { u8("í\xC2\xA0€") } },
        { "BeyondUnicodeIsWindows1252", "\xF4\x90\x80\x80", { u8("ô\xC2\x90€€") } },
        { "CutSequenceIsWindows1252", "ok \xE2\x82", { u8("ok â‚") } },
        // One invalid byte anywhere makes the whole file Windows-1252.
        { "DecidedPerWholeFile", "ok\ncaf\xC3\xA9\nx\xE9", { u8("ok"), u8("cafÃ©"), u8("xé") } },
        { "BytesAfterCtrlZDoNotDecide", "caf\xC3\xA9\x1A\xFF", { u8("café") } },
        { "NonAsciiAfterFirstRead", longA + "\n\xC3\xA9t\xC3\xA9\n", { QString::fromLatin1(longA), u8("été") } },
        { "SpecialBytesMidText", midBlock, { la + QChar(0xFFFD) + lb + QChar(0xE9) + lc, ld } },
        { "Utf8MidText", midBlockUtf8, { la + QChar(0xE9) + lb, lc, ld } },
        { "LongLineThenUtf8", longA + "\xC3\xA9", { QString::fromLatin1(longA) + u8("é") } },
    };
}

class ReadTest : public TextFileTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ReadTest, SplitsAndDecodes)
{
    const auto lines = readLines(writeFile(GetParam().content));
    EXPECT_EQ(lines, GetParam().lines);
}

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTest, ::testing::ValuesIn(readCases()), [](const auto& info) { return std::string(info.param.name); });

// Text is scanned many bytes at a time: a byte that ends a line, ends the
// input or needs decoding must be seen wherever it falls in a run of text.
TEST_F(TextFileTest, AnySpecialByteAtAnyPlaceOfALongRun)
{
    const struct {
        char byte;
        const char* expected; // "x" stands for the run before the byte, "y" for the one after
    } specials[] = {
        { '\n', "x|y" },
        { '\r', "x|y" },
        { '\x1A', "x" },
        { '\0', "x\xEF\xBF\xBDy" },
        { '\xE9', "x\xC3\xA9y" },
        { '\t', "x\ty" },
        { '\x7F', "x\x7Fy" },
    };
    for (int length = 0; length <= 40; ++length) {
        for (int at = 0; at <= length; ++at) {
            for (const auto& s : specials) {
                QByteArray content(length, 'a');
                content.insert(at, s.byte);
                const QString before(at, u'a'), after(length - at, u'a');
                std::vector<QString> expected;
                for (const QString& part : u8(s.expected).split(u'|')) {
                    QString line = part;
                    line.replace(u'x', before).replace(u'y', after);
                    expected.push_back(line);
                }
                if (s.byte == '\n' || s.byte == '\r') {
                    if (after.isEmpty())
                        expected.pop_back(); // a line end last ends the last line
                } else if (expected.back().isEmpty()) {
                    expected.pop_back();
                }
                ASSERT_EQ(readLines(writeFile(content)), expected)
                    << length << " " << at << " " << int(static_cast<unsigned char>(s.byte));
            }
        }
    }
}

TEST_F(TextFileTest, LineEndsAcrossReads)
{
    // Wherever the file is cut into reads, a CR/LF stays one line end.
    for (const qsizetype around : { 4 * 1024, 16 * 1024, 64 * 1024, 68 * 1024, 128 * 1024 }) {
        for (qsizetype size = around - 3; size <= around + 2; ++size) {
            SCOPED_TRACE(size);
            const QByteArray first(size, 'x');
            const auto lines = readLines(writeFile(first + "\r\nnext\r\n\r\nlast"));
            EXPECT_EQ(lines, (std::vector<QString> { QString::fromLatin1(first), u8("next"), u8(""), u8("last") }));
        }
    }
}

TEST_F(TextFileTest, LongLinesAndLargeFiles)
{
    // 10 MB on one line, ASCII and with a non-ASCII byte at its end.
    const QByteArray line(10 * 1024 * 1024, 'z');
    auto lines = readLines(writeFile(line + "\r\nend"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), line.size());
    EXPECT_EQ(lines[1], u8("end"));

    lines = readLines(writeFile(line + "\xE9"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), line.size() + 1);
    EXPECT_EQ(lines[0].back(), QChar(0xE9));

    // The same stream goes on to the next file after one that needed a huge buffer.
    const struct {
        QByteArray content;
        qsizetype firstLine;
    } files[] = {
        { line + "\nend", line.size() },
        { "small\n", 5 },
        { line + "\xE9", line.size() + 1 },
        { "again", 5 },
    };
    TextStream reused;
    for (const auto& f : files) {
        ASSERT_TRUE(reused.open(writeFile(f.content), QStringLiteral("r")));
        QString first;
        ASSERT_TRUE(reused.readline(first));
        EXPECT_EQ(first.size(), f.firstLine);
        EXPECT_TRUE(reused.close());
    }

    // 50 MB of short lines.
    QByteArray big;
    big.reserve(50 * 1024 * 1024 + 64);
    const QByteArray text("0123456789 the quick brown fox jumps over the lazy dog 0123456789\r\n");
    while (big.size() < 50 * 1024 * 1024)
        big += text;
    TextStream in;
    ASSERT_TRUE(in.open(writeFile(big), QStringLiteral("r")));
    qsizetype count = 0, chars = 0;
    QString l;
    while (in.readline(l)) {
        ++count;
        chars += l.size();
    }
    EXPECT_EQ(count, big.size() / text.size());
    EXPECT_EQ(chars, count * (text.size() - 2));
}

TEST_F(TextFileTest, BinaryInputLosesNoText)
{
    std::mt19937 random(1234);
    QByteArray data(1024 * 1024, Qt::Uninitialized);
    for (char& c : data) {
        c = char(random() & 0xFF);
        if (c == 0x1A)
            c = 0x1B;
    }
    // Every byte that does not end a line comes back as one character.
    const qsizetype ends = data.count('\r') + data.count('\n');
    qsizetype chars = 0;
    for (const QString& line : readLines(writeFile(data)))
        chars += line.size();
    EXPECT_EQ(chars, data.size() - ends);
}

TEST_F(TextFileTest, OpenFailures)
{
    TextStream s;
    QString line = QStringLiteral("x");
    EXPECT_FALSE(s.readline(line));
    EXPECT_TRUE(line.isEmpty());

    const QString file = writeFile("x");
    const QString cases[][3] = {
        { path(QStringLiteral("missing.txt")), QStringLiteral("r"), QStringLiteral("No such file or directory") },
        { m_dir.path(), QStringLiteral("r"), QStringLiteral("is a directory") },
        { m_dir.path(), QStringLiteral("nw"), QStringLiteral("is a directory") },
        { file + QStringLiteral("/under-a-file.txt"), QStringLiteral("nw"), QStringLiteral("Not a directory") },
        { path(QStringLiteral("nodir/new.txt")), QStringLiteral("nw"), QStringLiteral("No such file or directory") },
        { QStringLiteral("/dev/null"), QStringLiteral("r"), QStringLiteral("is not a regular file") },
        { QStringLiteral("/dev/null"), QStringLiteral("nw"), QStringLiteral("is not a regular file") },
        { file, QStringLiteral("a"), QStringLiteral("Unknown mode \"a\"") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0].toStdString() + " " + c[1].toStdString());
        EXPECT_FALSE(s.open(c[0], c[1]));
        EXPECT_FALSE(s.isOpen());
        EXPECT_EQ(s.errorReason(), c[2]);
        EXPECT_TRUE(s.errorString().endsWith(c[2])) << s.errorString().toStdString();
    }
}

// A FIFO in place of a file is refused at once, whether a writer or reader
// is there or not; were it waited on, the alarm would end the test.
TEST_F(TextFileTest, AFifoIsRefusedWithoutWaiting)
{
    const QString fifo = path(QStringLiteral("tempMemo.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ::alarm(20);
    TextStream s;
    EXPECT_FALSE(s.open(fifo, QStringLiteral("r")));
    EXPECT_EQ(s.errorReason(), QStringLiteral("is not a regular file"));
    EXPECT_FALSE(s.open(fifo, QStringLiteral("nw")));
    EXPECT_EQ(s.errorReason(), QStringLiteral("is not a regular file"));
    Memo memo;
    EXPECT_FALSE(memo.readfromfile(fifo));
    EXPECT_EQ(memo.errorReason(), QStringLiteral("is not a regular file"));

    // With a reader at the other end, which a write open would not wait for anyway.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(s.open(fifo, QStringLiteral("nw")));
    EXPECT_EQ(s.errorReason(), QStringLiteral("is not a regular file"));
    ::close(reader);
    ::alarm(0);
}

TEST_F(TextFileTest, WritesUtf8WithCrLf)
{
    TextStream out;
    const QString file = path(QStringLiteral("out.txt"));
    ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
    EXPECT_TRUE(out.writeline(u8("line")));
    EXPECT_TRUE(out.writestring(u8("café ")));
    EXPECT_TRUE(out.writestring(u8("“x” ")));
    EXPECT_TRUE(out.writeline(QString()));
    // A long ASCII run, then a character outside the BMP and one more.
    EXPECT_TRUE(out.writeline(u8("0123456789abcdefghij\U0001F600ü")));
    QString line;
    EXPECT_FALSE(out.readline(line));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(readFile(file),
        QByteArray("line\r\ncaf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D \r\n"
                   "0123456789abcdefghij\xF0\x9F\x98\x80\xC3\xBC\r\n"));
    // What was written reads back the same.
    EXPECT_EQ(readLines(file),
        (std::vector<QString> { u8("line"), u8("café “x” "), u8("0123456789abcdefghij\U0001F600ü") }));
}

TEST_F(TextFileTest, ReplacesExistingFile)
{
    struct {
        const char* name;
        qsizetype oldSize;
        qsizetype newLines;
    } cases[] = {
        { "LongerOldFile", 300 * 1024, 1 },
        { "ShorterOldFile", 10, 20000 },
        { "EmptyNewFile", 5000, 0 },
    };
    const QString file = path(QStringLiteral("tempMemo.txt"));
    TextStream out; // one stream for all, as the import uses it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QByteArray(c.oldSize, 'o'), QStringLiteral("tempMemo.txt"));
        ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
        QByteArray expected;
        for (qsizetype i = 0; i < c.newLines; ++i) {
            const QString text = QStringLiteral("line %1").arg(i);
            ASSERT_TRUE(out.writeline(text));
            expected += text.toUtf8() + "\r\n";
        }
        EXPECT_TRUE(out.close());
        EXPECT_EQ(readFile(file), expected);
    }
}

// Writes past limit bytes into any file fail (EFBIG) while f runs.
template <class F> void withFileSizeLimit(rlim_t limit, F f)
{
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    f();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(TextFileTest, WriteFailuresAreReported)
{
    const QString file = path(QStringLiteral("out.txt"));
    TextStream out;
    withFileSizeLimit(1000, [&] {
        // Small text is buffered: the failure shows at close.
        ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
        EXPECT_TRUE(out.writeline(QString(2000, u'a')));
        EXPECT_FALSE(out.close());
        EXPECT_EQ(out.errorString(),
            QStringLiteral("Cannot write ") + file + QStringLiteral(": the file size limit was reached"));
        EXPECT_EQ(out.errorReason(), QStringLiteral("the file size limit was reached"));

        // Text beyond the buffer fails the write itself, and every write after it.
        ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
        const QString block(100 * 1024, u'b');
        EXPECT_FALSE(out.writestring(block));
        EXPECT_EQ(out.errorReason(), QStringLiteral("the file size limit was reached"));
        EXPECT_FALSE(out.writeline(u8("more")));
        EXPECT_FALSE(out.close());
    });

    // Writing to a stream opened for reading.
    ASSERT_TRUE(out.open(writeFile("x"), QStringLiteral("r")));
    EXPECT_FALSE(out.writeline(u8("no")));
    EXPECT_TRUE(out.close());
}

TEST_F(TextFileTest, MemoReadsWholeFile)
{
    struct {
        const char* name;
        QByteArray content;
        QString text;
    } cases[] = {
        { "LineEndsKept", "a\r\nb\rc\n", u8("a\r\nb\rc\n") },
        { "Utf8WithBom", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n", u8("été\r\n") },
        { "Windows1252", "\x93q\x94\r\n", u8("“q”\r\n") },
        { "Nul", bytes("a\0b", 3),
            u8("a\xEF\xBF\xBD"
               "b") },
        { "CtrlZEndsText", "text\r\n\x1A\xFF", u8("text\r\n") },
        { "Empty", "", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memo memo;
        ASSERT_TRUE(memo.readfromfile(writeFile(c.content)));
        EXPECT_EQ(memo.text(), c.text);
    }

    Memo memo;
    ASSERT_TRUE(memo.readfromfile(writeFile("kept")));
    EXPECT_EQ(memo.errorReason(), QString());
    const struct {
        QString path;
        QString reason;
    } failures[] = {
        { path(QStringLiteral("missing.txt")), QStringLiteral("No such file or directory") },
        { m_dir.path(), QStringLiteral("is a directory") },
        { QStringLiteral("/dev/null"), QStringLiteral("is not a regular file") },
    };
    for (const auto& f : failures) {
        EXPECT_FALSE(memo.readfromfile(f.path));
        EXPECT_EQ(memo.errorReason(), f.reason);
    }
    EXPECT_EQ(memo.text(), u8("kept"));
}

TEST_F(TextFileTest, MemoReadsWhatTextStreamWrote)
{
    const QString file = path(QStringLiteral("tempMemo.txt"));
    TextStream out;
    ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
    const QString big = QString(200 * 1024, u'é') + u8("“end”");
    ASSERT_TRUE(out.writeline(u8("first")));
    ASSERT_TRUE(out.writestring(big));
    ASSERT_TRUE(out.close());
    Memo memo;
    ASSERT_TRUE(memo.readfromfile(file));
    EXPECT_EQ(memo.text(), u8("first\r\n") + big);
}

} // namespace
