// Power cuts at every moment of an import, on a disk that keeps only what was
// synced: each crash state must open, hold no wrong record, keep what was
// committed, and let the rerun of the import complete the set. A lean seeded
// sample runs with the tests; TILIST_POWERLOSS_STATES sets how many states
// each case runs (./dev powerloss N).
#include "import/ImportCommand.h"
#include "paradox/FaultInjection.h"
#include "paradox/testing/PowerCut.h"
#include "table/TIList.h"
#include "tests/import/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

using paradox::testing::PowerCut;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Document number n: memos of each size the memo file keeps in its own way.
QByteArray document(int n)
{
    const QByteArray number = QByteArray::number(n);
    QByteArray t = "PRODUCT : Power Test        NUMBER : " + number
        + "\r\nVERSION : 1.0\r\nOS : Linux\r\nDATE : July 20, 1995 PAGE : 1/1\r\nTITLE : Document " + number
        + "\r\n\r\n";
    if (n % 2)
        t += "Intended Audience\r\nEveryone who reads " + number + "\r\n\r\n";
    if (n % 3 == 0)
        t += "Purpose\r\n" + QByteArray(300 + n % 100, char('a' + n % 26)) + "\r\n\r\n";
    static const int bodies[] = { 40, 1500, 3000, 9000, 20000 };
    const int body = bodies[n % 5];
    for (int line = 0; qsizetype(t.size()) < body + 400; ++line)
        t += "Line " + QByteArray::number(line) + " of document " + number + " says something.\r\n";
    return t;
}

std::map<QString, TIRecord> records(const QString& dir, QString* error)
{
    std::map<QString, TIRecord> out;
    auto table = TIList::open(dir, TIList::Access::ReadOnly);
    if (!table) {
        *error = table.error();
        return out;
    }
    if (!(*table)->damage().isEmpty())
        *error = (*table)->damage();
    const Status s = (*table)->forEachRecord(true, [&](int64_t, const TIRecord& r, const QString& why) {
        if (!why.isEmpty() && error->isEmpty())
            *error = r.TIName + QStringLiteral(": ") + why;
        if (!out.emplace(r.TIName, r).second && error->isEmpty())
            *error = r.TIName + QStringLiteral(" is there twice");
        return true;
    });
    if (!s && error->isEmpty())
        *error = s.error();
    return out;
}

bool same(const TIRecord& a, const TIRecord& b)
{
    return a.TIName == b.TIName && a.TITitle == b.TITitle && a.TIProduct == b.TIProduct && a.TIVersion == b.TIVersion
        && a.TIOS == b.TIOS && a.TIDate == b.TIDate && a.TIPages == b.TIPages && a.TIAudience == b.TIAudience
        && a.TIPreReqs == b.TIPreReqs && a.TIPurpose == b.TIPurpose && a.TIText == b.TIText;
}

struct ImportRun {
    QString openError;
    bool committed = false; // the final commit returned
    qint64 failed = 0;
    qint64 imported = 0;
    QString repairNote;
    QStringList reports;
};

ImportRun import(const QString& dir, const QString& docs)
{
    ImportRun run;
    auto table = TIList::open(dir);
    if (!table) {
        run.openError = table.error();
        return run;
    }
    ScriptedUi ui;
    ui.keepMessages = false;
    ImportCommand command(**table, ui, dir);
    // Several commits in a run of a few documents.
    command.setCommitEvery(3, 1000);
    command.setReport([&](const QString& path, const QString& note) { run.reports << path + u": " + note; });
    command.run({ QDir(docs).filePath(QStringLiteral("ti*.asc")) }, ImportOptions {});
    run.committed = command.syncFailure().isEmpty();
    run.failed = command.state().failCount;
    run.imported = command.state().importCount;
    run.repairNote = (*table)->repairNote();
    return run;
}

int le16(const QByteArray& b, qsizetype at)
{
    return at + 2 <= b.size() ? int(std::uint8_t(b[at])) | int(std::uint8_t(b[at + 1])) << 8 : -1;
}
qint64 le32(const QByteArray& b, qsizetype at)
{
    return at + 4 <= b.size() ? qint64(le16(b, at)) | qint64(le16(b, at + 2)) << 16 : -1;
}

