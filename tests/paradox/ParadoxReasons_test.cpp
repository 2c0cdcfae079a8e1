// The reason each class of engine failure gives, as its caller shows it.
#include "paradox/FaultInjection.h"
#include "paradox/Table.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/TiShape.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using paradox::Table;
using paradox::Value;
namespace faults = paradox::testing;

std::vector<Value> record(int n, qsizetype text)
{
    std::vector<Value> r(11);
    r[Name] = QStringLiteral("TI%1").arg(n);
    if (text)
        r[Text] = QString(text, QChar(u'x'));
    return r;
}

// A TI table in dir with records whose memos have blocks of their own.
void makeTable(const QString& dir, int records)
{
    auto t = Table::create(dir + u"/TILIST.DB", tiShape(), 9, 1252);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    for (int i = 0; i < records; ++i)
        ASSERT_TRUE(t->append(record(i, 3000)).ok());
}

QString openError(const QString& path, Table::Mode mode)
{
    auto t = Table::open(path, mode);
    return t ? QStringLiteral("(opened)") : t.error();
}

QString createError(const QString& dir)
{
    auto t = Table::create(dir + u"/TILIST.DB", tiShape(), 9, 1252);
    return t ? QStringLiteral("(created)") : t.error();
}

// An append to a table of one record, with one fault in force.
QString appendError(const QString& dir, faults::Faults f)
{
    makeTable(dir, 1);
    auto t = Table::open(dir + u"/TILIST.DB", Table::Mode::ReadWrite);
    if (!t)
        return t.error();
    faults::ScopedFaults scoped(f);
    // The record's writes wait for its commit.
    auto appended = t->append(record(1, 3000));
    if (!appended)
        return appended.error();
    const Status synced = t->sync();
    return synced ? QStringLiteral("(appended)") : synced.error();
}

struct Reason {
    const char* name;
    std::function<QString(const QString& dir)> failure; // makes the failure happen; its message
    const char* says; // %1: the directory
};

