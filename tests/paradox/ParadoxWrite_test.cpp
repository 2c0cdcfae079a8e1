#include "paradox/Table.h"
#include "tests/paradox/TiShape.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using paradox::Table;
using paradox::Value;

std::string show(const Value& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return "text(" + std::to_string(s->size()) + "): " + s->left(60).toStdString();
    if (const auto* d = std::get_if<QDate>(&v))
        return "date " + d->toString(Qt::ISODate).toStdString();
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return "int " + std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    if (const auto* n = std::get_if<double>(&v))
        return "number " + std::to_string(*n);
    if (const auto* r = std::get_if<QByteArray>(&v))
        return "raw " + r->toHex().toStdString();
    if (const auto* t = std::get_if<QTime>(&v))
        return "time " + paradox::timeText(*t).toStdString();
    if (const auto* ts = std::get_if<QDateTime>(&v))
        return "timestamp " + paradox::timestampText(*ts).toStdString();
    return "blank";
}

QString text(qsizetype length, char16_t seed)
{
    QString s;
    s.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        s.append(i % 61 == 60 ? QChar(u'\n') : QChar(char16_t(u'a' + (i * 7 + seed) % 26)));
    return s;
}

class TiTable : public testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("TILIST.DB")); }
    Table create()
    {
        auto t = Table::create(path(), tiShape(), 9, 1252);
        EXPECT_TRUE(t.ok()) << t.error().toStdString();
        return std::move(*t);
    }
    static Table open(const QString& p, Table::Mode mode)
    {
        auto t = Table::open(p, mode);
        EXPECT_TRUE(t.ok()) << t.error().toStdString();
        return std::move(*t);
    }
    static std::vector<std::vector<Value>> readAll(const Table& t)
    {
        std::vector<std::vector<Value>> all;
        const Status s = t.scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
            auto r = t.read(ref);
            EXPECT_TRUE(r.ok()) << r.error().toStdString();
            all.push_back(r.ok() ? *r : std::vector<Value> {});
            return true;
        });
        EXPECT_TRUE(s.ok()) << s.error().toStdString();
        return all;
    }
    // What a value reads back as: blank memos read as empty text, and text past an alpha's size is cut.
    static Value stored(int field, const Value& v)
    {
        const paradox::FieldDef def = tiShape()[size_t(field)];
        if (def.type == std::uint8_t(paradox::FieldType::Memo) && std::holds_alternative<std::monostate>(v))
            return QString();
        if (const auto* s = std::get_if<QString>(&v); s && def.type == std::uint8_t(paradox::FieldType::Alpha))
            return s->isEmpty() ? Value {} : Value { s->left(def.width) };
        return v;
    }
    static void expectRecords(const Table& t, const std::vector<std::vector<Value>>& want)
    {
        const auto got = readAll(t);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(t.recordCount(), std::int64_t(want.size()));
        for (size_t r = 0; r < want.size(); ++r) {
            ASSERT_EQ(got[r].size(), want[r].size());
            for (size_t f = 0; f < want[r].size(); ++f) {
                const Value expected = stored(int(f), want[r][f]);
                EXPECT_TRUE(got[r][f] == expected)
                    << "record " << r << " field " << f << ": got " << show(got[r][f]) << ", want " << show(expected);
            }
        }
    }

    QTemporaryDir m_dir;
};

std::vector<Value> tiRecord(int n, Value date, Value audience, Value text)
{
    return { QStringLiteral("TI%1").arg(n), QStringLiteral("Title %1").arg(n), QStringLiteral("Product"),
        QStringLiteral("1.0"), QStringLiteral("DOS"), std::move(date), QStringLiteral("12"), std::move(audience),
        Value {}, QStringLiteral("purpose %1").arg(n), std::move(text) };
}

// Memo lengths around each way a memo is stored: in the record, in a shared block, in blocks of its own.
std::vector<std::vector<Value>> sampleRecords(int first)
{
    const std::vector<qsizetype> lengths { 0, 1, 39, 40, 41, 239, 240, 241, 2047, 2048, 2049, 65536, 1 << 20 };
    const std::vector<Value> dates { Value {}, QDate(1, 1, 1), QDate(9999, 12, 31), QDate(1996, 2, 29),
        QDate(1899, 12, 31) };
    std::vector<std::vector<Value>> records;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const qsizetype n = lengths[i];
        records.push_back(tiRecord(first + int(i), dates[i % dates.size()],
            n ? Value { text(std::min<qsizetype>(n, 5000), u'a' + char16_t(i)) } : Value {},
            n ? Value { text(n, char16_t(i)) } : Value {}));
    }
    return records;
}