// What a reader that knows only the file format finds wrong with a table at
// rest: it walks the block chain by the blocks' own words, not by the count.
QString formatProblems(const QByteArray& db, const QByteArray& mb)
{
    const int recordSize = le16(db, 0);
    const int headerSize = le16(db, 2);
    const int blockSize = db.size() > 5 ? int(db[5]) * 1024 : 0;
    const qint64 count = le32(db, 6);
    const int fileBlocks = le16(db, 0x0C);
    if (recordSize <= 0 || blockSize <= 0 || headerSize <= 0)
        return QStringLiteral("no header");
    if (db[0x14] != 0)
        return QStringLiteral("the modified flag is on");
    if (le16(db, 0x0A) != fileBlocks || le16(db, 0x3A) != fileBlocks)
        return QStringLiteral("the block counts differ");
    if (db.size() != headerSize + qint64(fileBlocks) * blockSize)
        return QStringLiteral("%1 bytes for %2 blocks").arg(db.size()).arg(fileBlocks);
    std::vector<int> memoAt;
    std::vector<int> memoLeader;
    for (int i = 0, at = 0; i < le16(db, 0x21); ++i) {
        const int type = std::uint8_t(db[0x78 + 2 * i]);
        const int width = std::uint8_t(db[0x78 + 2 * i + 1]);
        if (type == 0x0C) {
            memoAt.push_back(at + width - 10);
            memoLeader.push_back(width - 10);
        }
        at += width;
    }
    qint64 seen = 0;
    int previous = 0;
    int hops = 0;
    for (int block = le16(db, 0x0E); block; block = le16(db, headerSize + qint64(block - 1) * blockSize)) {
        if (block > fileBlocks || ++hops > fileBlocks)
            return QStringLiteral("the chain leaves the file at block %1").arg(block);
        const qsizetype at = headerSize + qsizetype(block - 1) * blockSize;
        if (le16(db, at + 2) != previous)
            return QStringLiteral("block %1 links back to %2").arg(block).arg(le16(db, at + 2));
        const int records = std::int16_t(le16(db, at + 4)) / recordSize + 1;
        for (int r = 0; r < records; ++r) {
            const qsizetype record = at + 6 + qsizetype(r) * recordSize;
            for (size_t m = 0; m < memoAt.size(); ++m) {
                const qint64 offset = le32(db, record + memoAt[m]);
                const qint64 length = le32(db, record + memoAt[m] + 4);
                if (length <= memoLeader[m])
                    continue;
                const qint64 memoBlock = offset & ~0xFF;
                if (memoBlock < 4096 || memoBlock + 4096 > mb.size())
                    return QStringLiteral("record %1's memo lies outside the memo file").arg(seen + r + 1);
                const bool own = (offset & 0xFF) == 0xFF;
                if (mb[memoBlock] != (own ? 2 : 3))
                    return QStringLiteral("record %1's memo block has type %2")
                        .arg(seen + r + 1)
                        .arg(int(mb[memoBlock]));
                if (own && le32(mb, memoBlock + 3) != length)
                    return QStringLiteral("record %1's memo has the wrong length").arg(seen + r + 1);
                if (!own && std::uint8_t(mb[memoBlock + 12 + (offset & 0xFF) * 5 + 1]) * 16 < length)
                    return QStringLiteral("record %1's memo slot is too small").arg(seen + r + 1);
            }
        }
        seen += records;
        previous = block;
    }
    if (le16(db, 0x10) != previous)
        return QStringLiteral("the last block is %1, not %2").arg(le16(db, 0x10)).arg(previous);
    if (seen != count)
        return QStringLiteral("the header counts %1 records, the chain holds %2").arg(count).arg(seen);
    return {};
}

struct Case {
    const char* name;
    int before; // documents in the table before the run
    int run; // documents the run imports
    int batchBytes; // kept bytes that go out from the engine's thread at once; 0: the usual
};

