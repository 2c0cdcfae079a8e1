#include "host/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/host/QStringPrinter.h"

#include <gtest/gtest.h>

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
    std::vector<QString> find(FileSystem& fs, const QString& pattern)
    {
        std::vector<QString> names;
        for (bool more = fs.findfirst(pattern); more; more = fs.findnext()) {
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
        { "a.b.c", "notes.txt", "README", "ti0001.asc", "TI1234.ASC", "Ti5000.Asc", "ti9.asc.bak", "tilink.asc" });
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

} // namespace
