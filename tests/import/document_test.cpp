#include "host/CodePage.h"
#include "host/Memo.h"
#include "host/TextStream.h"
#include "import/DocumentReader.h"
#include "import/TempMemo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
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

// Files that put the line splitting and the encoding choice to the test.
std::vector<QByteArray> contents()
{
    const QByteArray longA(100000, 'a');
    return {
        "",
        "a\nb\n",
        "a\r\nb\r\n",
        "a\rb\r",
        "a\r\n\r\nb\n\rc",
        "a\nlast",
        "\n",
        "a\nb\x1A"
        "c\nd\n",
        "a\r\n\x1A\r\n",
        "\x1A"
        "abc",
        QByteArray("a\0b\n\0", 5),
        "caf\xC3\xA9\n\xE2\x80\x9Cq\xE2\x80\x9D",
        "\xEF\xBB\xBFPRODUCT : x\r\n",
        "\xEF\xBB\xBF",
        QByteArray("\xC3\xA9\0", 3),
        "caf\xE9\n\x93q\x94",
        "\xF0\x9F\x98\x80!",
        "\xC0\x80",
        "\xED\xA0\x80",
        "ok \xE2\x82",
        "ok\ncaf\xC3\xA9\nx\xE9",
        "caf\xC3\xA9\x1A\xFF",
        longA + "\n\xC3\xA9t\xC3\xA9\n",
        longA + "\r" + longA + "\r\n\t \f\v\r\n",
        // Where the head read first ends: a CR/LF across it, a character across it, a BOM before it.
        QByteArray(DocumentReader::headBytes - 1, 'a') + "\r\nb\r\n",
        QByteArray(DocumentReader::headBytes - 1, 'a') + "\r",
        QByteArray(DocumentReader::headBytes - 1, 'x') + "\xC3\xA9\n",
        "\xEF\xBB\xBF" + QByteArray(DocumentReader::headBytes * 2, 'a') + "\n\xC3\xA9",
        "PRODUCT : x\r\n" + QByteArray(DocumentReader::headBytes, 'a') + "\r\nnot UTF-8 \xE9\r\n",
        "PRODUCT : x\r\n\x1A" + QByteArray(DocumentReader::headBytes, '\xFF'),
    };
}

class DocumentTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes, const char* name = "doc.asc")
    {
        const QString path = m_dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir m_dir;
};

TEST_F(DocumentTest, ReadsLinesAsTextStreamDoes)
{
    for (const QByteArray& content : contents()) {
        SCOPED_TRACE(content.left(40).toHex().toStdString());
        const QString path = write(content);
        std::vector<QString> expected, got, adopted;
        TextStream stream;
        ASSERT_TRUE(stream.open(path, QStringLiteral("r")));
        for (QString line; stream.readline(line);)
            expected.push_back(line);

        DocumentReader reader;
        ASSERT_TRUE(reader.open(path, QStringLiteral("r")));
        QString line = QStringLiteral("stale");
        while (reader.readline(line))
            got.push_back(line);
        EXPECT_TRUE(line.isEmpty());
        EXPECT_FALSE(reader.readline(line));
        EXPECT_EQ(got, expected);

        // Read ahead of time, whole or its head only, the same.
        for (int head = 0; head < 2; ++head) {
            adopted.clear();
            reader.adopt(head ? readDocumentHead(path, -1, 100) : readDocument(path, -1));
            ASSERT_TRUE(reader.open(path, QStringLiteral("r")));
            while (reader.readline(line))
                adopted.push_back(line);
            EXPECT_EQ(adopted, expected) << (head ? "head" : "whole");
        }
    }
}

