// What a writable open and a create must never do to files already there.
#include "paradox/Table.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/TiShape.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using paradox::Table;
using paradox::Value;

std::vector<Value> record(int n, qsizetype audience, qsizetype text)
{
    std::vector<Value> r(11);
    r[Name] = QStringLiteral("TI%1").arg(n);
    r[Title] = QStringLiteral("Title %1").arg(n);
    if (audience)
        r[Audience] = QString(audience, QChar(u'a' + char16_t(n % 26)));
    if (text)
        r[Text] = QString(text, QChar(u'A' + char16_t(n % 26)));
    return r;
}

// What a record reads back as: blank memos read as empty text.
std::vector<Value> stored(std::vector<Value> r)
{
    for (int f : { int(Audience), int(PreReqs), int(Purpose), int(Text) }) {
        if (std::holds_alternative<std::monostate>(r[size_t(f)]))
            r[size_t(f)] = QString();
    }
    return r;
}

void expectRecords(const QString& path, const std::vector<std::vector<Value>>& want)
{
    auto t = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    ASSERT_EQ(t->recordCount(), std::int64_t(want.size()));
    const auto refs = t->refs();
    for (size_t i = 0; i < refs.size(); ++i) {
        auto got = t->read(refs[i]);
        ASSERT_TRUE(got.ok()) << "record " << i << ": " << got.error().toStdString();
        EXPECT_TRUE(*got == stored(want[i])) << "record " << i;
    }
}