class PowerLoss : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        ASSERT_TRUE(m_before.isValid() && m_docs.isValid());
        paradox::testing::setBatchBytes(c.batchBytes);
        // The table before the run, made by an import of its own.
        if (c.before) {
            QTemporaryDir earlier(m_base + QStringLiteral("/earlier-XXXXXX"));
            for (int i = 0; i < c.before; ++i)
                writeAll(QDir(earlier.path()).filePath(QStringLiteral("ti%1.asc").arg(1000 + i)), document(1000 + i));
            const ImportRun made = import(m_before.path(), earlier.path());
            ASSERT_TRUE(made.openError.isEmpty() && made.committed && made.failed == 0);
            QString error;
            m_expected = records(m_before.path(), &error);
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(m_expected.size(), size_t(c.before));
            m_kept = m_expected;
        }
        for (int i = 0; i < c.run; ++i)
            writeAll(QDir(m_docs.path()).filePath(QStringLiteral("ti%1.asc").arg(5000 + i)), document(5000 + i));
        // What the run stores when nothing goes wrong, and how many changes it makes.
        QTemporaryDir clean(m_base + QStringLiteral("/clean-XXXXXX"));
        copy(m_before.path(), clean.path());
        {
            PowerCut power(clean.path());
            const ImportRun run = import(clean.path(), m_docs.path());
            ASSERT_TRUE(run.openError.isEmpty() && run.committed && run.failed == 0);
            m_events = power.events();
            if (c.batchBytes) {
                ASSERT_GT(power.threadChanges(), 0) << "no batch went out from the thread";
            }
        }
        QString error;
        m_expected = records(clean.path(), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(m_expected.size(), size_t(c.before + c.run));
    }

    void TearDown() override { paradox::testing::setBatchBytes(0); }

    static void copy(const QString& from, const QString& to)
    {
        for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            writeAll(QDir(to).filePath(name), readAll(QDir(from).filePath(name)));
    }

    // One crash state: the run cut at the given change (0: a seeded one), then every invariant.
    void crashAndCheck(unsigned seed, int cutAt)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        QTemporaryDir work(m_base + QStringLiteral("/work-XXXXXX"));
        QTemporaryDir crash(m_base + QStringLiteral("/crash-XXXXXX"));
        copy(m_before.path(), work.path());
        if (!cutAt)
            cutAt = 1 + int(random() % unsigned(m_events + 1)); // past the end: no cut
        // Every other state has a change before the cut fail as a failing or full disk's would.
        const int failAt = random() % 2 ? 1 + int(random() % unsigned(cutAt)) : 0;
        // EINTR: a call the engine makes again.
        static const int errors[] = { EIO, ENOSPC, EFBIG, EINTR };
        const int failError = errors[random() % 4];
        ImportRun run;
        {
            PowerCut power(work.path());
            power.cutAt(cutAt);
            if (failAt)
                power.failAt(failAt, failError);
            run = import(work.path(), m_docs.path());
            m_cutsOnThread += power.cutOnThread();
            m_failsOnThread += failAt && power.failOnThread();
            power.restore(crash.path(), random);
        }
        ++m_states;
        SCOPED_TRACE(failAt ? "change " + std::to_string(failAt) + " failed with " + std::strerror(failError) : "");

        // What the run reported stored is in its files as the power left them: a
        // failure, the batches' included, is never reported as a success.
        if (run.committed) {
            QString error;
            const auto got = records(work.path(), &error);
            ASSERT_TRUE(error.isEmpty()) << "cut at " << cutAt << ": " << error.toStdString();
            EXPECT_GE(qint64(got.size()), qint64(m_kept.size()) + run.imported) << "cut at " << cutAt;
            for (const auto& [name, record] : got) {
                const auto want = m_expected.find(name);
                ASSERT_TRUE(want != m_expected.end()) << name.toStdString() << " was never imported";
                EXPECT_TRUE(same(record, want->second)) << name.toStdString() << " is wrong, cut at " << cutAt;
            }
        }

        // 1. It opens, as a listing opens it; 2. no record is wrong; 3. nothing committed is lost.
        const QString db = QDir(crash.path()).filePath(QStringLiteral("TILIST.DB"));
        if (QFileInfo::exists(db) || !m_kept.empty()) {
            QString error;
            const auto got = records(crash.path(), &error);
            ASSERT_TRUE(error.isEmpty()) << "cut at " << cutAt << ": " << error.toStdString();
            for (const auto& [name, record] : got) {
                const auto want = m_expected.find(name);
                ASSERT_TRUE(want != m_expected.end()) << name.toStdString() << " was never imported";
                EXPECT_TRUE(same(record, want->second)) << name.toStdString() << " is wrong, cut at " << cutAt;
            }
            for (const auto& [name, record] : m_kept)
                EXPECT_TRUE(got.count(name)) << name.toStdString() << " was there before the run";
            // A document that failed on a failing disk was told of, and is not counted.
            if (run.committed) {
                EXPECT_GE(qint64(got.size()), qint64(m_kept.size()) + run.imported)
                    << "the run's commit returned, cut at " << cutAt;
                if (!failAt) {
                    EXPECT_EQ(got.size(), m_expected.size()) << "the run's commit returned, cut at " << cutAt;
                }
            }
        }

        // 4. The rerun completes the set, telling of any repair; the table is whole.
        const ImportRun rerun = import(crash.path(), m_docs.path());
        ASSERT_EQ(rerun.openError, QString()) << "cut at " << cutAt;
        EXPECT_EQ(rerun.failed, 0) << "cut at " << cutAt;
        EXPECT_TRUE(rerun.committed);
        if (!rerun.repairNote.isEmpty()) {
            ++m_repaired;
            EXPECT_EQ(rerun.reports.size(), 1);
            EXPECT_TRUE(!rerun.reports.isEmpty() && rerun.reports.first().endsWith(rerun.repairNote));
        }
        QString error;
        const auto after = records(crash.path(), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(after.size(), m_expected.size()) << "cut at " << cutAt;
        for (const auto& [name, record] : m_expected) {
            const auto found = after.find(name);
            ASSERT_TRUE(found != after.end()) << name.toStdString();
            EXPECT_TRUE(same(found->second, record)) << name.toStdString();
        }
        EXPECT_EQ(
            formatProblems(readAll(db), readAll(QDir(crash.path()).filePath(QStringLiteral("TILIST.MB")))), QString())
            << "cut at " << cutAt;
    }

    // In memory where there is one: the syncs are many.
    const QString m_base
        = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir m_before { m_base + QStringLiteral("/before-XXXXXX") };
    QTemporaryDir m_docs { m_base + QStringLiteral("/docs-XXXXXX") };
    std::map<QString, TIRecord> m_kept; // before the run
    std::map<QString, TIRecord> m_expected; // after a run that went through
    int m_events = 0;
    int m_states = 0;
    int m_repaired = 0;
    int m_cutsOnThread = 0; // the power went while a batch was on its way
    int m_failsOnThread = 0; // a batch failed on its way, before the cut
};

