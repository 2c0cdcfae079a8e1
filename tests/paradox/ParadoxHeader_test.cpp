// The header a new table gets, field by field, against what the real-engine
// samples hold; and the bookkeeping every write does.
#include "paradox/Table.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/TiShape.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using paradox::Table;
using paradox::Value;

std::uint32_t le(const QByteArray& h, int at, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(h[at + i]);
    return v;
}

QString sampleDir()
{
    return QStringLiteral(TILIST_TESTDATA "/paradox");
}

// Every real-engine table with the extended header (level 4 on), but the encrypted one.
QStringList engineTables()
{
    QStringList out;
    for (const QString& sub : { QString(), QStringLiteral("/more") }) {
        const QDir dir(sampleDir() + sub);
        for (const QString& f : dir.entryList({ QStringLiteral("*.DB"), QStringLiteral("*.db") }, QDir::Files)) {
            const QByteArray h = contents(dir.filePath(f)).left(0x800);
            if (std::uint8_t(h[0x39]) >= 5 && !f.contains(u"encrypt"))
                out << dir.filePath(f);
        }
    }
    return out;
}

std::vector<Value> tiRecord(int n)
{
    std::vector<Value> r(11);
    r[Name] = QStringLiteral("TI%1").arg(n);
    r[Title] = QStringLiteral("Title %1").arg(n);
    r[Text] = QString(3000, QChar(u'x'));
    return r;
}

// Where the parts after the fixed header lie, found by walking the header.
struct Layout {
    int fields = 0;
    int namesEnd = 0; // the field numbers follow
    int sortNameAt = 0;
    QByteArray sortName;
};

Layout layoutOf(const QByteArray& h)
{
    Layout l;
    const int version = std::uint8_t(h[0x39]);
    l.fields = int(le(h, 0x21, 2));
    int at = 0x78 + 6 * l.fields + 4 + (version >= 12 ? 261 : 79);
    for (int i = 0; i < l.fields; ++i)
        at = int(h.indexOf('\0', at)) + 1;
    l.namesEnd = at;
    l.sortNameAt = at + 2 * l.fields;
    l.sortName = h.mid(l.sortNameAt, h.indexOf('\0', l.sortNameAt) - l.sortNameAt);
    return l;
}

enum class Rule {
    Set, // never 0 in an engine's table, nor in ours
    Zero, // always 0 in an engine's table and in ours
    KeyedOnly, // set in the engines' keyed tables only; ours have no key
    Ours, // differs between engines' tables: ours holds the value given
};

struct Field {
    int at;
    int size;
    const char* name;
    Rule rule;
    std::uint32_t ours = 0; // for Rule::Ours
};

// One row for each field of the fixed and the extended header.
const Field fields[] = {
    { 0x00, 2, "record size", Rule::Set },
    { 0x02, 2, "header size", Rule::Set },
    { 0x04, 1, "file type: 2 for a table without a key, as ours are", Rule::Ours, 2 },
    { 0x05, 1, "block size in KB", Rule::Set },
    { 0x06, 4, "record count", Rule::Set },
    { 0x0A, 2, "blocks in use", Rule::Set },
    { 0x0C, 2, "blocks in the file", Rule::Set },
    { 0x0E, 2, "first block", Rule::Set },
    { 0x10, 2, "last block", Rule::Set },
    { 0x12, 1, "change count: counted up by every write", Rule::Set },
    { 0x13, 1, "(unknown)", Rule::Zero },
    { 0x14, 1, "modified flags", Rule::Zero },
    { 0x15, 1, "index field", Rule::Zero },
    { 0x16, 4, "primary index in the engine's memory", Rule::KeyedOnly },
    { 0x1A, 4, "pointer some engines leave, some not", Rule::Ours, 0 },
    { 0x1E, 3, "index root and levels", Rule::Zero },
    { 0x21, 2, "field count", Rule::Set },
    { 0x23, 2, "key fields", Rule::KeyedOnly },
    { 0x25, 4, "encryption: FF00FF00, look in the extended header", Rule::Set },
    { 0x29, 1, "sort order: ANSII850 for code page 1252", Rule::Ours, 0x11 },
    { 0x2A, 1, "modified flags", Rule::Zero },
    { 0x2B, 2, "(unknown)", Rule::Zero },
    { 0x2D, 1, "change count: counted up by every write", Rule::Set },
    { 0x2E, 1, "change count: counted up by every session that writes", Rule::Set },
    { 0x2F, 1, "(unknown)", Rule::Zero },
    { 0x30, 4, "where the table name pointer lay in memory", Rule::Set },
    { 0x34, 4, "where the field list lay in memory", Rule::Set },
    { 0x38, 1, "write protected", Rule::Zero },
    { 0x39, 1, "version byte", Rule::Set },
    { 0x3A, 2, "blocks the file has room for", Rule::Set },
    { 0x3C, 2, "(unknown), auxiliary passwords", Rule::Zero },
    { 0x3E, 2, "0F1F in every unencrypted table", Rule::Set },
    { 0x40, 8, "encryption data", Rule::Zero },
    { 0x48, 1, "(unknown)", Rule::Zero },
    { 0x49, 4, "last autoincrement value: ours have no autoincrement field", Rule::Ours, 0 },
    { 0x4D, 4, "(unknown), index update required, (unknown)", Rule::Zero },
    { 0x51, 2, "header bytes in use", Rule::Set },
    { 0x53, 3, "(unknown), referential integrity", Rule::Zero },
    { 0x56, 1, "0x20 with the extended header", Rule::Set },
    { 0x57, 1, "(unknown)", Rule::Zero },
    { 0x58, 2, "version again", Rule::Set },
    { 0x5A, 2, "version again", Rule::Set },
    { 0x5C, 4, "encryption", Rule::Zero },
    { 0x60, 4, "time of the last write", Rule::Set },
    { 0x64, 2, "fields + 1", Rule::Set },
    { 0x66, 2, "where the field numbers start, from 0x58", Rule::Set },
    { 0x68, 2, "(unknown)", Rule::Zero },
    { 0x6A, 2, "code page", Rule::Set },
    { 0x6C, 2, "0101 everywhere", Rule::Set },
    { 0x6E, 2, "where the sort order's name starts, from 0x58", Rule::Set },
    { 0x70, 2, "change count kept by engines of level 7; 0 in one sample", Rule::Ours, 1 },
    { 0x72, 6, "(unknown)", Rule::Zero },
};

