#include "import/DocumentReader.h"
#include "import/TempMemo.h"
#include "tests/import/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QByteArray bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

class DocumentTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const char* name = "doc.asc")
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        // A new file each time: a file truncated and written again is flushed
        // to the disk at its close, which thousands of cases would wait on.
        QFile::remove(path);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Every line of the document; also checks how the end of input behaves.
    static std::vector<QString> readLines(DocumentReader& reader, const QString& path)
    {
        EXPECT_TRUE(reader.open(path, QStringLiteral("r"))) << reader.errorString().toStdString();
        return readOpened(reader);
    }
    static std::vector<QString> readLines(DocumentReader& reader, ReadDocument document)
    {
        EXPECT_TRUE(reader.open(std::move(document))) << reader.errorString().toStdString();
        return readOpened(reader);
    }
    static std::vector<QString> readOpened(DocumentReader& reader)
    {
        std::vector<QString> lines;
        QString line = QStringLiteral("stale");
        while (reader.readline(line))
            lines.push_back(line);
        EXPECT_TRUE(line.isEmpty()) << "end of input leaves \"\"";
        line = QStringLiteral("stale");
        EXPECT_FALSE(reader.readline(line));
        EXPECT_TRUE(line.isEmpty());
        EXPECT_TRUE(reader.close());
        return lines;
    }
    static std::vector<QString> readLines(const QString& path)
    {
        DocumentReader reader;
        return readLines(reader, path);
    }

    QTemporaryDir m_dir;
};

struct LinesCase {
    const char* name;
    QByteArray content;
    std::vector<QString> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os)
{
    *os << c.name;
}

// Files that put the line splitting and the encoding choice to the test.
std::vector<LinesCase> linesCases()
{
    const QByteArray longA(100000, 'a');
    const QString la100k = QString::fromLatin1(longA);
    // Special bytes in the middle of long runs of text.
    const QByteArray a(37, 'a'), b(20, 'b'), c(30, 'c'), d(33, 'd');
    const QByteArray midBlock = a + QByteArray(1, '\0') + b + "\xE9" + c + "\r" + d + "\x1A" + "zzz";
    const QByteArray midBlockUtf8 = a + "\xC3\xA9" + b + "\n" + c + "\r\n" + d;
    const QString la = QString::fromLatin1(a), lb = QString::fromLatin1(b), lc = QString::fromLatin1(c),
                  ld = QString::fromLatin1(d);
    const qsizetype head = DocumentReader::headBytes;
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
        { "Utf8BomOnly", "\xEF\xBB\xBF", {} },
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
        { "NonAsciiAfterALongLine", longA + "\n\xC3\xA9t\xC3\xA9\n", { la100k, u8("été") } },
        { "LongLinesAndControls", longA + "\r" + longA + "\r\n\t \f\v\r\n", { la100k, la100k, u8("\t \f\v") } },
        { "SpecialBytesMidText", midBlock, { la + QChar(0xFFFD) + lb + QChar(0xE9) + lc, ld } },
        { "Utf8MidText", midBlockUtf8, { la + QChar(0xE9) + lb, lc, ld } },
        { "LongLineThenUtf8", longA + "\xC3\xA9", { la100k + u8("é") } },
        // Where the head read first ends: a CR/LF across it, a character across it, a BOM before it.
        { "CrLfAcrossTheHead", QByteArray(head - 1, 'a') + "\r\nb\r\n", { QString(head - 1, u'a'), u8("b") } },
        { "CrEndsTheHead", QByteArray(head - 1, 'a') + "\r", { QString(head - 1, u'a') } },
        { "CharacterAcrossTheHead", QByteArray(head - 1, 'x') + "\xC3\xA9\n", { QString(head - 1, u'x') + u8("é") } },
        { "BomBeforeALongHead", "\xEF\xBB\xBF" + QByteArray(head * 2, 'a') + "\n\xC3\xA9",
            { QString(head * 2, u'a'), u8("é") } },
        { "NotUtf8AfterTheHead", "PRODUCT : x\r\n" + QByteArray(head, 'a') + "\r\nnot UTF-8 \xE9\r\n",
            { u8("PRODUCT : x"), QString(head, u'a'), u8("not UTF-8 é") } },
        { "CtrlZBeforeTheRest", "PRODUCT : x\r\n\x1A" + QByteArray(head, '\xFF'), { u8("PRODUCT : x") } },
    };
}

class DocumentLines : public DocumentTest, public ::testing::WithParamInterface<LinesCase> { };

