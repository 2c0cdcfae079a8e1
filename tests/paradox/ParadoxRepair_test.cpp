#include "tests/paradox/CrashRecord.h"
#include "tests/paradox/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using paradox::Table;

// The states a kill can leave behind, made on purpose: everything of the last
// operation written except the header's count (and block numbers).
struct Unfinished {
    const char* name;
    int stored; // records committed
    int written; // records whose bytes are on disk
    bool mark = false; // the writer's mark is on: a session that never closed
};

class Repair : public testing::TestWithParam<Unfinished> {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("TILIST.DB")); }

    // Puts back the header's first 0x3C bytes as they were after `stored` records.
    void writeTable(int stored, int written, bool mark)
    {
        {
            auto t = Table::create(path(), tiShape(), 9, 1252);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            for (int i = 0; i < written; ++i) {
                if (i == stored) {
                    ASSERT_TRUE(t->sync().ok());
                    m_header = head();
                }
                ASSERT_TRUE(t->append(crashRecord(i)).ok());
                // Committed one by one, as a kill between appends of an older tilist left it.
                if (!mark) {
                    ASSERT_TRUE(t->sync().ok());
                }
            }
            ASSERT_TRUE(t->sync().ok());
            if (stored == written)
                m_header = head();
        }
        m_header[0x14] = char(mark ? 1 : 0);
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.write(m_header) == m_header.size());
    }
    QByteArray head() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.read(0x3C) : QByteArray();
    }
    void expectRecords(Table::Mode mode, std::int64_t count)
    {
        auto t = Table::open(path(), mode);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        EXPECT_EQ(t->recordCount(), count);
        std::int64_t seen = 0;
        ASSERT_TRUE(t->scan({}, [&](std::int64_t i, paradox::RecordRef ref, const auto&) {
            auto values = t->read(ref);
            EXPECT_TRUE(values.ok() && (*values)[Name] == crashRecord(i)[Name]
                && (*values)[Text]
                    == (crashRecord(i)[Text].index() ? crashRecord(i)[Text] : paradox::Value { QString() }))
                << "record " << i;
            ++seen;
            return true;
        }));
        EXPECT_EQ(seen, count);
    }

    // Records in the block chain as other software sees it, ignoring the header's count.
    int chainRecords() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray b = f.readAll();
        auto u16 = [&](qsizetype at) { return int(std::uint8_t(b[at])) | (int(std::uint8_t(b[at + 1])) << 8); };
        const int headerSize = u16(2);
        int records = 0;
        for (int block = u16(0x0E), hops = 0; block && hops < 100; ++hops) {
            const qsizetype at = headerSize + qsizetype(block - 1) * 4096;
            if (at + 6 > b.size())
                return -1;
            records += std::int16_t(u16(at + 4)) / 555 + 1;
            block = u16(at);
        }
        return records;
    }

    QTemporaryDir m_dir;
    QByteArray m_header;
};

TEST_P(Repair, UnfinishedAppendIsCutAndWrittenOver)
{
    const Unfinished u = GetParam();
    writeTable(u.stored, u.written, u.mark);
    expectRecords(Table::Mode::ReadOnly, u.stored);
    const QByteArray untouched = contents(path());
    {
        // Opening for writing writes nothing; the first append cuts what the
        // header does not count, says so, and writes in its place.
        auto t = Table::open(path(), Table::Mode::ReadWrite);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        EXPECT_EQ(contents(path()), untouched) << "opening wrote";
        EXPECT_EQ(t->repairNote(), QString());
        ASSERT_TRUE(t->append(crashRecord(u.stored)).ok());
        EXPECT_EQ(t->repairNote(),
            QStringLiteral("what an interrupted write had left past its %1 records was removed").arg(u.stored));
    }
    EXPECT_EQ(chainRecords(), u.stored + 1) << "the chain still holds the unfinished records";
    EXPECT_EQ(QFileInfo(path()).size(), 2048 + (u.stored + 7) / 7 * 4096);
    EXPECT_EQ(contents(path())[0x14], 0) << "the writer's mark stayed on";
    {
        auto t = Table::open(path(), Table::Mode::ReadWrite);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        for (int i = u.stored + 1; i < u.stored + 9; ++i)
            ASSERT_TRUE(t->append(crashRecord(i)).ok());
        EXPECT_EQ(t->repairNote(), QString()) << "nothing was left to mend";
    }
    expectRecords(Table::Mode::ReadOnly, u.stored + 9);
}

std::string caseName(const testing::TestParamInfo<Unfinished>& p)
{
    std::string name = p.param.name;
    for (char& c : name) {
        if (c == ' ')
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(States, Repair,
    testing::Values(Unfinished { "first record", 0, 1 }, Unfinished { "in a block", 3, 4 },
        Unfinished { "new block", 7, 8 }, Unfinished { "first commit with the mark", 0, 9, true },
        Unfinished { "several blocks with the mark", 5, 13, true },
        Unfinished { "sixty of a hundred with the mark", 60, 100, true }),
    caseName);

// More records past the count than one interrupted append leaves: they were
// counted once, and a repair would drop them without a word.
class Uncounted : public Repair { };

TEST_P(Uncounted, TableIsNotWrittenAndSaysWhy)
{
    const Unfinished u = GetParam();
    writeTable(u.stored, u.written, u.mark);
    const QString mb = QFileInfo(path()).dir().filePath(QStringLiteral("TILIST.MB"));
    const QByteArray db = contents(path());
    const QByteArray memos = contents(mb);
    auto t = Table::open(path(), Table::Mode::ReadWrite);
    ASSERT_FALSE(t.ok()) << "opened for writing";
    EXPECT_EQ(t.error(),
        QStringLiteral("TILIST.DB: its header counts %1 records but its blocks hold %2; it is not written, so that "
                       "none of them is lost")
            .arg(u.stored)
            .arg(u.written));
    EXPECT_EQ(contents(path()), db);
    EXPECT_EQ(contents(mb), memos);
    expectRecords(Table::Mode::ReadOnly, u.stored);
}

INSTANTIATE_TEST_SUITE_P(Counts, Uncounted,
    testing::Values(Unfinished { "two in a block", 3, 5 }, Unfinished { "several blocks", 5, 13 },
        Unfinished { "sixty of a hundred", 60, 100 }),
    caseName);

TEST(RepairEmpty, KilledEmptyLeavesAnEmptyTable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TILIST.DB"));
    QByteArray emptyHeader;
    {
        auto t = Table::create(path, tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        emptyHeader = f.read(0x3C);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(t->append(crashRecord(i)).ok());
    }
    // The count went to zero, the truncation never came.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.write(emptyHeader) == emptyHeader.size());
    }
    const qint64 before = QFileInfo(path).size();
    {
        auto t = Table::open(path, Table::Mode::ReadOnly);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        EXPECT_EQ(t->recordCount(), 0);
    }
    auto t = Table::open(path, Table::Mode::ReadWrite);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    EXPECT_EQ(QFileInfo(path).size(), before) << "opening wrote";
    ASSERT_TRUE(t->append(crashRecord(0)).ok());
    ASSERT_TRUE(t->sync().ok());
    EXPECT_LT(QFileInfo(path).size(), before);
    std::int64_t seen = 0;
    ASSERT_TRUE(t->scan({ Name }, [&](std::int64_t, paradox::RecordRef ref, const auto& values) {
        EXPECT_EQ(values[0], crashRecord(0)[Name]);
        EXPECT_TRUE(t->read(ref).ok());
        return ++seen, true;
    }));
    EXPECT_EQ(seen, 1);
}

} // namespace