TEST_F(TiTable, CreatesTheStructureAndAnEmptyMemoFile)
{
    {
        Table t = create();
        EXPECT_EQ(t.recordCount(), 0);
    }
    const Table t = open(path(), Table::Mode::ReadOnly);
    const paradox::TableInfo& info = t.info();
    EXPECT_EQ(info.versionByte, 9);
    EXPECT_EQ(info.codePage, 1252);
    EXPECT_EQ(info.recordSize, 555);
    EXPECT_EQ(info.blockSize, 4096);
    EXPECT_EQ(info.fileType, 2);
    ASSERT_EQ(info.fields.size(), 11u);
    for (size_t i = 0; i < info.fields.size(); ++i) {
        EXPECT_EQ(info.fields[i].name, tiShape()[i].name);
        EXPECT_EQ(info.fields[i].type, tiShape()[i].type);
        EXPECT_EQ(info.fields[i].width, tiShape()[i].width);
    }
    EXPECT_EQ(QFileInfo(m_dir.filePath(QStringLiteral("TILIST.MB"))).size(), 4096);
    EXPECT_EQ(QFileInfo(path()).size(), info.headerSize);
    EXPECT_FALSE(Table::create(path(), tiShape(), 9, 1252).ok()) << "an existing table is never overwritten";
}

TEST_F(TiTable, EveryValueComesBackThroughReopenAppendAndEmpty)
{
    std::vector<std::vector<Value>> want = sampleRecords(1);
    {
        Table t = create();
        for (const auto& r : want)
            ASSERT_TRUE(t.append(r).ok());
        expectRecords(t, want);
    }
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
    {
        // Appending after a reopen must leave the memos already stored alone.
        Table t = open(path(), Table::Mode::ReadWrite);
        for (auto& r : sampleRecords(100)) {
            ASSERT_TRUE(t.append(r).ok());
            want.push_back(std::move(r));
        }
        expectRecords(t, want);
    }
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
    {
        Table t = open(path(), Table::Mode::ReadWrite);
        ASSERT_TRUE(t.empty().ok());
        expectRecords(t, {});
    }
    EXPECT_EQ(QFileInfo(m_dir.filePath(QStringLiteral("TILIST.MB"))).size(), 4096);
    expectRecords(open(path(), Table::Mode::ReadOnly), {});
    want = sampleRecords(200);
    {
        Table t = open(path(), Table::Mode::ReadWrite);
        for (const auto& r : want)
            ASSERT_TRUE(t.append(r).ok());
    }
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
}

// An alpha field holds its text in the table's code page, cut to its width
// and ended by a NUL; ASCII is stored as it is, the rest is encoded.
TEST_F(TiTable, AlphaTextIsStoredInTheCodePage)
{
    const struct {
        const char* name;
        QString given;
        QString stored;
    } cases[] = {
        { "ascii", QStringLiteral("Widget Studio"), QStringLiteral("Widget Studio") },
        { "cut to the width", QString(100, u'x'), QString(80, u'x') },
        { "a nul ends it", QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), QStringLiteral("ab") },
        { "encoded after ascii", QStringLiteral("Caf\u00e9 \u20ac"), QStringLiteral("Caf\u00e9 \u20ac") },
        { "unencodable", QStringLiteral("a\u4e2db"), QStringLiteral("a?b") },
        { "a pair is one character", QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QString(79, u'z'),
            QStringLiteral("a?") + QString(78, u'z') },
        { "ascii to the width, then more", QString(80, u'y') + QStringLiteral("\u00e9"), QString(80, u'y') },
    };
    Table t = create();
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Value> r = tiRecord(int(i), Value {}, Value {}, Value {});
        r[1] = cases[i].given;
        ASSERT_TRUE(t.append(r).ok());
    }
    const auto got = readAll(t);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(got[i][1] == Value { cases[i].stored }) << show(got[i][1]);
    }
}

TEST_F(TiTable, SmallMemosShareABlockAcrossReopens)
{
    const QString mbPath = m_dir.filePath(QStringLiteral("TILIST.MB"));
    std::vector<std::vector<Value>> want;
    for (int session = 0; session < 3; ++session) {
        Table t = session ? open(path(), Table::Mode::ReadWrite) : create();
        for (int i = 0; i < 2; ++i) {
            want.push_back(
                tiRecord(int(want.size()), Value {}, text(100, u'a' + char16_t(i)), text(300, char16_t(session))));
            ASSERT_TRUE(t.append(want.back()).ok());
        }
    }
    // Twelve small memos fit the header block and one shared block.
    EXPECT_EQ(QFileInfo(mbPath).size(), 2 * 4096);
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
    {
        Table t = open(path(), Table::Mode::ReadWrite);
        want.push_back(tiRecord(9, Value {}, Value {}, text(5000, 9)));
        ASSERT_TRUE(t.append(want.back()).ok());
        want.push_back(tiRecord(10, Value {}, Value {}, text(400, 10)));
        ASSERT_TRUE(t.append(want.back()).ok());
    }
    {
        // The last block is now the tail of a long memo, whatever its first byte: it is not shared.
        Table t = open(path(), Table::Mode::ReadWrite);
        want.push_back(tiRecord(11, Value {}, Value {}, text(400, 11)));
        ASSERT_TRUE(t.append(want.back()).ok());
    }
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
}