TEST_P(DocumentLines, SplitsAndDecodes)
{
    const QString file = write(GetParam().content);
    DocumentReader reader;
    EXPECT_EQ(readLines(reader, file), GetParam().lines);
    // Read ahead of time, whole or its head only, or never a file: the same.
    EXPECT_EQ(readLines(reader, readDocument(file, -1)), GetParam().lines) << "whole";
    EXPECT_EQ(readLines(reader, readDocumentHead(file, -1, 100)), GetParam().lines) << "head";
    EXPECT_EQ(readLines(reader, documentFromBytes(GetParam().content)), GetParam().lines) << "in memory";
    // With its bytes: the same lines, each ASCII one as it is in the file.
    ASSERT_TRUE(reader.open(readDocumentHead(file, -1, 100)));
    std::vector<QString> lines;
    QString line;
    QByteArrayView ascii;
    while (reader.readline(line, ascii)) {
        const bool plain = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() - 1u < 0x7Fu; });
        EXPECT_EQ(ascii.isEmpty(), !plain || line.isEmpty()) << line.toStdString();
        if (!ascii.isEmpty()) {
            EXPECT_EQ(QLatin1StringView(ascii), line);
        }
        lines.push_back(line);
    }
    EXPECT_TRUE(ascii.isEmpty());
    EXPECT_EQ(lines, GetParam().lines) << "with bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentLines, ::testing::ValuesIn(linesCases()),
    [](const auto& info) { return std::string(info.param.name); });

// Text is scanned many bytes at a time: a byte that ends a line, ends the
// input or needs decoding must be seen wherever it falls in a run of text.
TEST_F(DocumentTest, AnySpecialByteAtAnyPlaceOfALongRun)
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
    DocumentReader reader;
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
                ASSERT_EQ(readLines(reader, write(content)), expected)
                    << length << " " << at << " " << int(static_cast<unsigned char>(s.byte));
            }
        }
    }
}

TEST_F(DocumentTest, LineEndsAcrossReads)
{
    // Wherever the head or a block of the scan ends, a CR/LF stays one line end.
    for (const qsizetype around : { DocumentReader::headBytes, qsizetype(16 * 1024), qsizetype(64 * 1024) }) {
        for (qsizetype size = around - 3; size <= around + 2; ++size) {
            SCOPED_TRACE(size);
            const QByteArray first(size, 'x');
            const auto lines = readLines(write(first + "\r\nnext\r\n\r\nlast"));
            EXPECT_EQ(lines, (std::vector<QString> { QString::fromLatin1(first), u8("next"), u8(""), u8("last") }));
        }
    }
}

TEST_F(DocumentTest, LongLinesAndReuse)
{
    // 10 MB on one line, ASCII and with a non-ASCII byte at its end.
    const QByteArray line(10 * 1024 * 1024, 'z');
    auto lines = readLines(write(line + "\r\nend"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), line.size());
    EXPECT_EQ(lines[1], u8("end"));

    lines = readLines(write(line + "\xE9"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), line.size() + 1);
    EXPECT_EQ(lines[0].back(), QChar(0xE9));

    // The same reader goes on to the next file after one that needed a huge buffer.
    const struct {
        QByteArray content;
        qsizetype firstLine;
    } files[] = {
        { line + "\nend", line.size() },
        { "small\n", 5 },
        { line + "\xE9", line.size() + 1 },
        { "again", 5 },
    };
    DocumentReader reused;
    for (const auto& f : files) {
        ASSERT_TRUE(reused.open(write(f.content), QStringLiteral("r")));
        QString first;
        ASSERT_TRUE(reused.readline(first));
        EXPECT_EQ(first.size(), f.firstLine);
        EXPECT_TRUE(reused.close());
    }
}

TEST_F(DocumentTest, BinaryInputLosesNoText)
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
    for (const QString& line : readLines(write(data)))
        chars += line.size();
    EXPECT_EQ(chars, data.size() - ends);
}

// A document read ahead is read as it was read; a path open reads the file as it is now.
TEST_F(DocumentTest, DocumentReadAheadIsReadAsItWasRead)
{
    const QString a = write("from a\n", "a.asc");
    DocumentReader reader;
    ReadDocument early = readDocument(a, -1);
    write("a changed\n", "a.asc");
    QString line;
    ASSERT_TRUE(reader.open(std::move(early)));
    ASSERT_TRUE(reader.readline(line));
    EXPECT_EQ(line, u8("from a"));
    ASSERT_TRUE(reader.open(a, QStringLiteral("r")));
    ASSERT_TRUE(reader.readline(line));
    EXPECT_EQ(line, u8("a changed"));
}

