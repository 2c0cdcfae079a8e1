/*
 * Tests the command line from argument parsing to exit status, with Cli run on string streams in
 * this process, or the built binary started where signals, process limits or the program's own
 * path matter. CliTest gives each test its own directory with two importable documents and one
 * that fails. Disk errors are made in two ways: an opendir defined here fails for the directory
 * named in g_failingDirectory, and ScopedFaults makes chosen reads, writes or syncs fail while it
 * lives. Both act on the whole process, so a test prepares its files first, switches the fault on
 * for the run, and ends it afterwards.
 */
#include "app/Cli.h"
#include "app/ImportCli.h"
#include "paradox/FaultInjection.h"
#include "paradox/Table.h"
#include "table/TIList.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The directory whose listing fails as on a failing disk (EIO); empty: none.
// This program's own opendir stands in for the system's.
static std::string g_failingDirectory;

// A definition in the executable is found before the C library's when the dynamic linker resolves
// the name, so directory listings made in this process can pass through here. The signature and C
// linkage must match the system's function.
extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    // RTLD_NEXT looks past this definition to the next one; a plain lookup by name could find this
    // function again and recurse without end. The static keeps the result, so the lookup is done
    // once.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
    // The comparison is on exact bytes: another spelling of the same directory, such as one with a
    // trailing slash, would be listed normally.
    if (!g_failingDirectory.empty() && g_failingDirectory == name) {
        // A caller of opendir learns the cause from errno, so it is set as the system call would
        // set it.
        errno = EIO;
        return nullptr;
    }
    return real(name);
}

namespace {

// What one run leaves behind, with stdout and stderr kept apart because the tests check which of
// the two a line goes to.
struct CliRun {
    int status;
    QString out;
    QString err;
};

// Runs one command line from start to end with a new Cli, so no state passes from one call to the
// next except through the files. "tilist" takes the place of argv[0], and input stands for what a
// user would type.
CliRun tilist(const QStringList& args, const QString& input = {})
{
    // in is a copy because QTextStream works on a string it may change, while input is const.
    QString out, err, in = input;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    const int status = cli.run(QStringList { QStringLiteral("tilist") } + args);
    // Flushed before the strings are copied into the result, so that no output is left waiting in
    // the streams.
    o.flush();
    e.flush();
    return { status, out, err };
}

// Replaces an existing file, which tests use to change the fixture's documents. The function
// returns void because ASSERT_TRUE needs that, and a failed open ends only this function, not the
// test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a document that import accepts: five header fields on CR/LF lines, an empty line, then a
// body of two lines. The number becomes the record's name, so "1001" is stored as TI1001. Text
// appended to the result lengthens the body.
QByteArray document(const QByteArray& number, const QByteArray& title)
{
    return "PRODUCT : Widget Server                  NUMBER : " + number
        + "\r\nVERSION : 4.5\r\nOS : All\r\nDATE : July 20, 1995              PAGE : 1/1\r\nTITLE : " + title
        + "\r\n\r\nThe body of the document.\r\nIt has two lines.\r\n";
}

// Googletest creates a new fixture object for each test, so each test has its own directory, which
// QTemporaryDir removes at the end. No table exists there until a test imports or opens one.
class CliTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void SetUp() override
    {
        // The directory has to exist first, since writing a file does not create its parent.
        QDir(dir.path()).mkdir(QStringLiteral("docs"));
        writeFile(path("docs/ti1001.asc"), document("1001", "Installing the server"));
        writeFile(path("docs/ti1002.asc"), document("1002", "Tuning the cache"));
        // The odd one out: importing all of docs therefore stores two records and exits with 1,
        // which many tests below count on.
        writeFile(path("docs/ti1003.asc"), "not a TI document\r\n");
    }
};

// Follows the same documents through import, both forms of list and a second import, so a change
// in how a field is stored shows up in what is listed.
TEST_F(CliTest, ImportPrintsTotalsAndResultLinesThenListShowsTheRecords)
{
    const CliRun first = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/ti*.asc") });
    EXPECT_EQ(first.status, 1) << "one document failed";
    const QStringList lines = first.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << first.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Files:3  Imports:2  Fails:1  Skips:0"));
    // A failed document is named by its absolute path, since it has no record; imported ones are
    // named by their TI name.
    EXPECT_EQ(lines[1], QDir(path("docs/ti1003.asc")).absolutePath() + QStringLiteral(": failed"));
    EXPECT_EQ(lines[2], QStringLiteral("TI1001: Imported"));
    EXPECT_EQ(lines[3], QStringLiteral("TI1002: Imported"));
    // Why it failed goes to stderr, one line for the document.
    EXPECT_EQ(first.err,
        QStringLiteral("tilist: ") + QDir(path("docs/ti1003.asc")).absolutePath()
            + QStringLiteral(": the first line is not a PRODUCT line\n"));

    const CliRun list = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(list.status, 0);
    // Seven tab-separated columns for each record. The date is turned from "July 20, 1995" into
    // 1995-07-20, and "PAGE : 1/1" gives the last column, 1.
    EXPECT_EQ(list.out,
        QStringLiteral("TI1001\tInstalling the server\tWidget Server\t4.5\tAll\t1995-07-20\t1\n"
                       "TI1002\tTuning the cache\tWidget Server\t4.5\tAll\t1995-07-20\t1\n"));

    const CliRun json = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(root.value(u"version_byte").toInt(), 9);
    EXPECT_EQ(root.value(u"code_page").toInt(), 1252);
    EXPECT_EQ(root.value(u"fields").toArray().size(), 11);
    const QJsonArray records = root.value(u"records").toArray();
    ASSERT_EQ(records.size(), 2);
    // Each stored line gains a space before its CR/LF, so the text is longer than the file's body
    // by one byte per line.
    EXPECT_EQ(records[1].toObject().value(u"TIText").toString(),
        QStringLiteral("The body of the document. \r\nIt has two lines. \r\n"));
    // An empty memo reads as empty text, as the engines that wrote the samples do.
    EXPECT_EQ(records[0].toObject().value(u"TIAudience"), QJsonValue(QString()));

    // Only the two good documents are named this time. Both are in the table already, and a skip
    // is not a failure, so the status is 0.
    const CliRun again = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), path("docs/ti1001.asc"),
        path("docs/ti1002.asc") });
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("Files:2  Imports:0  Fails:0  Skips:2\n"))) << again.out.toStdString();
}