TEST_P(PowerLoss, EveryCrashStateOpensKeepsWhatWasCommittedAndTheRerunCompletesIt)
{
    // By default every change is cut at twice, each with its own seeded disk state.
    const QByteArray wanted = qgetenv("TILIST_POWERLOSS_STATES");
    const int states = wanted.isEmpty() ? 2 * (m_events + 1) : wanted.toInt();
    const unsigned first = unsigned(qEnvironmentVariableIntValue("TILIST_POWERLOSS_SEED"));
    for (int i = 0; i < states && !HasFatalFailure(); ++i)
        crashAndCheck(
            first + unsigned(i) * 7919u + unsigned(GetParam().before), wanted.isEmpty() ? 1 + i % (m_events + 1) : 0);
    RecordProperty("states", m_states);
    RecordProperty("repaired", m_repaired);
    std::printf("%s: %d crash states of %d changes each, %d repaired, %d cut and %d failed a batch on its way\n",
        GetParam().name, m_states, m_events, m_repaired, m_cutsOnThread, m_failsOnThread);
    if (GetParam().batchBytes && m_states >= 100) {
        EXPECT_GT(m_cutsOnThread, 0) << "the power never went while a batch was on its way";
        EXPECT_GT(m_failsOnThread, 0) << "no batch failed on its way";
    }
}

// Batches of a few kilobytes: the run's memos and records go out from the
// engine's thread in many of them, in the middle of its commits.
INSTANTIATE_TEST_SUITE_P(Imports, PowerLoss,
    testing::Values(Case { "into_an_empty_directory", 0, 8, 0 }, Case { "into_a_table_of_50", 50, 8, 0 },
        Case { "into_an_empty_directory_in_batches", 0, 8, 4096 },
        Case { "into_a_table_of_50_in_batches", 50, 8, 4096 }),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