TEST_F(DocumentTest, RefusesWithoutReadingOrWaiting)
{
    const QString big = m_dir.filePath(QStringLiteral("big.asc"));
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.asc"));
    {
        // Sparse: as large as wanted, without the disk.
        const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 300 << 20), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const struct {
        QString path;
        qint64 limit;
        bool tooLarge;
        const char* error;
    } cases[] = {
        { big, 256 << 20, true, "larger than a memo can hold (314572800 bytes, at most 268435456)" },
        { fifo, -1, false, "is not a regular file" },
        { QStringLiteral("/dev/null"), -1, false, "is not a regular file" },
        { m_dir.path(), -1, false, "Is a directory" },
        { m_dir.filePath(QStringLiteral("missing.asc")), -1, false, "No such file or directory" },
        { m_dir.filePath(QStringLiteral("missing/doc.asc")), -1, false, "No such file or directory" },
    };
    FolderHandle folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ReadDocument doc = readDocument(c.path, c.limit);
        EXPECT_TRUE(doc.bytes.isEmpty());
        EXPECT_EQ(doc.tooLarge, c.tooLarge);
        EXPECT_TRUE(doc.error.endsWith(QLatin1String(c.error))) << doc.error.toStdString();
        // Opened through the folder held from the case before, refused alike.
        const ReadDocument held = readDocumentHead(c.path, c.limit, DocumentReader::headBytes, {}, &folder);
        EXPECT_EQ(held.error, doc.error);
        EXPECT_EQ(held.tooLarge, c.tooLarge);
        DocumentReader reader;
        reader.setSizeLimit(c.limit);
        EXPECT_FALSE(reader.open(c.path, QStringLiteral("r")));
        EXPECT_FALSE(reader.isOpen());
        EXPECT_EQ(reader.errorString(), doc.error);
        EXPECT_EQ(reader.tooLarge(), c.tooLarge);
    }
    // Up to the limit it is read.
    const QString small = write("0123456789");
    EXPECT_EQ(readDocument(small, 10).bytes, QByteArray("0123456789"));
    EXPECT_TRUE(readDocument(small, 9).tooLarge);
    // A document is only ever read.
    DocumentReader reader;
    EXPECT_FALSE(reader.open(small, QStringLiteral("nw")));
    EXPECT_EQ(reader.errorReason(), QStringLiteral("Unknown mode \"nw\""));
}

// A folder held for the files before is let go for a file in another one,
// also when the name is the same.
TEST_F(DocumentTest, FolderHandleOpensEachFileInItsOwnFolder)
{
    for (const char* sub : { "one", "two" })
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QLatin1String(sub)));
    const QString one = write("in one\n", "one/doc.asc");
    const QString two = write("in two\n", "two/doc.asc");
    const QString top = write("at the top\n");
    FolderHandle folder;
    for (const auto& [path, text] : { std::pair { one, "in one\n" }, { two, "in two\n" }, { two, "in two\n" },
             { top, "at the top\n" }, { one, "in one\n" } }) {
        SCOPED_TRACE(path.toStdString());
        const ReadDocument doc = readDocumentHead(path, -1, DocumentReader::headBytes, {}, &folder);
        EXPECT_TRUE(doc.error.isEmpty()) << doc.error.toStdString();
        EXPECT_EQ(doc.bytes, QByteArray(text));
    }
}