// Until its commit a record is there for its own session only, small memos
// (kept in memory until then) included; the commit shows all to other readers.
TEST_F(TiTable, RecordsReadBackInTheirSessionBeforeTheirCommit)
{
    Table t = create();
    std::vector<std::vector<Value>> want;
    for (int i = 0; i < 12; ++i) {
        want.push_back(
            tiRecord(i, Value {}, text(40 + 10 * i, u'a' + char16_t(i)), text(i % 3 ? 300 : 6000, char16_t(i))));
        ASSERT_TRUE(t.append(want.back()).ok());
    }
    expectRecords(t, want);
    EXPECT_EQ(open(path(), Table::Mode::ReadOnly).recordCount(), 0);
    ASSERT_TRUE(t.sync().ok());
    expectRecords(open(path(), Table::Mode::ReadOnly), want);
    want.push_back(tiRecord(12, Value {}, text(50, u'z'), text(200, 12)));
    ASSERT_TRUE(t.append(want.back()).ok());
    expectRecords(t, want);
    EXPECT_EQ(open(path(), Table::Mode::ReadOnly).recordCount(), 12);
}

TEST_F(TiTable, TextGoesThroughTheCodePage)
{
    const QString western = QStringView(u"Müller – „Grüße“ € œ").toString();
    std::vector<Value> r = tiRecord(1, QDate(2001, 9, 11), western, western + text(300, 3));
    r[Title] = QStringView(u"Ж and 😀").toString();
    {
        Table t = create();
        ASSERT_TRUE(t.append(r).ok());
    }
    const Table t = open(path(), Table::Mode::ReadOnly);
    const auto got = readAll(t);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<QString>(got[0][Title]), QStringLiteral("? and ?"));
    EXPECT_EQ(std::get<QString>(got[0][Audience]), western);
    EXPECT_EQ(std::get<QString>(got[0][Text]), western + text(300, 3));
}

TEST_F(TiTable, AlphaKeepsItsFirstCharacters)
{
    std::vector<Value> r = tiRecord(1, Value {}, Value {}, Value {});
    r[Name] = QStringLiteral("TI1234567890");
    r[Pages] = QString();
    {
        Table t = create();
        ASSERT_TRUE(t.append(r).ok());
    }
    const auto got = readAll(open(path(), Table::Mode::ReadOnly));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<QString>(got[0][Name]), QStringLiteral("TI123456"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(got[0][Pages])) << "an empty alpha is blank";
}

TEST_F(TiTable, ScanGivesLeadersWithoutTheMemoFile)
{
    const QString body = text(5000, 1);
    {
        Table t = create();
        ASSERT_TRUE(t.append(tiRecord(1, Value {}, QStringLiteral("short"), body)).ok());
    }
    QFile db(path());
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    auto t = Table::fromBytes(db.readAll(), std::nullopt);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    paradox::RecordRef ref;
    ASSERT_TRUE(t->scan({ Name, Audience, Text }, [&](std::int64_t, paradox::RecordRef r, const auto& values) {
        EXPECT_EQ(values.size(), 3u);
        EXPECT_EQ(std::get<QString>(values[0]), QStringLiteral("TI1"));
        EXPECT_EQ(std::get<QString>(values[1]), QStringLiteral("short"));
        EXPECT_EQ(std::get<QString>(values[2]), body.left(240));
        ref = r;
        return true;
    }));
    auto whole = t->read(ref);
    ASSERT_FALSE(whole.ok());
    EXPECT_TRUE(whole.error().contains(u"memo file is missing")) << whole.error().toStdString();
    EXPECT_FALSE(t->scan({ 11 }, [](auto, auto, const auto&) { return true; }).ok());
}

TEST_F(TiTable, SecondWriterIsRefusedReadersAreNot)
{
    Table first = create();
    auto second = Table::open(path(), Table::Mode::ReadWrite);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), QStringLiteral("TILIST.DB is in use by another program"));
    EXPECT_TRUE(Table::open(path(), Table::Mode::ReadOnly).ok());
    first = open(m_dir.filePath(QStringLiteral("TILIST.DB")), Table::Mode::ReadOnly);
    EXPECT_TRUE(Table::open(path(), Table::Mode::ReadWrite).ok()) << "the lock goes with the table";
}

