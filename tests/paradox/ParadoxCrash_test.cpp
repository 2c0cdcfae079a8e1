#include "tests/paradox/CrashRecord.h"
#include "tests/paradox/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using paradox::Table;

// The helper is killed at random moments; each time the table must open and hold exactly the records whose commit
// had returned (up to a group more when the kill fell between the commit and the print).
TEST(Crash, KilledWriterLeavesEveryFinishedRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TILIST.DB"));
    std::mt19937 random(20240);
    std::int64_t finished = 0; // records known to be stored
    int kills = 0;
    // More rounds while the writer has stored little: a loaded machine starts it slowly.
    for (int round = 0; round < 60 || (finished <= 100 && round < 300); ++round) {
        QProcess helper;
        helper.start(QStringLiteral(PARADOX_CRASH_HELPER), { path });
        ASSERT_TRUE(helper.waitForStarted());
        // Long enough for some commits, each a few syncs.
        QThread::usleep(5000 + random() % 40000);
        helper.kill();
        ASSERT_TRUE(helper.waitForFinished());
        const QByteArray err = helper.readAllStandardError();
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
        if (helper.exitStatus() == QProcess::CrashExit)
            ++kills;
        const QList<QByteArray> lines = helper.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.isEmpty())
                finished = std::max<std::int64_t>(finished, line.toLongLong() + 1);
        }

        auto table = Table::open(path, Table::Mode::ReadOnly);
        if (!table.ok() && finished == 0 && table.error().contains(u"cannot open"))
            continue; // killed before the table file existed
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        const std::int64_t count = table->recordCount();
        ASSERT_TRUE(count >= finished && count <= finished + 10) << count << " records, " << finished << " finished";
        finished = count;
        std::int64_t seen = 0;
        const Status scanned = table->scan({}, [&](std::int64_t index, paradox::RecordRef ref, const auto&) {
            // The newest records are read whole; the older ones were read in earlier rounds.
            if (index + 40 < count)
                return ++seen, true;
            auto values = table->read(ref);
            EXPECT_TRUE(values.ok()) << values.error().toStdString();
            if (values.ok()) {
                const auto want = crashRecord(index);
                for (size_t f = 0; f < want.size(); ++f) {
                    const bool blankMemo = f >= size_t(Audience) && std::holds_alternative<std::monostate>(want[f]);
                    EXPECT_TRUE((*values)[f] == (blankMemo ? paradox::Value { QString() } : want[f]))
                        << "record " << index << " field " << f;
                }
            }
            ++seen;
            return true;
        });
        ASSERT_TRUE(scanned.ok()) << scanned.error().toStdString();
        ASSERT_EQ(seen, count);
    }
    EXPECT_GE(kills, 50);
    EXPECT_GT(finished, 100) << "the helper hardly ran";

    // Everything stored along the way reads back whole.
    auto table = Table::open(path, Table::Mode::ReadWrite);
    ASSERT_TRUE(table.ok()) << table.error().toStdString();
    std::int64_t checked = 0;
    ASSERT_TRUE(table->scan({}, [&](std::int64_t index, paradox::RecordRef ref, const auto&) {
        auto values = table->read(ref);
        EXPECT_TRUE(values.ok() && std::get<QString>((*values)[Name]) == QStringLiteral("TI%1").arg(index));
        ++checked;
        return values.ok();
    }));
    EXPECT_EQ(checked, finished);
}