// What TempMemo writes: UTF-8 with CR/LF line ends; what it reads back: the
// table's code page, with '?' for what it cannot hold.
TEST_F(DocumentTest, TempMemoWritesUtf8AndReadsBackInTheCodePage)
{
    const QString temp = path("tempMemo.txt");
    const QByteArray e200k = QByteArray(200 * 1024, 'x').replace("x", "\xC3\xA9");
    const struct {
        const char* name;
        std::vector<QString> lines;
        bool lineEnds;
        QByteArray file;
        QByteArray back;
        qsizetype replaced;
    } cases[] = {
        { "LongFirstLine", { QString(5000, u'x'), u8("long first") }, true,
            QByteArray(5000, 'x') + "\r\nlong first\r\n", QByteArray(5000, 'x') + "\r\nlong first\r\n", 0 },
        { "OneLine", { u8("short") }, true, "short\r\n", "short\r\n", 0 },
        { "StringsWithoutEnds", { u8("caf\xC3\xA9 "), u8("\xE2\x80\x9Cquoted\xE2\x80\x9D") }, false,
            "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D", "caf\xE9 \x93quoted\x94", 0 },
        { "NotInTheCodePage", { u8("snow \xE2\x98\x83 and \xF0\x9F\x98\x80"), QString(QChar(0xFFFD)) }, true,
            "snow \xE2\x98\x83 and \xF0\x9F\x98\x80\r\n\xEF\xBF\xBD\r\n", "snow ? and ?\r\n?\r\n", 3 },
        { "LargerThanTheBuffer", { QString(300 * 1024, u'b'), u8("end") }, true,
            QByteArray(300 * 1024, 'b') + "\r\nend\r\n", QByteArray(300 * 1024, 'b') + "\r\nend\r\n", 0 },
        { "ManyNonAscii", { u8("first"), QString(200 * 1024, QChar(0xE9)) + u8("“end”") }, false,
            "first" + e200k
                + "\xE2\x80\x9C"
                  "end\xE2\x80\x9D",
            "first" + QByteArray(200 * 1024, '\xE9')
                + "\x93"
                  "end\x94",
            0 },
        { "Nothing", {}, true, "", "", 0 },
        { "AfterNothing", { u8("after empty") }, false, "after empty", "after empty", 0 },
    };
    TempMemo memo; // one for all, as the import uses it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(memo.open(temp, QStringLiteral("nw")));
        for (const QString& line : c.lines)
            ASSERT_TRUE(c.lineEnds ? memo.writeline(line) : memo.writestring(line));
        ASSERT_TRUE(memo.close());
        EXPECT_EQ(read(temp), c.file);

        QByteArray text;
        qsizetype replaced = -1;
        ASSERT_TRUE(memo.readBack(temp, 1252, text, replaced));
        EXPECT_EQ(text, c.back);
        EXPECT_EQ(replaced, c.replaced);
    }
}

// ASCII bytes go out as they are and beside text: what reads back is decoded
// whenever anything but plain ASCII went out, a NUL or Ctrl-Z from text included.
TEST_F(DocumentTest, TempMemoAsciiBytesBesideText)
{
    const QString temp = path("tempMemo.txt");
    struct Piece {
        QByteArray ascii; // written as bytes when text is null
        QString text;
    };
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        QByteArray file;
        QByteArray back;
        qsizetype replaced;
    } cases[] = {
        { "AsciiOnly", { { "one", {} }, { "two", {} } }, "one \r\ntwo \r\n", "one \r\ntwo \r\n", 0 },
        { "AsciiThenText", { { "caf", {} }, { {}, u8("\xC3\xA9") } }, "caf \r\n\xC3\xA9 \r\n", "caf \r\n\xE9 \r\n", 0 },
        { "TextWithNul", { { {}, QString(QChar(0)) }, { "x", {} } }, QByteArray("\0 \r\nx \r\n", 8), "? \r\nx \r\n", 1 },
        { "TextWithCtrlZ", { { "a", {} }, { {}, u8("b\x1A" "c") } }, "a \r\nb\x1A" "c \r\n", "a \r\nb", 0 },
        { "AsciiLargerThanTheBuffer", { { QByteArray(300 * 1024, 'b'), {} } }, QByteArray(300 * 1024, 'b') + " \r\n",
            QByteArray(300 * 1024, 'b') + " \r\n", 0 },
    };
    TempMemo memo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(memo.open(temp, QStringLiteral("nw")));
        for (const Piece& p : c.pieces)
            ASSERT_TRUE(p.text.isNull() ? memo.writeAscii(p.ascii, " \r\n") : memo.write(p.text, " \r\n"));
        ASSERT_TRUE(memo.close());
        EXPECT_EQ(read(temp), c.file);
        QByteArray text;
        qsizetype replaced = -1;
        ASSERT_TRUE(memo.readBack(temp, 1252, text, replaced));
        EXPECT_EQ(text, c.back);
        EXPECT_EQ(replaced, c.replaced);
    }
}

// Each open makes a new file, whatever was at the name before.
TEST_F(DocumentTest, TempMemoReplacesAnExistingFile)
{
    const struct {
        const char* name;
        qsizetype oldSize;
        qsizetype newLines;
    } cases[] = {
        { "LongerOldFile", 300 * 1024, 1 },
        { "ShorterOldFile", 10, 20000 },
        { "EmptyNewFile", 5000, 0 },
    };
    const QString file = path("tempMemo.txt");
    TempMemo out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QByteArray(c.oldSize, 'o'), "tempMemo.txt");
        ASSERT_TRUE(out.open(file, QStringLiteral("nw")));
        QByteArray expected;
        for (qsizetype i = 0; i < c.newLines; ++i) {
            const QString text = QStringLiteral("line %1").arg(i);
            ASSERT_TRUE(out.writeline(text));
            expected += text.toUtf8() + "\r\n";
        }
        EXPECT_TRUE(out.close());
        EXPECT_EQ(read(file), expected);
    }
}