class Files : public testing::Test {
protected:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QString db() const { return path("TILIST.DB"); }
    QString mb() const { return path("TILIST.MB"); }
    void make(const std::vector<std::vector<Value>>& records)
    {
        auto t = Table::create(db(), tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        for (const auto& r : records)
            ASSERT_TRUE(t->append(r).ok());
    }
    QTemporaryDir m_dir;
};

// Other writers end a memo file inside its last block, right after whole data:
// that tail belongs to a record, and the next memo goes after it.
struct Tail {
    const char* name;
    std::vector<std::vector<Value>> before;
    qint64 cutAt; // where the other writer's file ends
    std::vector<std::vector<Value>> after;
};

class MemoTail : public Files, public testing::WithParamInterface<Tail> { };

TEST_P(MemoTail, NextMemoGoesAfterTheLastReferencedByte)
{
    const Tail& c = GetParam();
    make(c.before);
    ASSERT_GT(QFileInfo(mb()).size(), c.cutAt);
    ASSERT_TRUE(cutFile(mb(), c.cutAt));
    expectRecords(db(), c.before);
    {
        auto t = Table::open(db(), Table::Mode::ReadWrite);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        for (const auto& r : c.after)
            ASSERT_TRUE(t->append(r).ok());
    }
    std::vector<std::vector<Value>> all = c.before;
    all.insert(all.end(), c.after.begin(), c.after.end());
    expectRecords(db(), all);
    EXPECT_EQ(QFileInfo(mb()).size() % 4096, 0) << "the new memos start on a block boundary";
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoTail,
    testing::Values(
        // A memo of its own at 4096: header 9 bytes, then 5000 bytes, then some of the unused rest of its block.
        Tail { "memo_of_its_own", { record(0, 0, 5000) }, 4096 + 9 + 5000 + 7, { record(1, 0, 5000) } },
        // A shared block at 4096: slot table to 0x150, then two memos of 100 bytes in 16-byte chunks.
        Tail { "shared_block", { record(0, 100, 0), record(1, 100, 0) }, 4096 + 0x150 + 2 * 112,
            { record(2, 100, 0), record(3, 0, 3000) } }),
    [](const testing::TestParamInfo<Tail>& p) { return std::string(p.param.name); });

// A memo file shorter than its records say: writing is refused, reading gives what is there.
TEST_F(Files, MemoFileCutShortIsNotWrittenAndReadAsFarAsItGoes)
{
    std::vector<std::vector<Value>> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(record(i, 0, 3000)); // record i's memo has block 4096 * (i + 1) to itself
    make(records);
    ASSERT_TRUE(cutFile(mb(), 4 * 4096 + 100)); // in record 4's memo
    const QByteArray dbBefore = contents(db());
    const QByteArray mbBefore = contents(mb());

    auto writable = Table::open(db(), Table::Mode::ReadWrite);
    ASSERT_FALSE(writable.ok());
    EXPECT_EQ(writable.error(), QStringLiteral("TILIST.MB is damaged: record 4's memo runs past the end of the file"));
    EXPECT_EQ(contents(db()), dbBefore);
    EXPECT_EQ(contents(mb()), mbBefore);

    auto t = Table::open(db(), Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    std::int64_t scanned = 0;
    ASSERT_TRUE(t->scan({ Name, Text }, [&](std::int64_t i, paradox::RecordRef, const auto& values) {
        EXPECT_EQ(values[0], records[size_t(i)][Name]);
        EXPECT_EQ(std::get<QString>(values[1]), std::get<QString>(records[size_t(i)][Text]).left(240));
        return ++scanned, true;
    }));
    EXPECT_EQ(scanned, 5);
    const auto refs = t->refs();
    for (size_t i = 0; i < refs.size(); ++i) {
        auto whole = t->read(refs[i]);
        auto partial = t->readPartial(refs[i]);
        ASSERT_TRUE(partial.ok()) << partial.error().toStdString();
        if (i < 3) {
            ASSERT_TRUE(whole.ok()) << whole.error().toStdString();
            EXPECT_TRUE(partial->damaged.isEmpty());
            EXPECT_TRUE(partial->values == *whole);
            continue;
        }
        ASSERT_FALSE(whole.ok()) << "record " << i + 1;
        EXPECT_TRUE(whole.error().startsWith(u"TILIST.MB: ")) << whole.error().toStdString();
        ASSERT_EQ(partial->damaged.size(), 1);
        EXPECT_EQ(partial->damaged[0], whole.error());
        EXPECT_TRUE(partial->damaged[0].contains(u"TIText")) << partial->damaged[0].toStdString();
        std::vector<Value> want = stored(records[i]);
        want[Text] = std::get<QString>(records[i][Text]).left(240);
        EXPECT_TRUE(partial->values == want) << "record " << i + 1 << ": every other field, and the memo's leader";
    }
    EXPECT_EQ(t->read(refs[3]).error(),
        QStringLiteral("TILIST.MB: memo at 16384 runs past the end of the file (field TIText)"));
    EXPECT_EQ(
        t->read(refs[4]).error(), QStringLiteral("TILIST.MB: memo block at 20480 is outside the file (field TIText)"));
}

// Whatever lies at the names a create would take, a table's files are never replaced.
struct Taken {
    const char* name;
    std::function<void(const QString& dir)> setUp;
    QString says; // %1: the directory
};

QByteArray memoFileWithMemos()
{
    QTemporaryDir other;
    const QString db = other.filePath(QStringLiteral("OTHER.DB"));
    {
        auto t = Table::create(db, tiShape(), 9, 1252);
        EXPECT_TRUE(t.ok() && t->append(record(1, 100, 5000)).ok());
    }
    return contents(other.filePath(QStringLiteral("OTHER.MB")));
}

class Create : public Files, public testing::WithParamInterface<Taken> { };

TEST_P(Create, NeverReplacesWhatIsThere)
{
    const Taken& c = GetParam();
    c.setUp(m_dir.path());
    const QStringList before = entries(m_dir.path());
    // Regular files only: reading a FIFO would wait for a writer.
    QHash<QString, QByteArray> bytes;
    for (const QString& e : before) {
        if (QFileInfo(m_dir.filePath(e)).isFile())
            bytes[e] = contents(m_dir.filePath(e));
    }
    auto t = Table::create(db(), tiShape(), 9, 1252);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), c.says.arg(m_dir.path())) << t.error().toStdString();
    EXPECT_EQ(entries(m_dir.path()), before) << "nothing made, nothing left behind";
    for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
        EXPECT_EQ(contents(m_dir.filePath(it.key())), it.value()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, Create,
    testing::Values(Taken { "memo_file_without_its_table",
                        [](const QString& dir) { writeFile(dir + u"/TILIST.MB", memoFileWithMemos()); },
                        QStringLiteral("TILIST.DB is missing but its memo file TILIST.MB is there: no new table is "
                                       "made, so that TILIST.MB is not replaced") },
        Taken { "memo_file_with_a_lower_case_extension",
            [](const QString& dir) { writeFile(dir + u"/TILIST.mb", memoFileWithMemos()); },
            QStringLiteral("TILIST.DB is missing but its memo file TILIST.mb is there: no new table is made, so that "
                           "TILIST.mb is not replaced") },
        Taken { "dangling_link_beside_a_memo_file",
            [](const QString& dir) {
                writeFile(dir + u"/TILIST.MB", memoFileWithMemos());
                ::symlink(QFile::encodeName(dir + u"/moved/TILIST.DB").constData(),
                    QFile::encodeName(dir + u"/TILIST.DB").constData());
            },
            QStringLiteral("TILIST.DB is a link to %1/moved/TILIST.DB, which does not exist, and TILIST.MB is "
                           "beside it: no new table is made, so that TILIST.MB is not replaced") },
        Taken { "dangling_link",
            [](const QString& dir) {
                ::symlink(QFile::encodeName(dir + u"/moved/TILIST.DB").constData(),
                    QFile::encodeName(dir + u"/TILIST.DB").constData());
            },
            QStringLiteral("TILIST.DB is a link to %1/moved/TILIST.DB, which does not exist") },
        Taken { "fifo_as_memo_file",
            [](const QString& dir) { ::mkfifo(QFile::encodeName(dir + u"/TILIST.MB").constData(), 0600); },
            QStringLiteral("TILIST.DB is missing but its memo file TILIST.MB is there: no new table is made, so that "
                           "TILIST.MB is not replaced") },
        Taken { "memo_file_of_one_block_not_made_here",
            [](const QString& dir) { writeFile(dir + u"/TILIST.MB", QByteArray(4096, 'm')); },
            QStringLiteral("TILIST.DB is missing but its memo file TILIST.MB is there: no new table is made, so that "
                           "TILIST.MB is not replaced") },
        Taken { "a_table", [](const QString& dir) { writeFile(dir + u"/TILIST.DB", QByteArray(2048, '\0')); },
            QStringLiteral("TILIST.DB already exists") }),
    [](const testing::TestParamInfo<Taken>& p) { return std::string(p.param.name); });

// The empty memo file a create killed between its two files leaves is taken.
TEST_F(Files, CreateTakesTheMemoFileAKilledCreateLeft)
{
    {
        make({});
        ASSERT_TRUE(QFile::remove(db()));
    }
    ASSERT_EQ(QFileInfo(mb()).size(), 4096);
    make({ record(1, 100, 5000) });
    expectRecords(db(), { record(1, 100, 5000) });
    EXPECT_EQ(entries(m_dir.path()), (QStringList { QStringLiteral("TILIST.DB"), QStringLiteral("TILIST.MB") }));
}

// Anything but a regular file at a table's names is refused at once, never waited on.
struct NotAFile {
    const char* name;
    std::function<void(const QString& dir)> setUp; // a table is there before, with memos
    Table::Mode mode;
    const char* says;
};

class NotRegular : public Files, public testing::WithParamInterface<NotAFile> { };

void fifo(const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void directory(const QString& path)
{
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkdir(path));
}

void device(const QString& path)
{
    QFile::remove(path);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path).constData()), 0);
}

