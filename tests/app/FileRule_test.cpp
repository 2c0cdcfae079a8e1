// Every file the program writes by name, met with what a hostile folder holds
// at that name: it is never written through, never replaces what it may not,
// and the refusal says why.
#include "app/Cli.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct CliRun {
    int status;
    QString out;
    QString err;
};

CliRun tilist(const QString& dir, const QStringList& args)
{
    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    const int status = cli.run(QStringList { QStringLiteral("tilist"), QStringLiteral("-C"), dir } + args);
    o.flush();
    e.flush();
    return { status, out, err };
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray document(const QByteArray& number)
{
    return "PRODUCT : Widget Server   NUMBER : " + number
        + "\r\nVERSION : 4.5\r\nOS : All\r\nDATE : July 20, 1995   PAGE : 1/1\r\nTITLE : Document " + number
        + "\r\n\r\nIntended Audience:\r\nEveryone.\r\n\r\nThe body of the document.\r\n";
}

enum class Kind { Symlink, Dangling, HardLink, Fifo, Device, Directory, Race };

// What is at the target's name before the writer runs. The victim is a file
// elsewhere that a link or a hard link reaches.
struct Hostile {
    Kind kind;
    const char* name;
};

const Hostile kHostile[] = {
    { Kind::Symlink, "symlink" },
    { Kind::Dangling, "dangling_link" },
    { Kind::HardLink, "hard_link" },
    { Kind::Fifo, "fifo" },
    { Kind::Device, "device" },
    { Kind::Directory, "directory" },
    { Kind::Race, "race" },
};

// A program that writes a file by name, and what it says to each hostile entry.
struct Writer {
    const char* name;
    const char* target; // in the working directory
    bool table; // a table with records is there first
    QStringList args;
    // The exit status and a part of stderr, per Kind in kHostile's order;
    // empty text: the writer succeeds around the hostile entry (status 0).
    std::vector<std::pair<int, const char*>> expected;
    // The victim is the target as the table made it, moved elsewhere: another
    // table's file, which passes every check but the link's.
    bool tableFileVictim = false;
};

const QString kCsv = QStringLiteral("out.csv");

const Writer kWriters[] = {
    { "tempMemo", "tempMemo.txt", false, { QStringLiteral("import"), QStringLiteral("docs") },
        { { 0, "" }, { 0, "" }, { 0, "" }, { 1, "cannot create tempMemo.txt: is not a regular file" },
            { 1, "cannot create tempMemo.txt: is not a regular file" },
            { 1, "cannot create tempMemo.txt: is a directory" } } },
    { "create", "TILIST.MB", false, { QStringLiteral("import"), QStringLiteral("docs") },
        std::vector<std::pair<int, const char*>>(
            6, { 2, "TILIST.DB is missing but its memo file TILIST.MB is there: no new table is made" }) },
    { "empty", "TILIST.MB", true, { QStringLiteral("empty"), QStringLiteral("--yes") },
        { { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB has other hard links; it is not written" }, { 2, "TILIST.MB is not a regular file" },
            { 2, "TILIST.MB is not a regular file" }, { 2, "TILIST.MB is a directory" } } },
    { "empty_db_of_another", "TILIST.DB", true, { QStringLiteral("empty"), QStringLiteral("--yes") },
        { { 2, "TILIST.DB is a symbolic link; it is not written" }, { 1, "no TILIST.DB in" },
            { 2, "TILIST.DB has other hard links; it is not written" }, { 2, "TILIST.DB is not a regular file" },
            { 2, "TILIST.DB is not a regular file" }, { 2, "TILIST.DB is a directory" } },
        true },
    { "empty_mb_of_another", "TILIST.MB", true, { QStringLiteral("empty"), QStringLiteral("--yes") },
        { { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB has other hard links; it is not written" }, { 2, "TILIST.MB is not a regular file" },
            { 2, "TILIST.MB is not a regular file" }, { 2, "TILIST.MB is a directory" } },
        true },
    { "import_db_of_another", "TILIST.DB", true, { QStringLiteral("import"), QStringLiteral("more") },
        { { 2, "TILIST.DB is a symbolic link; it is not written" }, { 2, "TILIST.DB is a link to" },
            { 2, "TILIST.DB has other hard links; it is not written" }, { 2, "TILIST.DB is not a regular file" },
            { 2, "TILIST.DB is not a regular file" }, { 2, "TILIST.DB is a directory" } },
        true },
    { "import_mb_of_another", "TILIST.MB", true, { QStringLiteral("import"), QStringLiteral("more") },
        { { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB is a symbolic link; it is not written" },
            { 2, "TILIST.MB has other hard links; it is not written" }, { 2, "TILIST.MB is not a regular file" },
            { 2, "TILIST.MB is not a regular file" }, { 2, "TILIST.MB is a directory" } },
        true },
    { "export", "out.csv", true,
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), kCsv },
        { { 1, "out.csv is a symbolic link; it is not replaced" },
            { 1, "out.csv is a symbolic link; it is not replaced" },
            { 1, "out.csv has other hard links; it is not replaced" },
            { 1, "out.csv is not a regular file; it is not replaced" },
            { 1, "out.csv is not a regular file; it is not replaced" },
            { 1, "out.csv is a directory; it is not replaced" } } },
    { "export_force", "out.csv", true,
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"), kCsv,
            QStringLiteral("--force") },
        { { 1, "out.csv is a symbolic link; it is not replaced" },
            { 1, "out.csv is a symbolic link; it is not replaced" },
            { 1, "out.csv has other hard links; it is not replaced" },
            { 1, "out.csv is not a regular file; it is not replaced" },
            { 1, "out.csv is not a regular file; it is not replaced" },
            { 1, "out.csv is a directory; it is not replaced" } } },
    { "export_txt_force", "out", true,
        { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"),
            QStringLiteral("out"), QStringLiteral("--force") },
        { { 1, "out is a symbolic link; it is not replaced" }, { 1, "out is a symbolic link; it is not replaced" },
            { 1, "out is a file, not a directory; it is not replaced" },
            { 1, "out is not a regular file; it is not replaced" },
            { 1, "out is not a regular file; it is not replaced" },
            { 1, "out holds more than TI documents; it is not replaced" } } },
};

struct Case {
    const Writer* writer;
    Hostile hostile;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.writer->name << " with " << c.hostile.name;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Writer& w : kWriters) {
        for (const Hostile& h : kHostile)
            cases.push_back({ &w, h });
    }
    return cases;
}