// The helper creates table after table until killed: whatever the moment,
// each directory holds no table, or a whole empty one (never a 0-byte file),
// and a table can be created where none is. No temporary file stays behind
// where a create finished.
TEST(Crash, KilledCreateLeavesNoTableOrAWholeOne)
{
    QTemporaryDir dir;
    std::mt19937 random(5150);
    int kills = 0;
    int cut = 0; // directories where the kill came before the table was in place
    for (int round = 0; round < 40; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(PARADOX_CRASH_HELPER), { QStringLiteral("create"), dir.path() });
        ASSERT_TRUE(helper.waitForStarted());
        QThread::usleep(10000 + random() % 40000);
        helper.kill();
        ASSERT_TRUE(helper.waitForFinished());
        const QByteArray err = helper.readAllStandardError();
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
        if (helper.exitStatus() == QProcess::CrashExit)
            ++kills;
        // Only the last directory can hold an unfinished create; check it, then make it whole.
        const QStringList subs = QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        int last = -1;
        for (const QString& s : subs)
            last = std::max(last, s.toInt());
        if (last < 0)
            continue;
        const QString sub = QDir(dir.path()).filePath(QString::number(last));
        const QString db = QDir(sub).filePath(QStringLiteral("TILIST.DB"));
        if (QFileInfo::exists(db)) {
            ASSERT_GT(QFileInfo(db).size(), 0) << "a 0-byte table in " << last;
            auto table = Table::open(db, Table::Mode::ReadWrite);
            ASSERT_TRUE(table.ok()) << table.error().toStdString();
            EXPECT_EQ(table->recordCount(), 0);
            continue;
        }
        ++cut;
        auto table = Table::create(db, tiShape(), 9, 1252);
        ASSERT_TRUE(table.ok()) << "after a kill in " << last << ": " << table.error().toStdString();
    }
    EXPECT_GE(kills, 35);
    // Every finished create left its two files and nothing else.
    int tables = 0;
    for (const QString& s : QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir sub(QDir(dir.path()).filePath(s));
        const QStringList files = sub.entryList(QDir::Files | QDir::Hidden | QDir::System);
        if (!files.contains(QStringLiteral("TILIST.DB")))
            continue;
        ++tables;
        const QStringList leftovers
            = sub.entryList({ QStringLiteral(".TILIST.*") }, QDir::Files | QDir::Hidden | QDir::System);
        // A kill between the temporary files' writes and their rename leaves them beside a table made afterwards.
        if (!leftovers.isEmpty())
            continue;
        EXPECT_EQ(files, (QStringList { QStringLiteral("TILIST.DB"), QStringLiteral("TILIST.MB") })) << s.toStdString();
    }
    EXPECT_GE(tables, 20) << "the helper hardly ran";
    RecordProperty("killed before the table was in place", cut);
}

// A reader that meets a table while a writer holds it, in the moment its
// header counts blocks the reader's view of the file does not hold yet, reads
// it again instead of calling it damaged; with nobody writing, the same bytes
// are damaged at once.
TEST(Readers, WaitForAWriterAtWork)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TILIST.DB"));
    QByteArray before;
    {
        auto t = Table::create(path, tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(t->append(crashRecord(i)).ok());
        ASSERT_TRUE(t->sync().ok());
        before = contents(path);
        for (int i = 10; i < 20; ++i)
            ASSERT_TRUE(t->append(crashRecord(i)).ok());
    }
    const QByteArray after = contents(path);
    QByteArray midway = after.left(before.size()); // the new count, the old length
    const QString why
        = QStringLiteral("TILIST.DB: block 3 is past the end of the file: 14 of its 20 records can be read");

    auto writer = Table::open(path, Table::Mode::ReadWrite);
    ASSERT_TRUE(writer.ok()) << writer.error().toStdString();
    ASSERT_TRUE(writeFile(path, midway));
    std::thread finish([&] {
        QThread::msleep(150);
        // In place, as the writer grows it: a reader never meets an empty file.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.write(after) == after.size());
    });
    auto reader = Table::open(path, Table::Mode::ReadOnly);
    finish.join();
    ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
    EXPECT_EQ(reader->damage(), QString());
    EXPECT_EQ(reader->recordCount(), 20);

    writer = Result<Table>::failure(QString());
    ASSERT_TRUE(writeFile(path, midway));
    auto alone = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(alone.ok()) << alone.error().toStdString();
    EXPECT_EQ(alone->damage(), why);
    EXPECT_EQ(alone->recordCount(), 14);
}

} // namespace