// With no file to work on there is no totals line either: stdout stays empty and the pattern is
// repeated as it was typed.
TEST_F(CliTest, NothingMatchingIsReportedOnStderr)
{
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/*.txt") });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("No files found matching docs/*.txt"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

// Goes through the three ways to answer: refused, agreed to, and told in advance with --yes. The
// count after each one shows whether the records are really gone.
TEST_F(CliTest, EmptyAsksUnlessTold)
{
    tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    // Lists anew at each call, so it sees what the previous command left in the file and not a
    // remembered number.
    const auto count = [&] {
        return tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") }).out.count(u'\n');
    };
    ASSERT_EQ(count(), 2);

    const CliRun no = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty") }, QStringLiteral("n\n"));
    // Declining is reported as 1, so a script can tell it from a table that was emptied.
    EXPECT_EQ(no.status, 1);
    EXPECT_TRUE(no.err.contains(QStringLiteral("Do you want to delete all TI's from TILIST.DB?")));
    EXPECT_EQ(count(), 2);

    EXPECT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty") }, QStringLiteral("y\n")).status, 0);
    EXPECT_EQ(count(), 0);
    // Puts records back so that the --yes run has something to delete; the 1 is the fixture's
    // invalid document.
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 1);
    EXPECT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("empty"), QStringLiteral("--yes") }).status, 0);
    EXPECT_EQ(count(), 0);
}

TEST_F(CliTest, UsageErrorsAndUnreadableTablesExitWithTwo)
{
    const QString d = dir.path();
    // Each entry is run with -C in front. The empty one is therefore a command line without a
    // command, which run() refuses. "list --yes" gives a command an option that is not its own,
    // and "missing.db" is well formed but names no file.
    const QStringList cases[] = {
        {},
        { QStringLiteral("frobnicate") },
        { QStringLiteral("import") },
        { QStringLiteral("list"), QStringLiteral("extra") },
        { QStringLiteral("list"), QStringLiteral("--yes") },
        { QStringLiteral("dump") },
        { QStringLiteral("dump"), QStringLiteral("missing.db") },
        { QStringLiteral("--no-such-option"), QStringLiteral("list") },
    };
    for (const QStringList& args : cases) {
        const CliRun r = tilist(QStringList { QStringLiteral("-C"), d } + args);
        EXPECT_EQ(r.status, 2) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(u' ').toStdString();
    }
    // A file that exists but is no table must end like a missing one, with 2.
    writeFile(path("garbage.db"), QByteArray(3000, '\x7f'));
    EXPECT_EQ(tilist({ QStringLiteral("-C"), d, QStringLiteral("dump"), QStringLiteral("garbage.db") }).status, 2);
}

TEST_F(CliTest, ATableInUseIsNotWritten)
{
    // holder must stay alive past the import, because it is what keeps the table in use. Its
    // record count shows afterwards that nothing got in.
    auto holder = TIList::open(dir.path());
    ASSERT_TRUE(holder.ok());
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("TILIST.DB is in use by another program"))) << r.err.toStdString();
    EXPECT_EQ((*holder)->recordCount(), 0);
}

// Pairs with the test above: a table held open elsewhere stops import but not list. The second
// half checks that list looks at a table's fields before it prints from it.
TEST_F(CliTest, ListReadsTheTableBesideAWriterAndOnlyATIList)
{
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 1);
    {
        // No lock is wanted for reading.
        auto writer = TIList::open(dir.path());
        ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
        const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count(u'\n'), 2);
    }

    QTemporaryDir other;
    {
        // The name is right and the record valid, yet the only field is a 20-character Name. The
        // block closes before the commands read the file.
        auto created = paradox::Table::create(QDir(other.path()).filePath(QStringLiteral("TILIST.DB")),
            { { QStringLiteral("Name"), std::uint8_t(paradox::FieldType::Alpha), 20 } }, 9, 1252);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        ASSERT_TRUE(created->append({ QStringLiteral("not a TI") }).ok());
    }
    // The loop appends nothing or --json, so the refusal is checked for both forms; neither may
    // have written to stdout first.
    for (const QStringList& json : { QStringList {}, QStringList { QStringLiteral("--json") } }) {
        const CliRun r = tilist(QStringList { QStringLiteral("-C"), other.path(), QStringLiteral("list") } + json);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tilist: TILIST.DB is not a TI list table: ")))
            << r.err.toStdString();
    }
}

// Damages the memo file alone and then reads the table in three ways: with memos, without them,
// and as a plain dump. The record in TILIST.DB is intact in each case.
TEST_F(CliTest, ListShowsWhatCanBeReadOfADamagedMemo)
{
    // 300 copies of a 33-byte sentence make 9900 bytes, more than two 4096-byte blocks, so the
    // body cannot be held by the table record. The document is valid now, so the import ends with
    // 0.
    writeFile(path("docs/ti1003.asc"),
        document("1003", "Long body") + QByteArray("A body longer than a memo block. ").repeated(300) + "\r\n");
    ASSERT_EQ(tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") }).status, 0);
    // Spoil the blocks after the memo file's header.
    QFile mb(path("TILIST.MB"));
    ASSERT_TRUE(mb.open(QIODevice::ReadWrite));
    // Makes sure there are blocks to spoil; without them the write below would get a count of zero
    // or less.
    ASSERT_GT(mb.size(), 4096);
    mb.seek(4096);
    mb.write(QByteArray(int(mb.size() - 4096), '\xEE'));
    mb.close();

    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list"), QStringLiteral("--json") });
    // 1 says that the output is there but incomplete; the line on stderr names the record and the
    // memo file.
    EXPECT_EQ(r.status, 1);
    const QJsonArray records = QJsonDocument::fromJson(r.out.toUtf8()).object().value(u"records").toArray();
    ASSERT_EQ(records.size(), 3) << r.out.toStdString();
    const QJsonObject damaged = records[2].toObject();
    EXPECT_EQ(damaged.value(u"TIName").toString(), QStringLiteral("TI1003"));
    EXPECT_EQ(damaged.value(u"TITitle").toString(), QStringLiteral("Long body"));
    // This beginning comes from the part of the memo that the table record keeps for itself.
    EXPECT_TRUE(damaged.value(u"TIText").toString().startsWith(QStringLiteral("The body of the document.")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("tilist: record 3 (TI1003): TILIST.MB"))) << r.err.toStdString();

    // The listing without memos does not read the memo file.
    const CliRun tsv = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(tsv.status, 0) << tsv.err.toStdString();
    EXPECT_EQ(tsv.out.count(u'\n'), 3);

    // dump reads it as any table: every record, the damaged memo as far as its record keeps it.
    const CliRun dump = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("dump"), QStringLiteral("TILIST.DB") });
    EXPECT_EQ(dump.status, 1);
    const QJsonArray dumped = QJsonDocument::fromJson(dump.out.toUtf8()).object().value(u"records").toArray();
    ASSERT_EQ(dumped.size(), 3) << dump.out.toStdString();
    EXPECT_TRUE(dumped[2].toObject().value(u"TIText").toString().startsWith(QStringLiteral("The body of the document.")));
    // The dump works on tables of all kinds, so its message has the record number without the
    // TIName.
    EXPECT_TRUE(dump.err.contains(QStringLiteral("tilist: record 3: TILIST.MB"))) << dump.err.toStdString();
}

// A table cut short is listed as far as its blocks are whole, with the
// reason; nothing is imported into it.
TEST_F(CliTest, ACutTableIsListedAsFarAsItIsWholeAndNotWritten)
{
    {
        // The table is created by opening it in an empty directory. edit() comes before the
        // inserts, each record is unlocked before the next, and sync() must succeed before the
        // file is cut.
        auto t = TIList::open(dir.path());
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        (*t)->edit();
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE((*t)->insertRecord());
            (*t)->assign(TIField::TIName, QStringLiteral("TI%1").arg(2000 + i));
            ASSERT_TRUE((*t)->unlockRecord());
        }
        ASSERT_TRUE((*t)->sync().ok());
    }
    // The second block of 555-byte records, cut after its first.
    ASSERT_TRUE(QFile::resize(path("TILIST.DB"), 2048 + 4096 + 6 + 555));
    // Ten records of 555 bytes do not fit in one 4096-byte block: (4096 - 6) / 555 gives 7, so
    // three are in the second. After the cut that block still has one complete record, but a block
    // that is not whole is left out, so 7 of 10 are listed.
    const QByteArray before = readFile(path("TILIST.DB"));
    const QString why = QStringLiteral("tilist: TILIST.DB: block 2 is cut short: 7 of its 10 records can be read\n");

    const CliRun listed = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out.count(u'\n'), 7);
    EXPECT_TRUE(listed.out.startsWith(QStringLiteral("TI2000\t"))) << listed.out.toStdString();
    EXPECT_EQ(listed.err, why);

    const CliRun imported
        = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    EXPECT_EQ(imported.status, 2);
    // Same reason as for list, with the newline cut off so that the consequence ends the line.
    EXPECT_EQ(imported.err, why.chopped(1) + QStringLiteral("; nothing is imported\n"));
    // The refusal must come before the first write: the file has to stay the same byte for byte.
    EXPECT_EQ(readFile(path("TILIST.DB")), before);
}

TEST_F(CliTest, ImportWithTempMemoAFifoFailsEachDocumentWithoutWaiting)
{
    // The import makes a file of this name for each memo. Opening a FIFO can block until another
    // process opens its other end, and here none does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("tempMemo.txt")).constData(), 0666), 0);
    ::alarm(60);
    // If the import did block, the alarm set above would end the test program after 60 seconds
    // instead of letting it hang. It is cancelled right after the run.
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs") });
    ::alarm(0);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Files:3  Imports:0  Fails:3  Skips:0\n"))) << r.out.toStdString();
    const QStringList errors = r.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 3) << r.err.toStdString();
    EXPECT_EQ(errors[0],
        QStringLiteral("tilist: ") + path("docs/ti1001.asc")
            + QStringLiteral(": cannot create tempMemo.txt: is not a regular file"));
    // The third document fails for its own reason: its first line is judged before tempMemo.txt is
    // needed.
    EXPECT_TRUE(errors[2].endsWith(QStringLiteral("ti1003.asc: the first line is not a PRODUCT line")));
}

// A commit that fails at the end fails the whole run: a sync that fails, or
// a write of the records kept for it. The totals still come, the reason with
// them, and the document counts as failed: it may not be stored.
TEST_F(CliTest, AFailedCommitFailsTheRun)
{
    struct Case {
        const char* name;
        paradox::testing::Faults faults;
        const char* says;
    };
    // The first sync marks the table as being written; the second, at the
    // end of the run, is the memo file's. Only the records' writes need room.
    paradox::testing::Faults failedSync;
    failedSync.failSync = 2;
    failedSync.error = EIO;
    paradox::testing::Faults diskFull;
    // Not one more byte can be written. error keeps its default here, and the expected message
    // shows that this is the disk-full error.
    diskFull.failAfterBytes = 0;
    for (const Case& c : { Case { "sync", failedSync, "TILIST.MB: cannot sync: Input/output error" },
             Case { "write", diskFull, "TILIST.DB: cannot write: No space left on device" } }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tableDir;
        auto table = TIList::open(tableDir.path());
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        // Set up after the table is open, so that creating it is not hit by the fault. The
        // optional allows the fault to be ended in the middle of the test by reset().
        std::optional<paradox::testing::ScopedFaults> failing(std::in_place, c.faults);
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        CliContext context { o, e, i, tableDir.path(), false };
        // Called directly and not through Cli, because the same open table has to be used again
        // once the fault is over.
        const int status = importInto(context, **table, { path("docs/ti1001.asc") }, ImportOptions {}, false);
        o.flush();
        e.flush();
        EXPECT_EQ(status, 1);
        // The document itself was read without trouble. It moves from Imports to Fails because the
        // commit at the end did not succeed.
        EXPECT_EQ(out,
            QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0\n") + QDir(path("docs/ti1001.asc")).absolutePath()
                + QStringLiteral(": failed\n"));
        EXPECT_EQ(err, QStringLiteral("tilist: TILIST.DB may not be on disk: ") + QLatin1String(c.says) + u'\n');

        // The disk mended, the session writes on.
        failing.reset();
        out.clear();
        err.clear();
        // A different document, so that it cannot count as a skip. Status 0 and an empty stderr
        // show that the earlier failure has not stuck to the open table.
        EXPECT_EQ(importInto(context, **table, { path("docs/ti1002.asc") }, ImportOptions {}, false), 0);
        EXPECT_EQ(err, QString());
    }
}

TEST(CliDump, ASampleTableAsJson)
{
    // TILIST_TESTDATA is a string literal from the build, joined with the rest of the path at
    // compile time.
    const CliRun r = tilist({ QStringLiteral("dump"), QStringLiteral(TILIST_TESTDATA "/paradox/long.db") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QFile f(QStringLiteral(TILIST_TESTDATA "/paradox/long.db.expected.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(f.readAll()).object();
    // Objects are compared after parsing, so key order and layout may change without breaking the
    // test.
    EXPECT_EQ(got, expected);
}

// BCD fields as exact decimals, and memos of every type whose record keeps only the pointer.
TEST(CliDump, BcdAndMemosWithoutALeader)
{
    using paradox::FieldType;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KINDS.DB"));
    {
        // Shortens the field definitions below. places matters for the Bcd fields and stays 0 for
        // the others.
        auto f = [](const char* name, FieldType type, int width, int places = 0) {
            return paradox::FieldDef { QString::fromLatin1(name), std::uint8_t(type), width, places };
        };
        // The nine fields are three Bcd with 2, 0 and 32 places, five memo kinds of width 10, and
        // a memo of width 15. Ten bytes of a memo field are its pointer, so only L has room for a
        // leader, 15 - 10 = 5 bytes.
        auto t = paradox::Table::create(path,
            { f("A", FieldType::Bcd, 17, 2), f("B", FieldType::Bcd, 17, 0), f("C", FieldType::Bcd, 17, 32),
                f("M", FieldType::Memo, 10), f("F", FieldType::FmtMemo, 10), f("X", FieldType::Blob, 10),
                f("O", FieldType::Ole, 10), f("G", FieldType::Graphic, 10), f("L", FieldType::Memo, 15) },
            12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        auto bcd = [](const char* hex) { return paradox::Value { QByteArray::fromHex(hex) }; };
        // Each BCD value is 34 hex digits, or 17 bytes. In C all 32 digits lie behind the point,
        // so 1230... reads as 0.123 without its trailing zeros. The values of the second record
        // are the complements of the first, a0 against 5f for example, and stand for the negative
        // numbers. "Short" just fills L's 5 bytes.
        const std::vector<std::vector<paradox::Value>> records = {
            { bcd("8200000000000000000000000000000123"), bcd("8000000000000000000000000000000001"),
                bcd("a012300000000000000000000000000000"), QStringLiteral("Kept whole in the memo file"),
                QStringLiteral("Caf\u00e9 notes"), QByteArray::fromHex("000102ff"), QByteArray("OLE"),
                QByteArray::fromHex("89504e47"), QStringLiteral("Its leader, then the rest") },
            { bcd("7dfffffffffffffffffffffffffffffedc"), bcd("7ffffffffffffffffffffffffffffffffe"),
                bcd("5fedcfffffffffffffffffffffffffffff"), {}, {}, {}, {}, {}, QStringLiteral("Short") },
        };
        for (const auto& values : records)
            ASSERT_TRUE(t->append(values).ok());
    }
    const CliRun r = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("dump"), QStringLiteral("KINDS.DB") });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    // "size" is the number of places for bcd and the leader's length for memos, not the width
    // given at creation. Binary memos come out as hex, so the bytes of "OLE" are 4f4c45. Without
    // contents they are null, while text memos are "".
    const QByteArray expected = R"({
        "code_page": 1252,
        "fields": [
            { "name": "A", "type": "bcd", "size": 2 }, { "name": "B", "type": "bcd", "size": 0 },
            { "name": "C", "type": "bcd", "size": 32 }, { "name": "M", "type": "memo", "size": 0 },
            { "name": "F", "type": "fmtmemo", "size": 0 }, { "name": "X", "type": "blob", "size": 0 },
            { "name": "O", "type": "ole", "size": 0 }, { "name": "G", "type": "graphic", "size": 0 },
            { "name": "L", "type": "memo", "size": 5 }
        ],
        "records": [
            { "A": "1.23", "B": "1", "C": "0.123", "M": "Kept whole in the memo file", "F": "Caf\u00e9 notes",
                "X": "000102ff", "O": "4f4c45", "G": "89504e47", "L": "Its leader, then the rest" },
            { "A": "-1.23", "B": "-1", "C": "-0.123", "M": "", "F": "", "X": null, "O": null, "G": null, "L": "Short" }
        ],
        "version_byte": 12
    })";
    QJsonParseError error;
    const QJsonObject want = QJsonDocument::fromJson(expected, &error).object();
    // The expected text is checked first: if it did not parse, want would be empty and the
    // comparison would blame the dump.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(), want) << r.out.toStdString();
}

// Looks at parse() alone, without running a command. No command means the form, unless there is
// something to print, such as the help or an error about an unknown option.
TEST(CliArguments, TheFormIsWantedWithoutACommand)
{
    struct Case {
        QStringList args;
        bool commandLine;
        QString dir;
        QString command;
    };
    // Without -C the directory is the current one, so it is taken at run time.
    const QString here = QDir::currentPath();
    const Case cases[] = {
        { {}, false, here, {} },
        { { QStringLiteral("-C"), QStringLiteral("/tmp") }, false, QStringLiteral("/tmp"), {} },
        // Qt's own options reach Qt when no command is given.
        { { QStringLiteral("-style"), QStringLiteral("fusion") }, false, here, {} },
        { { QStringLiteral("-reverse"), QStringLiteral("-platform"), QStringLiteral("offscreen") }, false, here, {} },
        { { QStringLiteral("list") }, true, here, QStringLiteral("list") },
        { { QStringLiteral("-C"), QStringLiteral("/tmp"), QStringLiteral("list"), QStringLiteral("--json") }, true,
            QStringLiteral("/tmp"), QStringLiteral("list") },
        { { QStringLiteral("--help") }, true, here, {} },
        { { QStringLiteral("--no-such-option") }, true, here, {} },
    };
    for (const Case& c : cases) {
        const Cli::Invocation inv = Cli::parse(QStringList { QStringLiteral("tilist") } + c.args);
        // The joined arguments label a failure, since the loop runs through all cases in one test.
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(inv.wantsCommandLine(), c.commandLine) << what;
        EXPECT_EQ(inv.dir, c.dir) << what;
        EXPECT_EQ(inv.command, c.command) << what;
    }
}

// The desktop entry's option: the form, on the table the form used last; it
// names no table of its own, so -C or a command beside it is a usage error.
TEST(CliArguments, FromMenuIsForTheFormAlone)
{
    // refused covers two checks: a refused line has an error text, and it must want the command
    // line even though no form-free command is valid there, so that the error is printed and the
    // form does not open.
    struct Case {
        QStringList args;
        bool fromMenu;
        bool refused;
    };
    const Case cases[] = {
        { { QStringLiteral("--from-menu") }, true, false },
        { {}, false, false },
        { { QStringLiteral("--from-menu"), QStringLiteral("list") }, true, true },
        { { QStringLiteral("--from-menu"), QStringLiteral("-C"), QStringLiteral("/tmp") }, true, true },
    };
    for (const Case& c : cases) {
        const Cli::Invocation inv = Cli::parse(QStringList { QStringLiteral("tilist") } + c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(inv.fromMenu, c.fromMenu) << what;
        EXPECT_EQ(!inv.error.isEmpty(), c.refused) << what;
        EXPECT_EQ(inv.wantsCommandLine(), c.refused) << what;
    }
    // The same refusal seen from outside: status 2, with the option named on stderr.
    const CliRun r = tilist({ QStringLiteral("--from-menu"), QStringLiteral("list") });
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--from-menu"))) << r.err.toStdString();
}

// --help after a command describes that command and goes to stdout with status 0; before any
// command it describes the program, with a usage line for import among the rest.
TEST(CliArguments, EachCommandHasItsOwnHelp)
{
    for (const char* command : { "dump", "list", "empty", "import" }) {
        const CliRun r = tilist({ QLatin1String(command), QStringLiteral("--help") });
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(r.out.contains(QStringLiteral("tilist ") + QLatin1String(command))) << r.out.toStdString();
    }
    const CliRun top = tilist({ QStringLiteral("--help") });
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(top.out.contains(QStringLiteral("import [options] PATTERN..."))) << top.out.toStdString();
}

// tilist's own options before the command, the command's after it.
TEST_F(CliTest, GlobalOptionsAfterTheCommandAreRefusedWithWhereTheyGo)
{
    const QString d = dir.path();
    // Each entry pairs a misplaced option with its exact message. The option is quoted as typed,
    // so -v is answered with -v and not --version, and the example repeats the command that was
    // used. "search --version" has no query either, but the misplaced option is what gets
    // reported.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        { { QStringLiteral("list"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR list'" },
        { { QStringLiteral("show"), QStringLiteral("TI1001"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR show'" },
        // Not a word to leave out: the query would otherwise be "-C DIR x".
        { { QStringLiteral("search"), QStringLiteral("-C"), QStringLiteral("../t1"), QStringLiteral("x") },
            "-C goes before the command, as in 'tilist -C DIR search'" },
        { { QStringLiteral("import"), QStringLiteral("-C"), d, QStringLiteral("docs") },
            "-C goes before the command, as in 'tilist -C DIR import'" },
        { { QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("-o"),
              QStringLiteral("-"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR export'" },
        { { QStringLiteral("empty"), QStringLiteral("--yes"), QStringLiteral("-C"), d },
            "-C goes before the command, as in 'tilist -C DIR empty'" },
        { { QStringLiteral("dump"), QStringLiteral("-C"), d, QStringLiteral("TILIST.DB") },
            "-C goes before the command, as in 'tilist -C DIR dump'" },
        { { QStringLiteral("list"), QStringLiteral("--version") },
            "--version goes before the command, as in 'tilist --version'" },
        { { QStringLiteral("search"), QStringLiteral("--version") },
            "--version goes before the command, as in 'tilist --version'" },
        { { QStringLiteral("import"), QStringLiteral("-v"), QStringLiteral("docs") },
            "-v goes before the command, as in 'tilist -v'" },
    };
    for (const auto& c : cases) {
        // Run without -C in front, since the position of that option is what is being tested.
        const CliRun r = tilist(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.err, QStringLiteral("tilist: %1\n").arg(QLatin1String(c.message))) << what;
        EXPECT_EQ(r.out, QString()) << what;
    }
    // Several cases name the test's directory after the command. A table there would mean that the
    // option had been obeyed.
    EXPECT_FALSE(QFile::exists(path("TILIST.DB"))) << "nothing was imported";
}

// A repeated option is refused even when both values are equal, as with -C, and before the command
// does any work.
TEST_F(CliTest, AnOptionGivenTwiceIsAUsageError)
{
    const QString d = dir.path();
    // The message uses the short name where there is one, whatever the order: "--version -v"
    // reports -v and "-o --output" reports -o. "--limit 1" and "--limit=2" are two spellings of
    // the same option as well.
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        { { QStringLiteral("-C"), d, QStringLiteral("-C"), d, QStringLiteral("list") }, "-C" },
        { { QStringLiteral("--version"), QStringLiteral("-v") }, "-v" },
        { { QStringLiteral("-C"), d, QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--json") },
            "--json" },
        { { QStringLiteral("-C"), d, QStringLiteral("import"), QStringLiteral("--strip-crlf"),
              QStringLiteral("--strip-crlf"), QStringLiteral("docs") },
            "--strip-crlf" },
        // Two names of one option are one option.
        { { QStringLiteral("-C"), d, QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
              QStringLiteral("-o"), QStringLiteral("a.csv"), QStringLiteral("--output"), QStringLiteral("b.csv") },
            "-o" },
        { { QStringLiteral("-C"), d, QStringLiteral("search"), QStringLiteral("--limit"), QStringLiteral("1"),
              QStringLiteral("--limit=2"), QStringLiteral("x") },
            "--limit" },
        { { QStringLiteral("-C"), d, QStringLiteral("empty"), QStringLiteral("--yes"), QStringLiteral("--yes") },
            "--yes" },
    };
    for (const auto& c : cases) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        const int status = Cli(o, e, i).run(QStringList { QStringLiteral("tilist") } + c.args);
        o.flush();
        e.flush();
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(status, 2) << what;
        EXPECT_EQ(err, QStringLiteral("tilist: %1 is given twice\n").arg(QLatin1String(c.option))) << what;
        EXPECT_EQ(out, QString()) << what;
    }
    EXPECT_FALSE(QFile::exists(path("TILIST.DB"))) << "nothing was imported";
}

// The usage line names the command, wherever the program lies: "tilist" in
// the directories above it is no part of its name.
TEST(CliArguments, TheUsageLineNamesTheCommand)
{
    // The binary is started through a link below tilist-build/app, so the path contains "tilist"
    // twice. Cutting the path at the first one would give "tilist-build/app/tilist" as the name.
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("tilist-build/app"));
    ASSERT_TRUE(QDir().mkpath(app));
    const QString program = app + QStringLiteral("/tilist");
    ASSERT_TRUE(QFile::link(QStringLiteral(TILIST_BINARY), program));
    for (const char* command : { "dump", "list", "empty", "import", "show", "export", "search" }) {
        QProcess p;
        // A new process for each command, with at most 10 seconds to finish.
        p.start(program, { QLatin1String(command), QStringLiteral("-h") });
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << command;
        // Only the first line is compared; the rest of the help may change freely.
        const QString first = QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 0, 0);
        EXPECT_TRUE(first.startsWith(QStringLiteral("Usage: tilist %1 [options]").arg(QLatin1String(command))))
            << first.toStdString();
    }
}

TEST_F(CliTest, ReplacedCharactersGetAReasonLineOnStderr)
{
    // The title ends with one character written as three UTF-8 bytes. It is counted as one
    // replaced character, not three.
    writeFile(path("docs/ti1004.asc"), document("1004", "Snow \xE2\x98\x83"));
    const CliRun run
        = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("docs/ti1004.asc") });
    // The document is stored with "?" in its title, so this is a remark and not a failure.
    EXPECT_EQ(run.status, 0);
    const QString reason = QDir(path("docs/ti1004.asc")).absolutePath()
        + QStringLiteral(": characters code page 1252 cannot hold became \"?\": 1 in TITitle");
    EXPECT_EQ(run.err, QStringLiteral("tilist: ") + reason + u'\n');
    // The result lines stay as they are: the reason goes to stderr alone.
    EXPECT_EQ(run.out, QStringLiteral("Files:1  Imports:1  Fails:0  Skips:0\nTI1004: Imported\n"));
}

TEST_F(CliTest, ProgressLineOnATerminal)
{
    // The streams are set up by hand because setInteractive() has to be called on the Cli before
    // it runs, which tilist() gives no chance to do.
    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    Cli cli(o, e, i);
    cli.setInteractive(true);
    EXPECT_EQ(cli.run({ QStringLiteral("tilist"), QStringLiteral("-C"), dir.path(), QStringLiteral("import"),
                  QStringLiteral("docs/ti*.asc") }),
        1);
    e.flush();
    // Drawn in place, and cleared before a failed document's reason line and
    // before the results.
    EXPECT_TRUE(err.startsWith(QStringLiteral("\r1/3 ti1001.asc"))) << err.toStdString();
    const qsizetype reason = err.indexOf(QStringLiteral("tilist: "));
    // Besides finding the reason, this makes sure there is a character before it for the next
    // check to read.
    ASSERT_GT(reason, 0) << err.toStdString();
    // A carriage return right before the reason shows that the cursor was back at the start of the
    // line, so the message does not follow the progress text.
    EXPECT_EQ(err[reason - 1], u'\r') << err.toStdString();
    // Whatever was drawn after the last newline must end with a carriage return, leaving the line
    // free for the results. Without any newline lastIndexOf() gives -1, and the whole text is
    // taken.
    const QString afterLastLine = err.mid(err.lastIndexOf(u'\n') + 1);
    EXPECT_TRUE(afterLastLine.isEmpty() || afterLastLine.endsWith(u'\r')) << err.toStdString();
}

// One signal and the exit status expected after it.
struct SignalCase {
    const char* name;
    int signal;
    int status;
};

// Googletest finds this overload through the type's namespace and prints the case by its name;
// otherwise it would show the raw bytes of the struct.
void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the fixture with the parameter, so each signal gets a directory and a table of its own.
class SignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> { };

// A signal while the third file waits for its answer: that document is the
// last, the table is synced, the totals and result lines are printed.
TEST_P(SignalTest, StopsAfterTheCurrentDocument)
{
    // Two more documents make five files, so that stopping after the third leaves some untouched.
    writeFile(path("docs/ti1004.asc"), document("1004", "Fourth"));
    writeFile(path("docs/ti1005.asc"), document("1005", "Fifth"));
    QProcess p;
    // The real program is started, because a signal sent to this process would hit the test
    // itself.
    p.start(QStringLiteral(TILIST_BINARY),
        { QStringLiteral("-C"), dir.path(), QStringLiteral("import"), QStringLiteral("--confirm"),
            QStringLiteral("docs/ti*.asc") });
    ASSERT_TRUE(p.waitForStarted());
    // The questions come on stderr, so waitForReadyRead() has to watch that channel; by default it
    // watches stdout.
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // asked is the number of questions answered so far. Questions are counted in all the text
    // received, because one may arrive split over two reads and two may arrive in one.
    for (int asked = 0; asked < 3;) {
        ASSERT_TRUE(p.waitForReadyRead(10000)) << err.toStdString();
        err += p.readAllStandardError();
        for (; asked < err.count("[y/n/c]"); ++asked) {
            // At the third question the signal goes out before the answer, while the program is
            // waiting for input. The answer that follows lets it finish that document.
            if (asked == 2) {
                ASSERT_EQ(::kill(pid_t(p.processId()), GetParam().signal), 0);
            }
            p.write("y\n");
        }
    }
    // The end of input makes sure that a further question could not keep the program waiting.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    // The program must end by itself after its cleanup; death by the signal would be reported as a
    // crash.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().status);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The third file is the invalid ti1003, hence two imports and one failure. The parentheses
    // around the list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Files:3  Imports:2  Fails:1  Skips:0"),
            QDir(path("docs/ti1003.asc")).absolutePath() + QStringLiteral(": failed"),
            QStringLiteral("TI1001: Imported"), QStringLiteral("TI1002: Imported") }));
    EXPECT_EQ(err.count("[y/n/c]"), 3);
    err += p.readAllStandardError();
    // Said last, after the results, with the counts of the run.
    EXPECT_TRUE(err.endsWith("\ntilist: stopped after 3 of 5 files\n")) << err.toStdString();

    // Reads the table again from outside: the two records stored before the signal must be on
    // disk.
    const CliRun list = tilist({ QStringLiteral("-C"), dir.path(), QStringLiteral("list") });
    EXPECT_EQ(list.out.count(u'\n'), 2) << list.out.toStdString();
}

// The statuses follow the shell's habit of 128 plus the signal number: 128 + 2 = 130 for SIGINT,
// 128 + 15 = 143 for SIGTERM. The name of the case becomes part of the test's name.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
    ::testing::Values(SignalCase { "interrupt", SIGINT, 130 }, SignalCase { "terminate", SIGTERM, 143 }),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Every message names the cause: a failing disk, a path too long, a file that
// is no document, a text too long for a memo, a field too short for its text.
struct MessageCase {
    const char* name;
    // Sets the case up in the working directory; gives the arguments and
    // the stderr they should give, "DIR" standing for the working directory.
    std::function<std::pair<QStringList, QString>(const QString& dir)> prepare;
    // 2 when the command cannot start its work, such as an unreadable table; 1 when import leaves
    // a file out; 0 when a document is stored with shortened fields.
    int status;
    int failRead = 0; // the k-th read of the table fails (EIO)
    const char* failingDirectory = nullptr; // in the working directory: its listing fails (EIO)
    bool huge = false; // a minute under the sanitizers, for what the plain build shows in seconds
};

// Without it a failure would be labelled with the bytes of a struct that holds a function and
// pointers.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Puts -C in front of the command, the only place where it is accepted.
QStringList inDir(const QString& dir, const QStringList& args)
{
    return QStringList { QStringLiteral("-C"), dir } + args;
}

// Leaves a table with one record for the list cases to read. It is called from prepare, before the
// fault is switched on, so its own reads do not use up the count.
const auto import1001 = [](const QString& dir) {
    tilist(inDir(dir, { QStringLiteral("import"), QStringLiteral("docs/ti1001.asc") }));
};

// 5 + 2 * 2100 + 5 = 4210 characters, more than the 4096 that Linux allows for a path.
const QString tooLong = QStringLiteral("docs/") + QStringLiteral("d/").repeated(2100) + QStringLiteral("*.asc");
// Here the whole path is short but its last part has 304 characters, over the usual limit of 255
// for one name. Both limits must lead to the same message.
const QString nameTooLong = QStringLiteral("docs/") + QString(300, u'n') + QStringLiteral(".asc");
// Shared by the cases where the first, second or fourth read fails; the third is a read of the
// memo file and has its own text.
const QString tableUnreadable = QStringLiteral("tilist: TILIST.DB: cannot read: Input/output error\n");

// A complete header with its closing empty line, so whatever a case appends belongs to the body.
const QByteArray tiHead = "PRODUCT : Widget NUMBER : 2000\r\nVERSION : 1\r\nOS : DOS\r\n"
                          "DATE : July 20, 1995 PAGE : 1/1\r\nTITLE : Big\r\n\r\n";

// clang-format off
const MessageCase messageCases[] = {
    { "directoryThatCannotBeRead", [](const QString&) {
        // The fault is chosen by the last value, "docs", which the test turns into a full path.
        // The 0 before it means that no table read fails.
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/*.asc") },
            QStringLiteral("cannot read DIR/docs: Input/output error\n") }; }, 1, 0, "docs" },
    // The header, the whole header, the memo file's header, the block chain.
    { "tableHeaderThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 1 },
    { "tableFieldsThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 2 },
    { "memoHeaderThatCannotBeRead", [](const QString& d) { import1001(d);
        // The message names TILIST.MB, so a user can see which of the two files has the trouble.
        return std::pair { QStringList { QStringLiteral("list") },
            QStringLiteral("tilist: TILIST.MB: cannot read: Input/output error\n") }; }, 2, 3 },
    { "tableBlocksThatCannotBeRead", [](const QString& d) { import1001(d);
        return std::pair { QStringList { QStringLiteral("list") }, tableUnreadable }; }, 2, 4 },
    { "patternTooLong", [](const QString&) {
        return std::pair { QStringList { QStringLiteral("import"), tooLong },
            QString(tooLong + QStringLiteral(": the path is too long\n")) }; }, 1 },
    { "nameTooLong", [](const QString&) {
        return std::pair { QStringList { QStringLiteral("import"), nameTooLong },
            QString(nameTooLong + QStringLiteral(": the path is too long\n")) }; }, 1 },
    { "workingDirectoryTooLong", [](const QString& d) {
        // The directory is never created. The path's length has to be reported, not that the
        // directory is missing, and the status is 2 because no command can run there.
        const QString far = d + QStringLiteral("/d").repeated(2100);
        return std::pair { QStringList { QStringLiteral("-C"), far, QStringLiteral("list") },
            QString(QStringLiteral("tilist: ") + far + QStringLiteral(": the path is too long\n")) }; }, 2 },
    { "fifoNamed", [](const QString& d) {
        ::mkfifo(QFile::encodeName(d + QStringLiteral("/docs/pipe.asc")).constData(), 0644);
        // The FIFO is named outright and not found by a pattern. It must be refused by its type,
        // since reading it would wait for a writer.
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/pipe.asc") },
            QStringLiteral("DIR/docs/pipe.asc: is not a regular file\n") }; }, 1 },
    // Told by the file's size, unread (a sparse file), and by its text once read.
    { "memoTooLongForItsSize", [](const QString& d) {
        QFile f(d + QStringLiteral("/docs/ti2000.asc"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(tiHead);
            // Extends the file to 268431351 + 1 = 268431352 bytes without writing them, which
            // takes hardly any disk space where sparse files are supported.
            f.resize(TIList::maxMemoBytes() + 1);
        }
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti2000.asc") },
            QStringLiteral("tilist: DIR/docs/ti2000.asc: the text of TIText is too long for a memo "
                           "(268431352 bytes, at most 268431351)\n") }; }, 1 },
    { "memoTooLongForItsLines", [](const QString& d) {
        // Each two-byte line is stored as four: "x", a space, CR/LF.
        writeFile(d + QStringLiteral("/docs/ti2000.asc"), tiHead + QByteArray("x\n").repeated(TIList::maxMemoBytes() / 4 + 1));
        // 268431351 / 4 + 1 gives 67107838 lines. Stored at four bytes each they take 268431352
        // bytes, one too many, while the file has only about half of that and passes a check of
        // its size.
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti2000.asc") },
            QStringLiteral("tilist: DIR/docs/ti2000.asc: the text of TIText is too long for a memo "
                           "(268431352 bytes, at most 268431351)\n") }; }, 1, 0, nullptr, true },
    { "titleAndProductCut", [](const QString& d) {
        writeFile(d + QStringLiteral("/docs/ti3000.asc"), "PRODUCT : " + QByteArray(50, 'p') + " NUMBER : 3000\r\n"
            "VERSION : 1\r\nOS : DOS\r\nDATE : July 20, 1995 PAGE : 1/1\r\nTITLE : " + QByteArray(90, 't') + "\r\n\r\nText.\r\n");
        // 90 and 50 characters against limits of 80 and 40. Both cuts are told on one line, the
        // title first, and the status is 0 because the document is still imported.
        return std::pair { QStringList { QStringLiteral("import"), QStringLiteral("docs/ti3000.asc") },
            QStringLiteral("tilist: DIR/docs/ti3000.asc: TITitle was cut to 80 characters; TIProduct was cut to 40 characters\n") }; }, 0 },
};
// clang-format on

class MessageTest : public CliTest, public ::testing::WithParamInterface<MessageCase> { };

// Prepares the files, switches the fault on for exactly one run, then compares all of stderr, so
// an extra line fails the test as much as a missing one.
TEST_P(MessageTest, NamesTheCause)
{
    const MessageCase& c = GetParam();
#ifdef __SANITIZE_ADDRESS__
    // Tested before prepare, which would already write the large file.
    if (c.huge)
        GTEST_SKIP() << "too slow under the sanitizers";
#endif
    const QString d = dir.path();
    // prepare makes its files now, before a fault is active.
    auto [args, expected] = c.prepare(d);
    // The directory's name differs from run to run, so it is filled in here.
    expected.replace(QStringLiteral("DIR"), d);
    // workingDirectoryTooLong brings its own -C. A second one would be refused as given twice and
    // hide the message under test.
    if (!args.contains(QStringLiteral("-C")))
        args = inDir(d, args);
    // Encoded to bytes, since the opendir above compares the name as it reaches the system.
    if (c.failingDirectory)
        g_failingDirectory = QFile::encodeName(QDir(d).filePath(QLatin1String(c.failingDirectory))).toStdString();
    // Declared outside the block so that it outlives the faults, which end with the inner scope.
    CliRun r;
    {
        // failRead 0 leaves the reads alone, so the cases without a read fault go through the same
        // code.
        const paradox::testing::ScopedFaults faults({ .failRead = c.failRead, .error = EIO });
        r = tilist(args);
    }
    // The variable belongs to the whole program; left set, it would still apply to later tests.
    g_failingDirectory.clear();
    EXPECT_EQ(r.err.toStdString(), expected.toStdString());
    EXPECT_EQ(r.status, c.status);
}

// The names may contain only letters, digits and underscores and must differ, because googletest
// builds the test names from them.
INSTANTIATE_TEST_SUITE_P(Causes, MessageTest, ::testing::ValuesIn(messageCases),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Under a file size limit the program is not killed: the commit's write past
// it fails, the documents it held count as failed, the table keeps what was
// committed before, and the rerun imports them.
TEST_F(CliTest, TheFileSizeLimitFailsTheCommitAndKeepsWhatWasStored)
{
    QFile::remove(path("docs/ti1003.asc"));
    // Ten documents with 3000 extra bytes each: about 30000 bytes of memos against a limit of
    // 20480. The fixture's files of the same names are replaced.
    for (int n = 1001; n <= 1010; ++n)
        writeFile(path(QStringLiteral("docs/ti%1.asc").arg(n).toUtf8().constData()),
            document(QByteArray::number(n), "Title") + QByteArray(3000, 'x') + "\r\n");
    QProcess p;
    // Room for a few of the documents' memos only.
    p.setChildProcessModifier([] {
        // Runs in the child between fork and exec, so the limit of 20480 bytes per file binds the
        // child and its program but not this process.
        const rlimit limit { 20 * 1024, 20 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(TILIST_BINARY), inDir(dir.path(), { QStringLiteral("import"), QStringLiteral("docs") }));
    ASSERT_TRUE(p.waitForFinished(30000));
    // Going over the limit raises a signal that ends a program by default, so a normal exit shows
    // that it was dealt with.
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // One line of totals and one for each of the ten documents.
    ASSERT_EQ(out.size(), 11);
    EXPECT_EQ(out.first(), QStringLiteral("Files:10  Imports:0  Fails:10  Skips:0"));
    EXPECT_EQ(out.filter(QStringLiteral(": failed")).size(), 10);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The commit failed once for all of them, so there is a single reason and not ten.
    EXPECT_EQ(err,
        QStringLiteral("tilist: TILIST.DB may not be on disk: TILIST.MB: cannot write: the file size limit was "
                       "reached\n"));

    // The table must open without complaint and be empty: nothing had been committed before the
    // failing write.
    const CliRun list = tilist(inDir(dir.path(), { QStringLiteral("list") }));
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, QString());
    // Runs in this process, which has no such limit. Ten imports and no skips show that none of
    // the documents was left half stored.
    const CliRun rest = tilist(inDir(dir.path(), { QStringLiteral("import"), QStringLiteral("docs") }));
    EXPECT_EQ(rest.status, 0) << rest.err.toStdString();
    EXPECT_TRUE(rest.out.startsWith(QStringLiteral("Files:10  Imports:10  Fails:0  Skips:0\n")))
        << rest.out.toStdString();
}

} // namespace