TEST_F(DocumentTest, AdoptedDocumentServesItsOwnPathOnly)
{
    const QString a = write("from a\n", "a.asc");
    const QString b = write("from b\n", "b.asc");
    DocumentReader reader;
    ReadDocument early = readDocument(a, -1);
    write("a changed\n", "a.asc");
    reader.adopt(std::move(early));
    QString line;
    ASSERT_TRUE(reader.open(b, QStringLiteral("r")));
    ASSERT_TRUE(reader.readline(line));
    EXPECT_EQ(line, u8("from b"));
    // Given up by the open of another path: a now reads as it is.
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
        EXPECT_EQ(reader.errorString(), doc.error);
        EXPECT_EQ(reader.tooLarge(), c.tooLarge);
    }
    // Up to the limit it is read.
    const QString small = write("0123456789");
    EXPECT_EQ(readDocument(small, 10).bytes, QByteArray("0123456789"));
    EXPECT_TRUE(readDocument(small, 9).tooLarge);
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

// The round trip leaves the file as TextStream would and reads back what Memo
// would read, encoded as the table keeps it.
TEST_F(DocumentTest, TempMemoAsTextStreamAndMemo)
{
    const QString temp = m_dir.filePath(QStringLiteral("tempMemo.txt"));
    const QString check = m_dir.filePath(QStringLiteral("check.txt"));
    const struct {
        std::vector<QString> lines;
        bool lineEnds;
    } cases[] = {
        { { QString(5000, u'x'), u8("long first") }, true },
        { { u8("short") }, true },
        { { u8("caf\xC3\xA9 "), u8("\xE2\x80\x9Cquoted\xE2\x80\x9D") }, false },
        { { u8("snow \xE2\x98\x83 and \xF0\x9F\x98\x80"), QString(QChar(0xFFFD)) }, true },
        { { QString(300 * 1024, u'b'), u8("end") }, true },
        { {}, true },
        { { u8("after empty") }, false },
    };
    TempMemo memo;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? std::string() : c.lines.front().left(20).toStdString());
        ASSERT_TRUE(memo.open(temp, QStringLiteral("nw")));
        TextStream stream;
        ASSERT_TRUE(stream.open(check, QStringLiteral("nw")));
        for (const QString& line : c.lines) {
            ASSERT_TRUE(c.lineEnds ? memo.writeline(line) : memo.writestring(line));
            ASSERT_TRUE(c.lineEnds ? stream.writeline(line) : stream.writestring(line));
        }
        ASSERT_TRUE(memo.close());
        ASSERT_TRUE(stream.close());
        EXPECT_EQ(read(temp), read(check));

        Memo expected;
        ASSERT_TRUE(expected.readfromfile(check));
        QByteArray text;
        qsizetype replaced = -1;
        ASSERT_TRUE(memo.readBack(temp, 1252, text, replaced));
        EXPECT_EQ(text, codepage::encode(1252, expected.text()));
        EXPECT_EQ(replaced, codepage::countUnencodable(1252, expected.text()));
    }
}

// What another program left in tempMemo.txt is read as Memo reads it.
TEST_F(DocumentTest, ReadBackDecodesAsMemoDoes)
{
    const QByteArray cases[] = {
        "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n",
        "\x93q\x94\r\n\x81",
        QByteArray("a\0b", 3),
        "text\r\n\x1A\xFF",
        "\xC3\xA9\xE2\x98\x83",
        "",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.toHex().toStdString());
        const QString path = write(content, "other.txt");
        Memo expected;
        ASSERT_TRUE(expected.readfromfile(path));
        TempMemo memo;
        QByteArray text;
        qsizetype replaced = -1;
        ASSERT_TRUE(memo.readBack(path, 1252, text, replaced));
        EXPECT_EQ(text, codepage::encode(1252, expected.text()));
        EXPECT_EQ(replaced, codepage::countUnencodable(1252, expected.text()));
    }
    TempMemo memo;
    QByteArray text;
    qsizetype replaced = 0;
    EXPECT_FALSE(memo.readBack(m_dir.filePath(QStringLiteral("missing.txt")), 1252, text, replaced));
}

} // namespace