TEST_F(TiTable, BadValuesAreRefusedAndWriteNothing)
{
    Table t = create();
    struct Case {
        int field;
        Value value;
        const char* says;
    };
    const std::vector<Case> cases { { Name, std::int64_t(5), "TIName expects text" },
        { Date, QStringLiteral("2001-01-01"), "TIDate expects a date" },
        { Date, QDate(-1, 12, 31), "before 1 January" }, { Text, true, "TIText expects text" } };
    for (const Case& c : cases) {
        std::vector<Value> r = tiRecord(1, Value {}, Value {}, Value {});
        r[size_t(c.field)] = c.value;
        auto appended = t.append(r);
        ASSERT_FALSE(appended.ok()) << c.says;
        EXPECT_TRUE(appended.error().contains(QLatin1String(c.says))) << appended.error().toStdString();
    }
    EXPECT_FALSE(t.append({ QStringLiteral("TI1") }).ok());
    EXPECT_EQ(t.recordCount(), 0);
    Table readOnly = open(path(), Table::Mode::ReadOnly);
    EXPECT_FALSE(readOnly.append(tiRecord(1, Value {}, Value {}, Value {})).ok());
    EXPECT_FALSE(readOnly.empty().ok());
}

TEST(KeyedTable, IsReadButNotWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TILIST_TESTDATA "/paradox/long.db"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        auto t = Table::open(path, Table::Mode::ReadWrite);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        EXPECT_EQ(t->recordCount(), 3);
        auto appended = t->append({ std::int64_t(4), std::int64_t(4) });
        ASSERT_FALSE(appended.ok());
        EXPECT_TRUE(appended.error().contains(u"primary key")) << appended.error().toStdString();
        EXPECT_FALSE(t->empty().ok());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Every kind of value a table of each level can hold, written and read back.
class Levels : public testing::TestWithParam<int> { };

TEST_P(Levels, OtherFieldTypesRoundTrip)
{
    using paradox::FieldType;
    const int version = GetParam();
    const std::vector<paradox::FieldDef> fields { { QStringLiteral("A"), std::uint8_t(FieldType::Alpha), 12 },
        { QStringLiteral("S"), std::uint8_t(FieldType::Short), 2 },
        { QStringLiteral("L"), std::uint8_t(FieldType::Long), 4 },
        { QStringLiteral("N"), std::uint8_t(FieldType::Number), 8 },
        { QStringLiteral("C"), std::uint8_t(FieldType::Currency), 8 },
        { QStringLiteral("B"), std::uint8_t(FieldType::Logical), 1 },
        { QStringLiteral("D"), std::uint8_t(FieldType::Date), 4 },
        { QStringLiteral("T"), std::uint8_t(FieldType::Time), 4 },
        { QStringLiteral("TS"), std::uint8_t(FieldType::Timestamp), 8 } };
    const std::vector<std::vector<Value>> rows {
        { QStringLiteral("plain"), std::int64_t(-32767), std::int64_t(-2147483647), -1.5, 0.0, false, QDate(1, 1, 1),
            QTime(0, 0), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC) },
        { Value {}, std::int64_t(32767), std::int64_t(2147483647), 1e300, -0.01, true, QDate(2024, 2, 29),
            QTime(23, 59, 59, 999), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC) },
        { QStringLiteral("x"), std::int64_t(0), std::int64_t(0), Value {}, Value {}, Value {}, Value {},
            QTime(9, 25, 25, 1), QDateTime(QDate(1996, 2, 29), QTime(13, 45, 30, 250), Qt::UTC) },
        { QStringLiteral("y"), Value {}, Value {}, Value {}, Value {}, Value {}, Value {}, Value {}, Value {} },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LEVEL.DB"));
    {
        auto t = Table::create(path, fields, version, 850);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        for (const auto& r : rows)
            ASSERT_TRUE(t->append(r).ok());
        std::vector<Value> tooSmall = rows[2];
        tooSmall[1] = std::int64_t(-32768);
        EXPECT_FALSE(t->append(tooSmall).ok()) << "the lowest short would read back as blank";
        std::vector<Value> wrongTime = rows[2];
        wrongTime[7] = QByteArray("\x80\x00\x00\x01", 4);
        EXPECT_FALSE(t->append(wrongTime).ok()) << "a time field takes a time of day";
    }
    auto t = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    EXPECT_EQ(t->info().versionByte, version);
    EXPECT_EQ(t->info().codePage.has_value(), version >= 5);
    std::vector<std::vector<Value>> got;
    ASSERT_TRUE(t->scan({}, [&](auto, auto, const auto& values) {
        got.push_back(values);
        return true;
    }));
    ASSERT_EQ(got.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t f = 0; f < fields.size(); ++f)
            EXPECT_TRUE(got[r][f] == rows[r][f]) << r << "/" << f << ": " << show(got[r][f]);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Levels, testing::Values(3, 4, 5, 9, 11, 12),
    [](const testing::TestParamInfo<int>& p) { return "version_" + std::to_string(p.param); });

} // namespace