class Header : public testing::Test {
protected:
    QString db() const { return m_dir.filePath(QStringLiteral("TILIST.DB")); }
    QByteArray header() const { return contents(db()).left(0x800); }
    QTemporaryDir m_dir;
};

TEST_F(Header, EveryFieldIsSetAsTheEnginesSetIt)
{
    {
        auto t = Table::create(db(), tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        ASSERT_TRUE(t->append(tiRecord(1)).ok());
    }
    const QByteArray ours = header();
    const QStringList samples = engineTables();
    ASSERT_GE(samples.size(), 15);
    for (const Field& f : fields) {
        SCOPED_TRACE(QStringLiteral("0x%1 %2").arg(f.at, 2, 16, QChar(u'0')).arg(QLatin1String(f.name)).toStdString());
        for (const QString& s : samples) {
            const QByteArray h = contents(s).left(0x800);
            const bool set = le(h, f.at, f.size) != 0;
            const bool keyed = h[0x04] == 0;
            const std::string file = QFileInfo(s).fileName().toStdString();
            if (f.rule == Rule::Set) {
                EXPECT_TRUE(set) << file;
            } else if (f.rule == Rule::Zero) {
                EXPECT_FALSE(set) << file;
            } else if (f.rule == Rule::KeyedOnly) {
                EXPECT_EQ(set, keyed) << file;
            }
        }
        const std::uint32_t v = le(ours, f.at, f.size);
        switch (f.rule) {
        case Rule::Set:
            EXPECT_NE(v, 0u) << "ours";
            break;
        case Rule::Zero:
        case Rule::KeyedOnly:
            EXPECT_EQ(v, 0u) << "ours";
            break;
        case Rule::Ours:
            EXPECT_EQ(v, f.ours) << "ours";
            break;
        }
    }
}

// The fields that follow from the header's layout hold what they hold in every engine's table.
TEST_F(Header, LayoutFieldsAgreeWithTheLayout)
{
    {
        auto t = Table::create(db(), tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
    }
    QStringList tables = engineTables();
    tables << db();
    for (const QString& path : tables) {
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        const QByteArray h = contents(path).left(0x800);
        const Layout l = layoutOf(h);
        EXPECT_EQ(le(h, 0x51, 2), std::uint32_t(l.sortNameAt + l.sortName.size() + 1)) << "header bytes in use";
        EXPECT_EQ(le(h, 0x66, 2), std::uint32_t(l.namesEnd - 0x58)) << "field numbers";
        EXPECT_EQ(le(h, 0x6E, 2), std::uint32_t(l.sortNameAt - 0x58)) << "sort order's name";
        EXPECT_EQ(le(h, 0x30, 4) - le(h, 0x34, 4), std::uint32_t(2 * l.fields)) << "pointers a field list apart";
        // A table restructured by an engine counts field numbers past its fields: only ours are 1 to n.
        if (path == db()) {
            EXPECT_EQ(le(h, 0x64, 2), std::uint32_t(l.fields + 1));
            for (int i = 0; i < l.fields; ++i)
                EXPECT_EQ(le(h, l.namesEnd + 2 * i, 2), std::uint32_t(i + 1)) << "field number " << i;
        }
    }
}

// Code page 1252 goes with an ANSI sort order, as the engines' 1252 tables have it; 437 and 850 with "ascii".
TEST_F(Header, SortOrderGoesWithTheCodePage)
{
    for (const QString& s : engineTables()) {
        const QByteArray h = contents(s).left(0x800);
        const QByteArray name = layoutOf(h).sortName;
        const int order = std::uint8_t(h[0x29]);
        if (le(h, 0x6A, 2) == 1252) {
            EXPECT_TRUE((order == 0x11 && name == "ANSII850") || (order == 0x4C && name == "DBWINUS0")) << name.data();
        } else if (name == "ascii") {
            EXPECT_EQ(order, 0);
        }
    }
    struct Case {
        int codePage;
        int order;
        const char* name;
    };
    for (const Case& c : { Case { 1252, 0x11, "ANSII850" }, Case { 850, 0, "ascii" }, Case { 437, 0, "ascii" } }) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        ASSERT_TRUE(Table::create(path, tiShape(), 9, c.codePage).ok());
        const QByteArray h = contents(path).left(0x800);
        EXPECT_EQ(int(std::uint8_t(h[0x29])), c.order) << c.codePage;
        EXPECT_EQ(layoutOf(h).sortName, QByteArray(c.name)) << c.codePage;
    }
}

// So that an engine holding the table open sees every commit tilist makes;
// at rest the writer's mark (0x14) is off again.
TEST_F(Header, EveryCommitCountsAndStampsTheHeader)
{
    const std::uint32_t start = std::uint32_t(QDateTime::currentSecsSinceEpoch());
    QByteArray before;
    auto expectCounted = [&](const char* what, bool newSession) {
        const QByteArray now = header();
        EXPECT_NE(now[0x12], before[0x12]) << what;
        EXPECT_NE(now[0x2D], before[0x2D]) << what;
        EXPECT_EQ(now[0x2E] != before[0x2E], newSession) << what;
        EXPECT_GE(le(now, 0x60, 4), le(before, 0x60, 4)) << what;
        EXPECT_LE(le(now, 0x60, 4), std::uint32_t(QDateTime::currentSecsSinceEpoch())) << what;
        before = now;
    };
    {
        auto t = Table::create(db(), tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
        before = header();
        EXPECT_GE(le(before, 0x60, 4), start);
        ASSERT_TRUE(t->append(tiRecord(1)).ok());
        ASSERT_TRUE(t->sync().ok());
        expectCounted("first commit", true);
        ASSERT_TRUE(t->append(tiRecord(2)).ok());
        ASSERT_TRUE(t->sync().ok());
        expectCounted("second commit", false);
        ASSERT_TRUE(t->empty().ok());
        expectCounted("empty", false);
    }
    before = header();
    EXPECT_EQ(before[0x14], 0) << "the writer's mark stays after the writer closed";
    {
        auto t = Table::open(db(), Table::Mode::ReadOnly);
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(header(), before) << "opening writes nothing";
    }
    auto t = Table::open(db(), Table::Mode::ReadWrite);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(header(), before) << "opening writes nothing";
    ASSERT_TRUE(t->append(tiRecord(3)).ok());
    ASSERT_TRUE(t->sync().ok());
    expectCounted("commit in a new session", true);
    // 255 more commits: a byte counter comes round past 0 without stopping there.
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(t->append(tiRecord(4 + i)).ok());
        ASSERT_TRUE(t->sync().ok());
        ASSERT_NE(header()[0x2D], 0);
    }
}

// A table tilist wrote before it kept the header as engines do opens as it is,
// and its first write brings the header up to date.
TEST_F(Header, AnOlderTableIsBroughtUpToDateByItsFirstWrite)
{
    const QString mb = m_dir.filePath(QStringLiteral("TILIST.MB"));
    for (const char* f : { "TILIST.DB", "TILIST.MB" }) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(TILIST_TESTDATA "/paradox/older-tilist/") + QLatin1String(f),
            m_dir.filePath(QLatin1String(f))));
        QFile::setPermissions(m_dir.filePath(QLatin1String(f)), QFile::ReadOwner | QFile::WriteOwner);
    }
    const QByteArray older = contents(db());
    ASSERT_EQ(older[0x2D], 0) << "the fixture predates the counters";
    {
        auto t = Table::open(db(), Table::Mode::ReadWrite);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        ASSERT_EQ(t->recordCount(), 3);
        for (const auto& ref : t->refs())
            EXPECT_TRUE(t->read(ref).ok());
        EXPECT_EQ(contents(db()), older) << "opening writes nothing";
        ASSERT_TRUE(t->append(tiRecord(4)).ok());
    }
    QTemporaryDir fresh;
    const QString freshDb = fresh.filePath(QStringLiteral("TILIST.DB"));
    {
        auto t = Table::create(freshDb, tiShape(), 9, 1252);
        ASSERT_TRUE(t.ok());
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(t->append(tiRecord(i)).ok());
    }
    // The same header as a table made today, but for the counters and the time.
    QByteArray now = header();
    QByteArray made = contents(freshDb).left(0x800);
    for (int at : { 0x12, 0x2D, 0x2E, 0x60, 0x61, 0x62, 0x63 })
        now[at] = made[at] = 0;
    for (int at = 0; at < 0x800; ++at)
        EXPECT_EQ(std::uint8_t(now[at]), std::uint8_t(made[at])) << "at 0x" << std::hex << at;
    auto t = Table::open(db(), Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->recordCount(), 4);
    for (const auto& ref : t->refs())
        EXPECT_TRUE(t->read(ref).ok());
    EXPECT_GT(QFileInfo(mb).size(), 0);
}

} // namespace