const Reason reasons[] = {
    { "no_table", [](const QString& d) { return openError(d + u"/TILIST.DB", Table::Mode::ReadOnly); },
        "TILIST.DB: cannot open: No such file or directory" },
    { "fifo",
        [](const QString& d) {
            ::mkfifo(QFile::encodeName(d + u"/TILIST.DB").constData(), 0600);
            return openError(d + u"/TILIST.DB", Table::Mode::ReadOnly);
        },
        "TILIST.DB is not a regular file" },
    { "directory",
        [](const QString& d) {
            QDir().mkdir(d + u"/TILIST.DB");
            return openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
        },
        "TILIST.DB is a directory" },
    { "not_a_table",
        [](const QString& d) {
            writeFile(d + u"/TILIST.DB", "0123456789");
            return openError(d + u"/TILIST.DB", Table::Mode::ReadOnly);
        },
        "TILIST.DB: is too short to be a table (10 bytes)" },
    { "in_use",
        [](const QString& d) {
            makeTable(d, 0);
            auto first = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            return openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
        },
        "TILIST.DB is in use by another program" },
    { "memo_file_missing",
        [](const QString& d) {
            makeTable(d, 1);
            QFile::remove(d + u"/TILIST.MB");
            return openError(d + u"/TILIST.DB", Table::Mode::ReadOnly);
        },
        "TILIST.DB: its memo file TILIST.MB cannot be opened: No such file or directory" },
    { "memo_file_cut_short",
        [](const QString& d) {
            makeTable(d, 2);
            cutFile(d + u"/TILIST.MB", 2 * 4096 + 10);
            return openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
        },
        "TILIST.MB is damaged: record 2's memo runs past the end of the file" },
    { "memo_cannot_be_read",
        [](const QString& d) {
            makeTable(d, 1);
            cutFile(d + u"/TILIST.MB", 4096 + 10);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadOnly);
            auto r = t->read(t->refs().front());
            return r ? QStringLiteral("(read)") : r.error();
        },
        "TILIST.MB: memo at 4096 runs past the end of the file (field TIText)" },
    { "records_past_the_count",
        [](const QString& d) {
            makeTable(d, 4);
            QByteArray b = contents(d + u"/TILIST.DB");
            b[6] = 2;
            writeFile(d + u"/TILIST.DB", b);
            return openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
        },
        "TILIST.DB: its header counts 2 records but its blocks hold 4; it is not written, so that none of them "
        "is lost" },
    { "memo_file_without_its_table",
        [](const QString& d) {
            makeTable(d, 1);
            QFile::remove(d + u"/TILIST.DB");
            return createError(d);
        },
        "TILIST.DB is missing but its memo file TILIST.MB is there: no new table is made, so that TILIST.MB is "
        "not replaced" },
    { "dangling_link",
        [](const QString& d) {
            makeTable(d, 1);
            QFile::rename(d + u"/TILIST.DB", d + u"/moved.DB");
            ::symlink("gone.DB", QFile::encodeName(d + u"/TILIST.DB").constData());
            return createError(d);
        },
        "TILIST.DB is a link to %1/gone.DB, which does not exist, and TILIST.MB is beside it: no new table is "
        "made, so that TILIST.MB is not replaced" },
    // A memo file whose header block is not one: refused before anything is read or written.
    { "memo_header_spoiled",
        [](const QString& d) {
            makeTable(d, 1);
            QByteArray mb = contents(d + u"/TILIST.MB");
            mb[0x11] = 0x20; // 32 slots a block
            writeFile(d + u"/TILIST.MB", mb);
            const QString error = openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            return contents(d + u"/TILIST.MB") == mb ? error : error + QStringLiteral(" (and it was written)");
        },
        "TILIST.MB is not a memo file: its header block is not one" },
    { "memo_is_another_file",
        [](const QString& d) {
            makeTable(d, 1);
            writeFile(d + u"/TILIST.MB", QByteArray("alias ls='rm -rf'\n").repeated(400));
            return openError(d + u"/TILIST.DB", Table::Mode::ReadOnly);
        },
        "TILIST.MB is not a memo file: its header block is not one" },
    { "memo_shorter_than_its_header",
        [](const QString& d) {
            makeTable(d, 1);
            writeFile(d + u"/TILIST.MB", QByteArray(100, '\0'));
            return openError(d + u"/TILIST.DB", Table::Mode::ReadWrite);
        },
        "TILIST.MB is not a memo file: it is 100 bytes long, shorter than a header block" },
    // Two creates at once: the loser finds the name taken when it puts its files in place.
    { "create_race",
        [](const QString& d) {
            for (int round = 0; round < 100; ++round) {
                QFile::remove(d + u"/TILIST.DB");
                QFile::remove(d + u"/TILIST.MB");
                std::atomic<int> ready { 0 };
                QString errors[2];
                auto race = [&](QString& error) {
                    ++ready;
                    while (ready < 2) { }
                    error = createError(d);
                };
                std::thread other(race, std::ref(errors[1]));
                race(errors[0]);
                other.join();
                for (const QString& e : errors) {
                    // Late enough to see the other's table is no race lost.
                    if (e != u"(created)" && e != u"TILIST.DB already exists")
                        return e;
                }
            }
            return QStringLiteral("(never lost at the placing)");
        },
        "TILIST.DB is in use by another program" },
    { "table_exists",
        [](const QString& d) {
            makeTable(d, 0);
            return createError(d);
        },
        "TILIST.DB already exists" },
    { "read_only",
        [](const QString& d) {
            makeTable(d, 0);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadOnly);
            auto appended = t->append(record(1, 0));
            return appended ? QStringLiteral("(appended)") : appended.error();
        },
        "TILIST.DB: is open read-only" },
    { "keyed_table",
        [](const QString& d) {
            QFile::copy(QStringLiteral(TILIST_TESTDATA "/paradox/long.db"), d + u"/long.db");
            QFile::setPermissions(d + u"/long.db", QFile::ReadOwner | QFile::WriteOwner);
            auto t = Table::open(d + u"/long.db", Table::Mode::ReadWrite);
            const Status s = t->empty();
            return s ? QStringLiteral("(emptied)") : s.error();
        },
        "long.db: has a primary key; only tables without a key can be written" },
    { "encrypted",
        [](const QString&) {
            return openError(
                QStringLiteral(TILIST_TESTDATA "/paradox/more/encrypt-encrypted.db"), Table::Mode::ReadOnly);
        },
        "encrypt-encrypted.db: is encrypted with a password; encrypted tables cannot be read" },
    { "wrong_value",
        [](const QString& d) {
            makeTable(d, 0);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            std::vector<Value> r = record(1, 0);
            r[Date] = QStringLiteral("yesterday");
            auto appended = t->append(r);
            return appended ? QStringLiteral("(appended)") : appended.error();
        },
        "TILIST.DB: field TIDate expects a date" },
    { "disk_full_in_the_memo_file",
        [](const QString& d) {
            faults::Faults f;
            f.failAfterBytes = 100;
            return appendError(d, f);
        },
        "TILIST.MB: cannot write: No space left on device" },
    { "disk_full_in_the_table",
        [](const QString& d) {
            faults::Faults f;
            f.failChange = 3; // the writer's mark, the memo, then the record's new block at the commit
            return appendError(d, f);
        },
        "TILIST.DB: cannot write: No space left on device" },
    { "sync_fails",
        [](const QString& d) {
            makeTable(d, 1);
            auto t = Table::open(d + u"/TILIST.DB", Table::Mode::ReadWrite);
            faults::Faults f;
            f.failSync = 3; // the writer's mark's, the memo file's, then the table's
            f.error = EIO;
            faults::ScopedFaults scoped(f);
            if (auto appended = t->append(record(2, 3000)); !appended)
                return appended.error();
            const Status s = t->sync();
            return s ? QStringLiteral("(synced)") : s.error();
        },
        "TILIST.DB: cannot sync: Input/output error" },
    { "create_cannot_sync",
        [](const QString& d) {
            faults::Faults f;
            f.failSync = 1;
            f.error = EIO;
            faults::ScopedFaults scoped(f);
            return createError(d);
        },
        "TILIST.DB: cannot sync: Input/output error" },
};

class Reasons : public testing::TestWithParam<Reason> { };

TEST_P(Reasons, SayWhatWentWrong)
{
    QTemporaryDir dir;
    const Reason& r = GetParam();
    EXPECT_EQ(r.failure(dir.path()), QString::fromUtf8(r.says).replace(QStringLiteral("%1"), dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Classes, Reasons, testing::ValuesIn(reasons),
    [](const testing::TestParamInfo<Reason>& p) { return std::string(p.param.name); });

} // namespace