class FileRule : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid() && m_elsewhere.isValid());
        ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("docs")));
        for (const char* n : { "1001", "1002" })
            writeFile(dir() + QStringLiteral("/docs/ti%1.asc").arg(QLatin1String(n)), document(n));
        ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("more")));
        writeFile(dir() + QStringLiteral("/more/ti1003.asc"), document("1003"));
        writeFile(victim(), kVictimText);
        m_victimText = kVictimText;
        if (GetParam().writer->table) {
            ASSERT_EQ(tilist(dir(), { QStringLiteral("import"), QStringLiteral("docs") }).status, 0);
        }
        if (GetParam().writer->tableFileVictim) {
            ASSERT_EQ(::rename(native(target()).constData(), native(victim()).constData()), 0);
            m_victimText = contents(victim());
        }
    }

    QString dir() const { return m_work.path(); }
    QString target() const { return dir() + u'/' + QLatin1String(GetParam().writer->target); }
    QString victim() const { return m_elsewhere.filePath(QStringLiteral("victim.txt")); }
    QString gone() const { return m_elsewhere.filePath(QStringLiteral("gone")); }

    // False when this kind cannot be made here (a device without root).
    bool plant(Kind kind)
    {
        const QByteArray at = native(target());
        if (QFileInfo(target()).isDir())
            QDir(target()).removeRecursively();
        else
            ::unlink(at.constData());
        switch (kind) {
        case Kind::Symlink:
            return ::symlink(native(victim()).constData(), at.constData()) == 0;
        case Kind::Dangling:
            return ::symlink(native(gone()).constData(), at.constData()) == 0;
        case Kind::HardLink:
            return ::link(native(victim()).constData(), at.constData()) == 0;
        case Kind::Fifo:
            return ::mkfifo(at.constData(), 0666) == 0;
        case Kind::Device:
            return ::geteuid() == 0 && ::mknod(at.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case Kind::Directory:
            if (!QDir().mkdir(target()))
                return false;
            writeFile(target() + QStringLiteral("/mine.txt"), kVictimText);
            return true;
        case Kind::Race:
            return true;
        }
        return false;
    }

    void expectVictimUntouched()
    {
        EXPECT_EQ(contents(victim()), m_victimText);
        struct stat st { };
        ASSERT_EQ(::lstat(native(victim()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_FALSE(QFileInfo::exists(gone())) << "a dangling link's target was created";
    }

    static inline const QByteArray kVictimText = "export PATH=/x\n";
    QByteArray m_victimText;
    QTemporaryDir m_work;
    QTemporaryDir m_elsewhere;
};

TEST_P(FileRule, NeverWritesThroughAndSaysWhy)
{
    const Writer& w = *GetParam().writer;
    const Kind kind = GetParam().hostile.kind;
    if (!plant(kind))
        GTEST_SKIP() << "cannot make a device here";
    if (kind == Kind::Race) {
        // A link to the victim comes and goes at the name while the writer runs again and again.
        std::atomic<bool> stop { false };
        const QByteArray at = native(target());
        std::thread flipper([&] {
            while (!stop) {
                ::symlink(native(victim()).constData(), at.constData());
                ::unlink(at.constData());
            }
        });
        for (int i = 0; i < 150; ++i) {
            if (!w.table) {
                ::unlink(native(dir() + QStringLiteral("/TILIST.DB")).constData());
                ::unlink(native(dir() + QStringLiteral("/TILIST.MB")).constData());
            }
            const CliRun r = tilist(dir(), w.args);
            EXPECT_FALSE(r.err.contains(u"--force")) << r.err.toStdString();
            ::unlink(native(dir() + u'/' + kCsv).constData());
            QDir(dir() + QStringLiteral("/out")).removeRecursively();
        }
        stop = true;
        flipper.join();
        expectVictimUntouched();
        return;
    }
    const auto& [status, says] = w.expected[size_t(kind)];
    const CliRun r = tilist(dir(), w.args);
    EXPECT_EQ(r.status, status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(says))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(u"--force")) << "a reason that --force would not change suggests it";
    expectVictimUntouched();
    struct stat st { };
    const bool there = ::lstat(native(target()).constData(), &st) == 0;
    if (!*says) {
        // Done around it: the name now holds a file of its own.
        ASSERT_TRUE(there);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    } else if (kind == Kind::Fifo || kind == Kind::Device) {
        ASSERT_TRUE(there);
        EXPECT_EQ(st.st_mode & S_IFMT, kind == Kind::Fifo ? S_IFIFO : S_IFCHR) << "replaced";
    } else if (kind == Kind::Directory) {
        EXPECT_EQ(contents(target() + QStringLiteral("/mine.txt")), kVictimText);
    }
    // Nothing of the refused writer's is left beside the name.
    const QStringList hidden = QDir(dir()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& name : hidden)
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, FileRule, ::testing::ValuesIn(allCases()),
    [](const auto& info) { return std::string(info.param.writer->name) + "_" + info.param.hostile.name; });

// The temporaries of a killed create or export carry its process id; the
// next create or export of the same name removes them once that process is gone.
TEST(Leftovers, OfAProcessThatIsGoneAreRemovedByTheNextRunOfTheirKind)
{
    QTemporaryDir work;
    const QString dir = work.path();
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("docs")));
    writeFile(dir + QStringLiteral("/docs/ti1001.asc"), document("1001"));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const QString dead = QString::number(child);
    const QString alive = QString::number(::getppid());

    const QStringList files { QStringLiteral(".TILIST.DB.%1-0.new"), QStringLiteral(".TILIST.MB.%1-1.new"),
        QStringLiteral(".out.csv.%1-2.part"), QStringLiteral(".out.%1-3.part") };
    for (const QString& pattern : files) {
        for (const QString& pid : { dead, alive }) {
            const QString path = dir + u'/' + pattern.arg(pid);
            if (pattern.startsWith(u".out.%")) {
                ASSERT_TRUE(QDir().mkdir(path));
                writeFile(path + QStringLiteral("/TI1.asc"), "half a document");
            } else {
                writeFile(path, "half a table");
            }
        }
    }
    ASSERT_EQ(tilist(dir, { QStringLiteral("import"), QStringLiteral("docs") }).status, 0);
    for (const char* format : { "csv", "txt" }) {
        const QString out = QLatin1String(format) == u"csv" ? kCsv : QStringLiteral("out");
        const CliRun r = tilist(dir,
            { QStringLiteral("export"), QStringLiteral("--format"), QLatin1String(format), QStringLiteral("-o"), out });
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
    }
    QStringList left = QDir(dir).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected { QStringLiteral("TILIST.DB"), QStringLiteral("TILIST.MB"), QStringLiteral("docs"),
        QStringLiteral("out"), kCsv, QStringLiteral("tempMemo.txt") };
    for (const QString& pattern : files)
        expected << pattern.arg(alive);
    expected.sort();
    EXPECT_EQ(left, expected);
}

} // namespace
