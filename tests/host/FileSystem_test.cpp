#include "host/FileName.h"
#include "host/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir root(m_root.path());
        ASSERT_TRUE(root.mkdir(QStringLiteral("docs")));
        m_docs = root.filePath(QStringLiteral("docs"));
        for (const char* name :
            { "TI1234.ASC", "ti0001.asc", "Ti5000.Asc", "notes.txt", "README", "ti9.asc.bak", "a.b.c" }) {
            QFile f(m_docs + u'/' + QString::fromLatin1(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QDir docs(m_docs);
        // Not files: a directory and a dangling link that match the pattern.
        ASSERT_TRUE(docs.mkdir(QStringLiteral("tidir.asc")));
        ASSERT_TRUE(QFile::link(QStringLiteral("gone.asc"), docs.filePath(QStringLiteral("tidead.asc"))));
        // A link to a file counts as a file.
        ASSERT_TRUE(QFile::link(QStringLiteral("TI1234.ASC"), docs.filePath(QStringLiteral("tilink.asc"))));
    }

    // Names found, in order, checking that each full name is absolute and in docs.
    // literal: found by findPath.
    std::vector<QString> find(FileSystem& fs, const QString& pattern, bool literal = false)
    {
        std::vector<QString> names;
        for (bool more = literal ? fs.findPath(pattern) : fs.findfirst(pattern); more; more = fs.findnext()) {
            const QString full = fs.fullname();
            EXPECT_TRUE(QDir::isAbsolutePath(full)) << full.toStdString();
            EXPECT_EQ(QFileInfo(full).absolutePath(), m_docs);
            names.push_back(QFileInfo(full).fileName());
        }
        EXPECT_EQ(fs.matchCount(), qsizetype(names.size()));
        EXPECT_FALSE(fs.findnext());
        EXPECT_TRUE(fs.fullname().isEmpty());
        return names;
    }

    QTemporaryDir m_root;
    QString m_docs;
};

std::vector<QString> names(std::initializer_list<const char*> list)
{
    std::vector<QString> out;
    for (const char* n : list)
        out.push_back(QString::fromLatin1(n));
    return out;
}

TEST_F(FileSearchTest, PatternsAndPaths)
{
    const auto asc = names({ "ti0001.asc", "TI1234.ASC", "Ti5000.Asc", "tilink.asc" });
    const auto all = names(
        { "a.b.c", "notes.txt", "README", "ti0001.asc", "ti9.asc.bak", "TI1234.ASC", "Ti5000.Asc", "tilink.asc" });
    const QString docs = m_docs;
    const QString backslashed = QString(docs).replace(u'/', u'\\');
    struct {
        QString pattern;
        std::vector<QString> found;
    } cases[] = {
        { docs + u"/ti*.asc", asc },
        { docs + u"/TI*.ASC", asc },
        { backslashed + u"\\ti*.asc", asc },
        { QStringLiteral("docs/ti*.asc"), asc },
        { QStringLiteral("docs\\ti*.asc"), asc },
        { QStringLiteral("./docs/../docs/ti*.asc"), asc },
        { docs + u"/ti?2*.asc", names({ "TI1234.ASC" }) },
        { docs + u"/*.*", all },
        { docs + u"/*", all },
        { docs, all },
        { docs + u'/', all },
        { QStringLiteral("docs"), all },
        { docs + u"/NOTES.txt", names({ "notes.txt" }) },
        { docs + u"/*.xyz", {} },
        { docs + u"/ti*.as", {} },
        { QStringLiteral("nodir/ti*.asc"), {} },
        { QStringLiteral("c:\\download\\pw4ti\\ti*.asc"), {} },
        { QString(), {} },
    };
    FileSystem fs(m_root.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        EXPECT_EQ(find(fs, c.pattern), c.found);
    }

    // An absolute pattern does not depend on the working directory.
    FileSystem elsewhere(QStringLiteral("/"));
    EXPECT_EQ(find(elsewhere, docs + u"/ti*.asc"), asc);
    EXPECT_TRUE(find(elsewhere, QStringLiteral("docs/ti*.asc")).empty());
}

// A name taken as it is (a dropped file): wildcards, brackets and "\\" are
// characters of that one name; a directory is its files.
TEST_F(FileSearchTest, PathsAreTakenAsTheyAreNamed)
{
    for (const char* name : { "*.asc", "ti?.asc", "a[1].asc", "back\\slash.asc", "~" }) {
        QFile f(m_docs + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FileSystem fs(m_root.path());
    for (const char* name : { "*.asc", "ti?.asc", "a[1].asc", "back\\slash.asc", "~" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(fs, m_docs + u'/' + QString::fromLatin1(name), true), names({ name }));
    }
    EXPECT_EQ(find(fs, QStringLiteral("docs/*.asc"), true), names({ "*.asc" }));
    // The wildcard search would take all of them.
    EXPECT_GT(find(fs, QStringLiteral("docs/*.asc")).size(), 1u);
    EXPECT_EQ(find(fs, m_docs, true), find(fs, m_docs));
    for (const char* missing : { "docs/none.asc", "docs/tidead.asc", "docs/tidir.asc", "" }) {
        SCOPED_TRACE(missing);
        EXPECT_TRUE(find(fs, QString::fromLatin1(missing), true).empty());
        EXPECT_TRUE(fs.error().isEmpty()) << fs.error().toStdString();
    }
    const QString fifo = m_docs + QStringLiteral("/pipe.asc");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(fs.findPath(fifo));
    EXPECT_TRUE(fs.error().startsWith(fifo + QStringLiteral(": "))) << fs.error().toStdString();
}

TEST_F(FileSearchTest, HomeAndProcessDirectory)
{
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCwd = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(m_root.path()));
    ASSERT_TRUE(QDir::setCurrent(m_root.path()));

    FileSystem fs;
    const auto found = find(fs, QStringLiteral("~/docs/ti*.asc"));
    const auto relative = find(fs, QStringLiteral("docs\\ti*.asc"));

    qputenv("HOME", oldHome);
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(found, names({ "ti0001.asc", "TI1234.ASC", "Ti5000.Asc", "tilink.asc" }));
    EXPECT_EQ(relative, found);
}

TEST_F(FileSearchTest, SnapshotAtFindfirst)
{
    FileSystem fs(m_docs);
    const QString pattern = QStringLiteral("ti*.asc");
    ASSERT_TRUE(fs.findfirst(pattern));
    EXPECT_EQ(QFileInfo(fs.fullname()).fileName(), QStringLiteral("ti0001.asc"));
    // Changes after the search do not change what it walks.
    QFile(m_docs + QStringLiteral("/ti0000.asc")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::remove(m_docs + QStringLiteral("/Ti5000.Asc")));
    std::vector<QString> rest;
    while (fs.findnext())
        rest.push_back(QFileInfo(fs.fullname()).fileName());
    EXPECT_EQ(rest, names({ "TI1234.ASC", "Ti5000.Asc", "tilink.asc" }));
    // A new search sees them.
    ASSERT_TRUE(fs.findfirst(pattern));
    EXPECT_EQ(QFileInfo(fs.fullname()).fileName(), QStringLiteral("ti0000.asc"));
    EXPECT_EQ(fs.matchCount(), 4);
}

TEST_F(FileSearchTest, NamesDifferingInCaseKeepOneOrder)
{
    for (const char* name : { "b.asc", "B.ASC", "A.asc" }) {
        QFile f(m_docs + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FileSystem fs;
    EXPECT_EQ(find(fs, m_docs + u"/?.asc"), names({ "A.asc", "B.ASC", "b.asc" }));
}

TEST_F(FileSearchTest, MatchesComeInNameOrderWithNumbersCountedAsNumbers)
{
    // Characters below the digits come before a number, those above after it.
    const auto counted = names({ "a9.asc", "a10b2.asc", "a10b10.asc", "ti-1.asc", "ti.asc", "ti0.asc", "ti00.asc",
        "TI1.asc", "ti1a.asc", "ti02.asc", "ti2.asc", "ti9.asc", "ti10.asc", "ti100.asc", "ti99999999999999999999.asc",
        "ti100000000000000000000.asc", "ti_1.asc", "ti\xe9.asc",
        "ti\xe9"
        "1.asc",
        "ti\xe9"
        "a.asc" });
    QTemporaryDir other;
    // Made in another order than they are found.
    for (auto name = counted.rbegin(); name != counted.rend(); ++name) {
        QFile f(other.filePath(*name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (int run = 0; run < 2; ++run) {
        FileSystem fs(other.path());
        std::vector<QString> found;
        for (bool more = fs.findfirst(QStringLiteral("*.asc")); more; more = fs.findnext())
            found.push_back(QFileInfo(fs.fullname()).fileName());
        EXPECT_EQ(found, counted);
    }
}

// A shell-expanded list of names: each name is looked up alone, and a
// directory is read at most once however many names point into it.
TEST_F(FileSearchTest, NamesGivenOneByOneReadTheirDirectoryOnce)
{
    FileSystem fs(m_root.path());
    fs.keepListings(true);
    const struct {
        QString pattern;
        std::vector<QString> found;
        qint64 scans; // directories read so far
    } steps[] = {
        { QStringLiteral("docs/ti0001.asc"), names({ "ti0001.asc" }), 0 },
        { m_docs + u"/TI1234.ASC", names({ "TI1234.ASC" }), 0 },
        { QStringLiteral("docs/tilink.asc"), names({ "tilink.asc" }), 0 },
        // Not there as written: found in the listing, whatever the case.
        { QStringLiteral("docs/TI0001.ASC"), names({ "ti0001.asc" }), 1 },
        { QStringLiteral("docs/Notes.TXT"), names({ "notes.txt" }), 1 },
        { QStringLiteral("docs/missing.asc"), {}, 1 },
        { QStringLiteral("docs/ti*.asc"), names({ "ti0001.asc", "TI1234.ASC", "Ti5000.Asc", "tilink.asc" }), 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pattern.toStdString());
        EXPECT_EQ(find(fs, step.pattern), step.found);
        EXPECT_EQ(fs.directoryScans(), step.scans);
    }
    // Copies share the listings.
    FileSystem copy = fs;
    EXPECT_EQ(find(copy, QStringLiteral("docs/*.txt")), names({ "notes.txt" }));
    EXPECT_EQ(fs.directoryScans(), 1);

    // Without them every search reads the directory anew.
    fs.keepListings(false);
    EXPECT_EQ(find(fs, QStringLiteral("docs/ti*.asc")).size(), 4u);
    EXPECT_EQ(find(fs, QStringLiteral("docs/TI0001.ASC")), names({ "ti0001.asc" }));
    EXPECT_EQ(fs.directoryScans(), 3);
}

TEST_F(FileSearchTest, ExcludedFilesAreNeverMatched)
{
    FileSystem fs(m_root.path());
    fs.setExcluded({ m_docs + u"/TI1234.ASC", m_docs + u"/notes.txt", m_docs + u"/not-there.asc" });
    EXPECT_EQ(find(fs, QStringLiteral("docs/ti*.asc")), names({ "ti0001.asc", "Ti5000.Asc" }));
    EXPECT_EQ(
        find(fs, QStringLiteral("docs")), names({ "a.b.c", "README", "ti0001.asc", "ti9.asc.bak", "Ti5000.Asc" }));
    EXPECT_TRUE(find(fs, QStringLiteral("docs/TI1234.ASC")).empty());
    EXPECT_TRUE(find(fs, QStringLiteral("docs/../docs/NOTES.TXT")).empty());
    fs.setExcluded({});
    EXPECT_EQ(find(fs, QStringLiteral("docs/TI1234.ASC")), names({ "TI1234.ASC" }));
}

TEST_F(FileSearchTest, NamesThatAreNotUtf8OpenAgain)
{
    const QByteArray raw = QFile::encodeName(m_docs) + "/ti\xE9\xFF.asc";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);

    FileSystem fs(m_root.path());
    ASSERT_TRUE(fs.findfirst(QStringLiteral("docs/ti?*.asc")));
    QString found;
    do {
        if (fs.fullname().contains(QChar(0xDCE9)))
            found = fs.fullname();
    } while (fs.findnext());
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(host::fileNameToBytes(found), raw);
    EXPECT_EQ(host::displayFileName(QFileInfo(found).fileName()), QStringLiteral("ti\uFFFD\uFFFD.asc"));
    // The name as given on a command line finds the same file.
    EXPECT_TRUE(fs.findfirst(host::fileNameFromBytes(raw)));
    EXPECT_EQ(fs.fullname(), found);
    // QTemporaryDir cannot name it to remove it.
    EXPECT_EQ(::unlink(raw.constData()), 0);
}

TEST(FileName, BytesSurviveTheRoundTrip)
{
    const QByteArray cases[] = {
        "plain.asc",
        "caf\xC3\xA9.asc", // valid UTF-8
        "caf\xE9.asc", // Latin-1
        "\xC3",
        "\xED\xB2\x80", // an encoded surrogate is no UTF-8
        "\xF0\x9F\x98\x80\xF0\x9F",
        "\x80\xFF",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString name = host::fileNameFromBytes(bytes);
        EXPECT_EQ(host::fileNameToBytes(name), bytes);
        EXPECT_EQ(host::displayFileName(name), QString::fromUtf8(bytes));
    }
}

} // namespace