TEST_P(NotRegular, IsRefusedWithoutBlocking)
{
    const NotAFile& c = GetParam();
    make({ record(1, 100, 5000) });
    c.setUp(m_dir.path());
    auto opening = std::async(std::launch::async, [&] { return Table::open(db(), c.mode); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go on, so that the test can end.
        for (const QString& p : { db(), mb() })
            ::close(::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the open blocked";
    }
    auto t = opening.get();
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), QLatin1String(c.says));
}

const NotAFile notFiles[] = {
    { "fifo_table_read", [](const QString& d) { fifo(d + u"/TILIST.DB"); }, Table::Mode::ReadOnly,
        "TILIST.DB is not a regular file" },
    { "fifo_table_write", [](const QString& d) { fifo(d + u"/TILIST.DB"); }, Table::Mode::ReadWrite,
        "TILIST.DB is not a regular file" },
    { "fifo_memo_read", [](const QString& d) { fifo(d + u"/TILIST.MB"); }, Table::Mode::ReadOnly,
        "TILIST.MB is not a regular file" },
    { "fifo_memo_write", [](const QString& d) { fifo(d + u"/TILIST.MB"); }, Table::Mode::ReadWrite,
        "TILIST.MB is not a regular file" },
    { "directory_table_read", [](const QString& d) { directory(d + u"/TILIST.DB"); }, Table::Mode::ReadOnly,
        "TILIST.DB is a directory" },
    { "directory_table_write", [](const QString& d) { directory(d + u"/TILIST.DB"); }, Table::Mode::ReadWrite,
        "TILIST.DB is a directory" },
    { "directory_memo_write", [](const QString& d) { directory(d + u"/TILIST.MB"); }, Table::Mode::ReadWrite,
        "TILIST.MB is a directory" },
    { "device_table_read", [](const QString& d) { device(d + u"/TILIST.DB"); }, Table::Mode::ReadOnly,
        "TILIST.DB is not a regular file" },
    // The device is reached through a link, and a link is never written through.
    { "device_table_write", [](const QString& d) { device(d + u"/TILIST.DB"); }, Table::Mode::ReadWrite,
        "TILIST.DB is a symbolic link; it is not written" },
    { "device_memo", [](const QString& d) { device(d + u"/TILIST.MB"); }, Table::Mode::ReadOnly,
        "TILIST.MB is not a regular file" },
};