// What another program left in tempMemo.txt is read as the import reads a
// document: BOM, UTF-8 or Windows-1252, NUL as U+FFFD, up to a Ctrl-Z; line
// ends are kept.
TEST_F(DocumentTest, ReadBackDecodesAFileItDidNotWrite)
{
    const struct {
        const char* name;
        QByteArray content;
        QByteArray text;
        qsizetype replaced;
    } cases[] = {
        { "LineEndsKept", "a\r\nb\rc\n", "a\r\nb\rc\n", 0 },
        { "Utf8WithBom", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n", "\xE9t\xE9\r\n", 0 },
        { "Utf8", "\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94", 0 },
        { "Utf8NotInTheCodePage", "\xC3\xA9\xE2\x98\x83", "\xE9?", 1 },
        { "Windows1252", "\x93q\x94\r\n", "\x93q\x94\r\n", 0 },
        { "Nul", bytes("a\0b", 3), "a?b", 1 },
        { "CtrlZEndsText", "text\r\n\x1A\xFF", "text\r\n", 0 },
        { "Empty", "", "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.content, "other.txt");
        TempMemo memo;
        QByteArray text;
        qsizetype replaced = -1;
        ASSERT_TRUE(memo.readBack(file, 1252, text, replaced));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(replaced, c.replaced);
    }

    const struct {
        QString path;
        const char* reason;
    } failures[] = {
        { path("missing.txt"), "No such file or directory" },
        { m_dir.path(), "is a directory" },
        { QStringLiteral("/dev/null"), "is not a regular file" },
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        TempMemo memo;
        QByteArray text = "kept";
        qsizetype replaced = -1;
        EXPECT_FALSE(memo.readBack(f.path, 1252, text, replaced));
        EXPECT_EQ(memo.errorReason(), QLatin1String(f.reason));
        EXPECT_EQ(text, QByteArray("kept"));
    }
}

TEST_F(DocumentTest, TempMemoOpenFailures)
{
    const QString file = write("x");
    const struct {
        QString path;
        QString mode;
        const char* reason;
    } cases[] = {
        { m_dir.path(), QStringLiteral("nw"), "is a directory" },
        { file + QStringLiteral("/under-a-file.txt"), QStringLiteral("nw"), "Not a directory" },
        { path("nodir/new.txt"), QStringLiteral("nw"), "No such file or directory" },
        { QStringLiteral("/dev/null"), QStringLiteral("nw"), "is not a regular file" },
        { file, QStringLiteral("r"), "Unknown mode \"r\"" },
    };
    TempMemo memo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.mode.toStdString());
        EXPECT_FALSE(memo.open(c.path, c.mode));
        EXPECT_FALSE(memo.isOpen());
        EXPECT_EQ(memo.errorReason(), QLatin1String(c.reason));
        EXPECT_TRUE(memo.errorString().endsWith(QLatin1String(c.reason))) << memo.errorString().toStdString();
    }
}

// A FIFO in place of tempMemo.txt is refused at once, whether a reader is at
// the other end or not; were it waited on, the alarm would end the test.
TEST_F(DocumentTest, TempMemoRefusesAFifoWithoutWaiting)
{
    const QString fifo = path("tempMemo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ::alarm(20);
    TempMemo memo;
    QByteArray text;
    qsizetype replaced = 0;
    EXPECT_FALSE(memo.readBack(fifo, 1252, text, replaced));
    EXPECT_EQ(memo.errorReason(), QStringLiteral("is not a regular file"));

    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(memo.open(fifo, QStringLiteral("nw")));
    EXPECT_EQ(memo.errorReason(), QStringLiteral("is not a regular file"));
    ::close(reader);
    ::alarm(0);
}


TEST_F(DocumentTest, TempMemoWriteFailuresAreReported)
{
    const QString file = path("tempMemo.txt");
    TempMemo out;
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
        EXPECT_FALSE(out.writestring(QString(100 * 1024, u'b')));
        EXPECT_EQ(out.errorReason(), QStringLiteral("the file size limit was reached"));
        EXPECT_FALSE(out.writeline(u8("more")));
        EXPECT_FALSE(out.close());
    });
}

} // namespace
