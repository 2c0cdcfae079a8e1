// Every write path driven into a failure at each of its writes, and after each
// of a range of byte counts (a disk filling up): the operation fails with the
// system's reason, the table keeps exactly its committed records, and the next
// write works, in the same session and after a reopen.
#include "paradox/FaultInjection.h"
#include "paradox/Table.h"
#include "paradox/internal/Storage.h"
#include "tests/import/FileSizeLimit.h"
#include "tests/paradox/CrashRecord.h"
#include "tests/paradox/Files.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

namespace {

using paradox::Table;
using paradox::Value;
namespace testing_ = paradox::testing;

std::vector<Value> stored(std::vector<Value> r)
{
    for (int f : { int(Audience), int(PreReqs), int(Purpose), int(Text) }) {
        if (std::holds_alternative<std::monostate>(r[size_t(f)]))
            r[size_t(f)] = QString();
    }
    return r;
}

std::vector<Value> withMemos(int n, qsizetype audience, qsizetype text)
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

// The records a table holds, read whole; the first failure ends the list.
std::vector<std::vector<Value>> readAll(const QString& path, QString* error)
{
    std::vector<std::vector<Value>> all;
    auto t = Table::open(path, Table::Mode::ReadOnly);
    if (!t) {
        *error = t.error();
        return all;
    }
    for (const auto& ref : t->refs()) {
        auto r = t->read(ref);
        if (!r) {
            *error = r.error();
            return all;
        }
        all.push_back(*r);
    }
    return all;
}

// The table at path holds exactly these records, as the engine stores them.
void expectHolds(const QString& path, const std::vector<std::vector<Value>>& want)
{
    QString error;
    const auto got = readAll(path, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(got[i] == stored(want[i])) << "record " << i;
}

// A session reads back each record as appended, through its refs.
void expectReadsBack(const Table& table, const std::vector<std::vector<Value>>& want)
{
    const auto refs = table.refs();
    ASSERT_EQ(refs.size(), want.size());
    for (size_t i = 0; i < refs.size(); ++i) {
        auto back = table.read(refs[i]);
        ASSERT_TRUE(back.ok()) << back.error().toStdString();
        EXPECT_TRUE(*back == stored(want[i])) << "record " << i;
    }
}

// Another reader of the file counts this many records: the committed ones.
void expectCommittedCount(const QString& path, qint64 count)
{
    auto reader = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
    EXPECT_EQ(reader->recordCount(), count);
}

enum class Kind { Append, Empty, Create, Repair };

struct WritePath {
    const char* name;
    Kind kind;
    std::vector<std::vector<Value>> before; // committed before the operation
    std::vector<Value> record; // what an append adds
    bool oldHeader = false; // the table's header lacks the bookkeeping tilist now keeps
    int unfinished = 0; // for a repair: records written past the count
};

// Header bytes as tilist wrote them before it kept the change counters.
void makeOldStyle(const QString& db)
{
    QByteArray b = contents(db);
    for (int at : { 0x12, 0x2D, 0x2E })
        b[at] = 0;
    ASSERT_TRUE(writeFile(db, b));
}

class Fault : public testing::TestWithParam<WritePath> {
protected:
    QString db() const { return m_dir->filePath(QStringLiteral("TILIST.DB")); }

    // The table before the operation, in a directory of its own.
    void setUp()
    {
        m_dir.emplace();
        const WritePath& c = GetParam();
        if (c.kind == Kind::Create)
            return;
        QByteArray head;
        {
            auto t = Table::create(db(), tiShape(), 9, 1252);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            for (const auto& r : c.before)
                ASSERT_TRUE(t->append(r).ok());
            if (c.unfinished) {
                ASSERT_TRUE(t->sync().ok());
                head = contents(db()).left(0x64);
                for (int i = 0; i < c.unfinished; ++i)
                    ASSERT_TRUE(t->append(crashRecord(100 + i)).ok());
            }
        }
        if (c.unfinished) {
            // The count and block numbers as before the last appends, the
            // writer's mark on: they were never committed.
            QByteArray b = contents(db());
            b.replace(0, head.size(), head);
            ASSERT_TRUE(writeFile(db(), b));
        }
        if (c.oldHeader)
            makeOldStyle(db());
    }

    // Runs the operation; the table it leaves open, if any. An append (and
    // the first write after a repair) is followed by its commit.
    Status run(std::optional<Table>& table)
    {
        const WritePath& c = GetParam();
        m_failedInCommit = false;
        const auto appendAndCommit = [&]() -> Status {
            auto appended = table->append(c.record);
            if (!appended)
                return fail(appended.error());
            const Status synced = table->sync();
            m_failedInCommit = !synced;
            return synced;
        };
        switch (c.kind) {
        case Kind::Create: {
            auto t = Table::create(db(), tiShape(), 9, 1252);
            if (!t)
                return fail(t.error());
            table.emplace(std::move(*t));
            return {};
        }
        case Kind::Repair: {
            auto t = Table::open(db(), Table::Mode::ReadWrite);
            if (!t)
                return fail(t.error());
            table.emplace(std::move(*t));
            return appendAndCommit();
        }
        case Kind::Append:
        case Kind::Empty:
            break;
        }
        auto t = Table::open(db(), Table::Mode::ReadWrite);
        if (!t)
            return fail(QStringLiteral("before the fault: ") + t.error());
        table.emplace(std::move(*t));
        testing_::setFaults(m_faults);
        if (c.kind == Kind::Empty)
            return table->empty();
        return appendAndCommit();
    }

    // Changes the operation makes when nothing fails.
    int changes()
    {
        setUp();
        m_faults = {};
        if (GetParam().kind == Kind::Create || GetParam().kind == Kind::Repair)
            testing_::setFaults(m_faults);
        std::optional<Table> table;
        const Status s = run(table);
        EXPECT_TRUE(s.ok()) << s.error().toStdString();
        const int n = testing_::changesSeen();
        testing_::clearFaults();
        return n;
    }

    // The operation under the faults; then the table is checked and written again.
    void check(const testing_::Faults& faults, const std::string& trace, bool mustFail)
    {
        SCOPED_TRACE(trace);
        const WritePath& c = GetParam();
        setUp();
        m_faults = faults;
        if (c.kind == Kind::Create || c.kind == Kind::Repair)
            testing_::setFaults(m_faults);
        std::optional<Table> table;
        const Status s = run(table);
        testing_::clearFaults();
        if (s.ok()) {
            EXPECT_FALSE(mustFail) << "the fault never came";
            return; // the limit lies past what the operation writes
        }
        EXPECT_TRUE(s.error().contains(u"No space left on device")) << s.error().toStdString();
        EXPECT_FALSE(s.error().startsWith(u"before the fault")) << s.error().toStdString();

        // What the table holds now: the committed records, and an empty leaves all or none.
        std::vector<std::vector<Value>> want = c.before;
        if (table) {
            auto reader = Table::open(db(), Table::Mode::ReadOnly);
            ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
            if (m_failedInCommit) {
                // The record stays pending in the session; the disk holds it or not, never half of it.
                EXPECT_EQ(table->recordCount(), std::int64_t(want.size() + 1));
                EXPECT_GE(reader->recordCount(), std::int64_t(want.size()));
                EXPECT_LE(reader->recordCount(), table->recordCount());
                want.push_back(c.record); // the next commit stores it
            } else {
                // The session and the disk agree on what is committed.
                EXPECT_EQ(reader->recordCount(), table->recordCount());
            }
            if (c.kind == Kind::Empty && table->recordCount() == 0)
                want.clear(); // the count went to zero before the fault
        }
        const std::vector<Value> next = withMemos(900, 300, 3000);
        if (table) {
            // The same session goes on writing.
            auto appended = table->append(next);
            ASSERT_TRUE(appended.ok()) << appended.error().toStdString();
            ASSERT_TRUE(table->sync().ok());
            table.reset();
        } else if (c.kind == Kind::Create) {
            EXPECT_EQ(entries(m_dir->path()), QStringList {}) << "a failed create leaves nothing";
            auto t = Table::create(db(), tiShape(), 9, 1252);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            ASSERT_TRUE(t->append(next).ok());
        } else {
            auto t = Table::open(db(), Table::Mode::ReadWrite);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            ASSERT_TRUE(t->append(next).ok());
        }
        QString error;
        auto got = readAll(db(), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        want.push_back(next);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(got[i] == stored(want[i])) << "record " << i;

        // And after a reopen, writing goes on.
        {
            auto t = Table::open(db(), Table::Mode::ReadWrite);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            ASSERT_TRUE(t->append(withMemos(901, 100, 100)).ok());
        }
        got = readAll(db(), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(got.size(), want.size() + 1);
    }

    std::optional<QTemporaryDir> m_dir;
    testing_::Faults m_faults;
    bool m_failedInCommit = false;
};

TEST_P(Fault, AtEachChange)
{
    const int n = changes();
    ASSERT_GT(n, 0);
    RecordProperty("changes", n);
    for (int k = 1; k <= n; ++k) {
        testing_::Faults f;
        f.failChange = k;
        check(f, "change " + std::to_string(k) + " of " + std::to_string(n), true);
    }
}

TEST_P(Fault, AfterEachByteCount)
{
    for (std::int64_t bytes : { 0, 1, 9, 100, 2047, 2048, 4095, 4096, 4100, 5000, 8192, 9000, 12288 }) {
        testing_::Faults f;
        f.failAfterBytes = bytes;
        check(f, "after " + std::to_string(bytes) + " bytes", false);
    }
}

std::vector<std::vector<Value>> records(int count)
{
    std::vector<std::vector<Value>> out;
    for (int i = 0; i < count; ++i)
        out.push_back(crashRecord(i));
    return out;
}

INSTANTIATE_TEST_SUITE_P(Paths, Fault,
    testing::Values(WritePath { "memo_of_its_own_in_the_first_block", Kind::Append, {}, withMemos(1, 0, 5000) },
        WritePath { "memo_in_a_new_shared_block", Kind::Append, { withMemos(0, 0, 0) }, withMemos(1, 100, 0) },
        WritePath { "memo_in_the_shared_block", Kind::Append, { withMemos(0, 100, 0) }, withMemos(1, 100, 0) },
        WritePath { "record_in_the_last_block", Kind::Append, records(3), withMemos(3, 0, 0) },
        WritePath { "record_in_a_new_block", Kind::Append, records(7), withMemos(7, 300, 3000) },
        WritePath { "first_write_of_an_older_header", Kind::Append, records(2), withMemos(2, 0, 0), true },
        WritePath { "empty", Kind::Empty, records(10), {} }, WritePath { "create", Kind::Create, {}, {} },
        WritePath { "repair_in_a_block", Kind::Repair, records(3), withMemos(3, 100, 0), false, 1 },
        WritePath { "repair_of_a_new_block", Kind::Repair, records(7), withMemos(7, 0, 3000), false, 1 },
        WritePath { "repair_of_several_blocks", Kind::Repair, records(5), withMemos(5, 100, 3000), false, 12 }),
    [](const testing::TestParamInfo<WritePath>& p) { return std::string(p.param.name); });

// A commit whose header write fails leaves the records pending: the disk
// still counts the old ones, and the next commit stores them all.
TEST(FaultCommit, FailedCommitIsTriedAgain)
{
    for (int before : { 6, 7 }) { // the next record goes in the last block, then in a new one
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
        auto t = Table::create(db, tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
        for (int j = 0; j < before; ++j)
            ASSERT_TRUE(t->append(crashRecord(j)).ok());
        ASSERT_TRUE(t->sync().ok());
        ASSERT_TRUE(t->append(crashRecord(before)).ok());
        // A commit's last change is the header's.
        int writes = 0;
        {
            QTemporaryDir shape;
            auto same = Table::create(shape.filePath(QStringLiteral("TILIST.DB")), tiShape(), 9, 1252);
            ASSERT_TRUE(same.ok());
            for (int j = 0; j < before; ++j)
                ASSERT_TRUE(same->append(crashRecord(j)).ok());
            ASSERT_TRUE(same->sync().ok());
            ASSERT_TRUE(same->append(crashRecord(before)).ok());
            testing_::setFaults({});
            ASSERT_TRUE(same->sync().ok());
            writes = testing_::changesSeen();
            testing_::clearFaults();
        }
        testing_::Faults f;
        f.failChange = writes;
        testing_::setFaults(f);
        const Status failed = t->sync();
        testing_::clearFaults();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), QStringLiteral("TILIST.DB: cannot write: No space left on device"));
        EXPECT_EQ(t->recordCount(), before + 1);
        {
            auto reader = Table::open(db, Table::Mode::ReadOnly);
            ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
            EXPECT_EQ(reader->recordCount(), before) << "counted before its commit";
        }
        ASSERT_TRUE(t->append(crashRecord(before + 1)).ok());
        ASSERT_TRUE(t->sync().ok());
        auto reader = Table::open(db, Table::Mode::ReadOnly);
        ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
        ASSERT_EQ(reader->recordCount(), before + 2);
        const auto refs = reader->refs();
        for (int j : { before, before + 1 }) {
            auto back = reader->read(refs[size_t(j)]);
            ASSERT_TRUE(back.ok()) << back.error().toStdString();
            EXPECT_EQ((*back)[Name], crashRecord(j)[Name]);
            EXPECT_EQ((*back)[Text], crashRecord(j)[Text].index() ? crashRecord(j)[Text] : Value { QString() });
        }
    }
}

// Until its commit a record's writes are kept in memory: the files do not
// change, yet the session reads every record back as appended, whatever
// memo it has, in the last block and in new ones.
TEST(KeptWrites, RecordsReadBackBeforeTheyReachTheFile)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    auto t = Table::create(db, tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok());
    std::vector<std::vector<Value>> want;
    for (int i = 0; i < 3; ++i)
        want.push_back(withMemos(i, 100, 3000));
    for (const auto& r : want)
        ASSERT_TRUE(t->append(r).ok());
    ASSERT_TRUE(t->sync().ok());
    const QByteArray dbBefore = contents(db);
    const QByteArray mbBefore = contents(mb);
    // In-record, shared and single memos; past the last block into new ones.
    for (int i = 3; i < 20; ++i)
        want.push_back(withMemos(i, i % 2 ? 100 : 0, (i % 3) * 2000 + 10));
    for (size_t i = 3; i < want.size(); ++i)
        ASSERT_TRUE(t->append(want[i]).ok());
    EXPECT_EQ(contents(db), dbBefore);
    EXPECT_EQ(contents(mb), mbBefore);
    expectReadsBack(*t, want);
    ASSERT_TRUE(t->sync().ok());
    auto reader = Table::open(db, Table::Mode::ReadOnly);
    ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
    expectReadsBack(*reader, want);
}

// Past a cap the kept writes go out before the commit, and a write past it
// on its own at once: only past the count, so the disk still counts the
// committed records until the commit.
TEST(KeptWrites, ManyBytesGoOutBeforeTheCommitPastTheCount)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    auto t = Table::create(db, tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t->append(withMemos(0, 100, 100)).ok());
    ASSERT_TRUE(t->sync().ok());
    const qint64 committed = QFileInfo(mb).size();
    std::vector<std::vector<Value>> want { withMemos(0, 100, 100) };
    for (int i = 1; i <= 12; ++i) {
        want.push_back(withMemos(i, 0, 2 << 20));
        ASSERT_TRUE(t->append(want.back()).ok());
    }
    EXPECT_GT(QFileInfo(mb).size(), committed + (8 << 20)) << "nothing went out before the commit";
    // A memo past the cap on its own is written at once, never held twice.
    want.push_back(withMemos(13, 0, 17 << 20));
    ASSERT_TRUE(t->append(want.back()).ok());
    EXPECT_GE(QFileInfo(mb).size(), committed + (24 << 20) + (17 << 20));
    expectCommittedCount(db, 1);
    expectReadsBack(*t, want);
    ASSERT_TRUE(t->sync().ok());
    expectHolds(db, want);
}

// Kept bytes go out a batch at a time from a thread of their own while the
// appends go on: every record reads back right whether its bytes are still
// kept, on their way or in the file, and the disk counts only the committed
// records until the commit.
TEST(KeptWrites, RecordsReadBackWhileTheirBytesGoOut)
{
    testing_::removeFaults();
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    auto t = Table::create(db, tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok());
    std::vector<std::vector<Value>> want { withMemos(0, 100, 100) };
    ASSERT_TRUE(t->append(want[0]).ok());
    ASSERT_TRUE(t->sync().ok());
    const qint64 committed = QFileInfo(mb).size();
    for (int i = 1; i < 60; ++i) {
        want.push_back(withMemos(i, i % 4 ? 0 : 300, 100'000 + i * 1000));
        ASSERT_TRUE(t->append(want.back()).ok());
        const auto refs = t->refs();
        for (size_t j : { size_t(i), size_t(i) / 2, size_t(i) - 1 }) {
            auto back = t->read(refs[j]);
            ASSERT_TRUE(back.ok()) << back.error().toStdString();
            EXPECT_TRUE(*back == stored(want[j])) << "record " << j << " after " << i;
        }
    }
    EXPECT_GT(QFileInfo(mb).size(), committed + (4 << 20)) << "nothing went out before the commit";
    expectCommittedCount(db, 1);
    ASSERT_TRUE(t->sync().ok());
    expectHolds(db, want);
}

// A batch that cannot be written fails a later step with the system's
// reason; it stays kept, and is written once the disk takes it.
TEST(KeptWrites, ABatchThatFailsOnItsWayIsWrittenLater)
{
    testing_::removeFaults();
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
    const QString mb = dir.filePath(QStringLiteral("TILIST.MB"));
    auto t = Table::create(db, tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok());
    std::vector<std::vector<Value>> want { withMemos(0, 100, 100) };
    ASSERT_TRUE(t->append(want[0]).ok());
    ASSERT_TRUE(t->sync().ok());
    Status failure;
    withFileSizeLimit(rlim_t(QFileInfo(mb).size() + (1 << 20)), [&] {
        for (int i = 1; i < 40 && failure.ok(); ++i) {
            const std::vector<Value> r = withMemos(i, 0, 200'000);
            if (auto added = t->append(r); added.ok())
                want.push_back(r);
            else
                failure = fail(added);
        }
        if (failure.ok())
            failure = t->sync();
    });
    ASSERT_FALSE(failure.ok()) << "the limit was never met";
    EXPECT_EQ(failure.kind(), ErrorKind::FileSizeLimit) << failure.error().toStdString();
    EXPECT_TRUE(failure.error().contains(QLatin1String("the file size limit was reached")))
        << failure.error().toStdString();
    ASSERT_TRUE(t->sync().ok());
    expectHolds(db, want);
}

// Batches of a few kilobytes, so that a few records cross several, and
// every change of the run failing once in turn with each error a disk
// gives: a batch that fails on its way is tried again, before anything kept
// after it, and once the commit returns every record appended is stored.
class KeptBatches : public testing::TestWithParam<int> {
protected:
    void SetUp() override { testing_::setBatchBytes(4096); }
    void TearDown() override
    {
        testing_::removeFaults();
        testing_::setBatchBytes(0);
    }
};

TEST_P(KeptBatches, AFailedChangeIsTriedAgainOrReportedAndTheCommitStoresWhatWasAppended)
{
    const auto run = [](const QString& db, const testing_::Faults* faults, std::vector<std::vector<Value>>& want,
                         bool& reported, int& seen) {
        auto t = Table::create(db, tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        want = { withMemos(0, 100, 100) };
        ASSERT_TRUE(t->append(want[0]).ok());
        ASSERT_TRUE(t->sync().ok());
        if (faults)
            testing_::setFaults(*faults);
        else
            testing_::clearFaults();
        reported = false;
        for (int i = 1; i < 16; ++i) {
            const std::vector<Value> r = withMemos(i, i % 3 ? 0 : 200, 500 + i * 300);
            if (t->append(r).ok())
                want.push_back(r);
            else
                reported = true;
        }
        if (!t->sync().ok())
            reported = true;
        seen = testing_::changesSeen();
        testing_::clearFaults();
        ASSERT_TRUE(t->sync().ok());
    };
    QTemporaryDir dir;
    std::vector<std::vector<Value>> want;
    bool reported = false;
    int changes = 0;
    run(dir.filePath(QStringLiteral("CLEAN.DB")), nullptr, want, reported, changes);
    ASSERT_GT(changes, 8);
    for (int k = 1; k <= changes + 1; ++k) {
        SCOPED_TRACE("change " + std::to_string(k) + " of " + std::to_string(changes));
        QTemporaryDir runDir;
        const QString db = runDir.filePath(QStringLiteral("TILIST.DB"));
        testing_::Faults f;
        f.failChange = k;
        f.error = GetParam();
        int seen = 0;
        run(db, &f, want, reported, seen);
        if (HasFatalFailure())
            return;
        expectHolds(db, want);
        if (HasFatalFailure())
            return;
    }
    // A full disk is never retried into a success: the run is told. (It never
    // says EINTR: a write it interrupts is made again.)
    if (GetParam() == EINTR)
        return;
    for (std::int64_t bytes : { 0, 3000, 9000, 20000 }) {
        SCOPED_TRACE("full after " + std::to_string(bytes) + " bytes");
        QTemporaryDir runDir;
        const QString db = runDir.filePath(QStringLiteral("TILIST.DB"));
        testing_::Faults f;
        f.failAfterBytes = bytes;
        f.error = GetParam();
        int seen = 0;
        run(db, &f, want, reported, seen);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(reported);
        expectHolds(db, want);
        if (HasFatalFailure())
            return;
    }
}

// EINTR: a write the engine makes again, on its own thread too.
INSTANTIATE_TEST_SUITE_P(
    Errors, KeptBatches, testing::Values(EIO, ENOSPC, EFBIG, EINTR), [](const testing::TestParamInfo<int>& p) {
        return std::string(p.param == EIO ? "EIO"
                : p.param == ENOSPC       ? "ENOSPC"
                : p.param == EFBIG        ? "EFBIG"
                                          : "EINTR");
    });

// The bytes of one file as Storage keeps and writes them, batches on their way included.
class KeptStorage : public testing::Test {
protected:
    void SetUp() override
    {
        testing_::clearFaults();
        testing_::setBatchBytes(16);
        ASSERT_TRUE(writeFile(m_path, {}));
        auto opened = paradox::Storage::openFile(m_path, true, QStringLiteral("F"));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_file = std::move(*opened);
    }
    void TearDown() override
    {
        m_file = paradox::Storage();
        testing_::removeFaults();
        testing_::setBatchBytes(0);
    }
    QByteArray read(qint64 offset, qint64 len) const
    {
        auto r = m_file.read(offset, len);
        return r.ok() ? *r : QByteArray("failed: ") + r.error().toUtf8();
    }

    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath(QStringLiteral("F"));
    paradox::Storage m_file;
};

// A cut needs no room: a batch that failed on its way is cut with what was
// kept after it, and the rest of it written by the next flush: the cut made room for it.
TEST_F(KeptStorage, TruncateCutsABatchThatFailedOnItsWay)
{
    testing_::Faults full;
    full.failAfterBytes = 0;
    testing_::setFaults(full);
    ASSERT_TRUE(m_file.writeLater(0, QByteArray(32, 'a')).ok());
    ASSERT_TRUE(m_file.writeLater(32, QByteArray(32, 'b')).ok()); // the first batch goes, and fails
    const Status cut = m_file.truncate(16);
    ASSERT_TRUE(cut.ok()) << cut.error().toStdString();
    EXPECT_EQ(m_file.size(), 16);
    EXPECT_EQ(read(0, 16), QByteArray(16, 'a'));
    ASSERT_TRUE(m_file.flush().ok());
    EXPECT_EQ(contents(m_path), QByteArray(16, 'a'));
}

// What a failed write took nothing of leaves the file's end where it was:
// the gap before it still reads as nothing written, not as a read past the end.
TEST_F(KeptStorage, AFailedWritePastAGapDoesNotMoveTheFilesEnd)
{
    testing_::setBatchBytes(0);
    ASSERT_TRUE(m_file.writeLater(0, QByteArray("abc")).ok());
    ASSERT_TRUE(m_file.writeLater(100, QByteArray("xyz")).ok());
    testing_::Faults f;
    f.failChange = 2;
    f.error = EIO;
    testing_::setFaults(f);
    EXPECT_FALSE(m_file.flush().ok());
    EXPECT_EQ(read(50, 10), QByteArray(10, '\0'));
    EXPECT_EQ(read(98, 5), QByteArray(2, '\0') + "xyz");
    testing_::clearFaults();
    ASSERT_TRUE(m_file.flush().ok());
    EXPECT_EQ(contents(m_path), "abc" + QByteArray(97, '\0') + "xyz");
}

// Bytes kept over a batch on its way, or over one that failed, are newer: they
// win in reads and on disk, also through a move of the file to another Storage.
TEST_F(KeptStorage, NewerBytesWinOverABatchOnItsWayOrFailed)
{
    for (const bool failing : { false, true }) {
        SCOPED_TRACE(failing ? "the batch fails" : "the batch goes through");
        SetUp();
        testing_::Faults f;
        f.failChange = failing ? 1 : 0;
        f.error = EIO;
        testing_::setFaults(f);
        ASSERT_TRUE(m_file.writeLater(0, QByteArray(32, 'a')).ok());
        ASSERT_TRUE(m_file.writeLater(100, QByteArray("x")).ok()); // the first batch goes
        ASSERT_TRUE(m_file.writeLater(8, QByteArray(8, 'b')).ok());
        const QByteArray want = QByteArray(8, 'a') + QByteArray(8, 'b') + QByteArray(16, 'a');
        EXPECT_EQ(read(0, 32), want);
        paradox::Storage moved(std::move(m_file));
        m_file = std::move(moved);
        EXPECT_EQ(read(0, 32), want);
        ASSERT_TRUE(m_file.flush().ok());
        EXPECT_EQ(read(0, 32), want);
        EXPECT_EQ(contents(m_path), want + QByteArray(68, '\0') + "x");
        TearDown();
    }
}

// A failed sync reaches its caller with the system's reason, naming the file.
TEST(FaultSync, FailedSyncSaysWhy)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("TILIST.DB"));
    auto t = Table::create(db, tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t->append(withMemos(1, 100, 5000)).ok());
    struct Case {
        int failSync;
        const char* says;
    };
    // The memo file first: the records point at its memos.
    for (const Case& c : { Case { 1, "TILIST.MB: cannot sync: Input/output error" },
             Case { 2, "TILIST.DB: cannot sync: Input/output error" } }) {
        testing_::Faults f;
        f.failSync = c.failSync;
        f.error = EIO;
        testing_::ScopedFaults faults(f);
        const Status s = t->sync();
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), QLatin1String(c.says));
    }
    EXPECT_TRUE(t->sync().ok());

    // A create whose sync fails leaves nothing behind.
    QTemporaryDir other;
    for (int k = 1; k <= 3; ++k) {
        testing_::Faults f;
        f.failSync = k;
        f.error = EIO;
        testing_::ScopedFaults faults(f);
        auto created = Table::create(other.filePath(QStringLiteral("TILIST.DB")), tiShape(), 9, 1252);
        ASSERT_FALSE(created.ok()) << k;
        EXPECT_TRUE(created.error().contains(u"Input/output error")) << created.error().toStdString();
        if (k < 3) {
            EXPECT_EQ(entries(other.path()), QStringList {}) << k;
        }
    }
}

} // namespace