INSTANTIATE_TEST_SUITE_P(Cases, NotRegular, testing::ValuesIn(notFiles),
    [](const testing::TestParamInfo<NotAFile>& p) { return std::string(p.param.name); });

// A table opened with the places an earlier open found reads as that open
// does; places that cannot be this table's are refused, not read.
TEST_F(Files, OpenKnownReadsWhereRefsSayAndRefusesWhatCannotBeThere)
{
    std::vector<std::vector<Value>> records;
    for (int i = 0; i < 30; ++i)
        records.push_back(record(i, i % 3 ? 0 : 50, 500));
    make(records);
    auto walked = Table::open(db(), Table::Mode::ReadOnly);
    ASSERT_TRUE(walked.ok()) << walked.error().toStdString();
    const std::vector<paradox::RecordRef> refs = walked->refs();
    ASSERT_GT(refs.back().block, refs.front().block) << "the records fill more than one block";

    auto known = Table::openKnown(db(), refs);
    ASSERT_TRUE(known.ok()) << known.error().toStdString();
    EXPECT_EQ(known->recordCount(), 30);
    for (size_t i = 0; i < refs.size(); ++i) {
        auto got = known->read(refs[i]);
        ASSERT_TRUE(got.ok()) << "record " << i << ": " << got.error().toStdString();
        EXPECT_TRUE(*got == stored(records[i])) << "record " << i;
    }

    const std::pair<const char*, std::function<void(std::vector<paradox::RecordRef>&)>> wrong[] = {
        { "one record short", [](auto& r) { r.pop_back(); } },
        { "a slot past its block", [](auto& r) { r.back().slot = 400; } },
        { "a block past the file",
            [](auto& r) {
                r.back() = { 9999, 0 };
            } },
        { "a block twice",
            [](auto& r) {
                r.back() = { r.front().block, 0 };
            } },
        { "slots out of order", [](auto& r) { std::swap(r[0], r[1]); } },
        { "block zero", [](auto& r) { r[0].block = 0; } },
    };
    for (const auto& [what, spoil] : wrong) {
        std::vector<paradox::RecordRef> bad = refs;
        spoil(bad);
        EXPECT_FALSE(Table::openKnown(db(), bad).ok()) << what;
    }
}

} // namespace
