#include "paradox/Table.h"
#include "tests/paradox/Files.h"
#include "tests/paradox/TiShape.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <random>

namespace {

using paradox::Table;
using paradox::Value;

void put16(QByteArray& b, qsizetype at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void put32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    put16(b, at, int(v & 0xFFFF));
    put16(b, at + 2, int(v >> 16));
}

// A TI table of two blocks with a memo in each storage form, as bytes.
struct Sample {
    QByteArray db;
    QByteArray mb;
    int headerSize = 0;
};

const Sample& sample()
{
    static const Sample s = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("GOOD.DB"));
        {
            auto t = Table::create(path, tiShape(), 9, 1252);
            for (int i = 0; i < 10; ++i) {
                std::vector<Value> r(11);
                r[Name] = QStringLiteral("TI%1").arg(i);
                r[Text] = QString(i == 0 ? 5000 : i == 1 ? 300 : 20, QChar(u'x'));
                EXPECT_TRUE(t->append(r).ok());
            }
        }
        Sample out;
        QFile db(path), mb(dir.filePath(QStringLiteral("GOOD.MB")));
        EXPECT_TRUE(db.open(QIODevice::ReadOnly) && mb.open(QIODevice::ReadOnly));
        out.db = db.readAll();
        out.mb = mb.readAll();
        out.headerSize = static_cast<std::uint8_t>(out.db[2]) | (static_cast<std::uint8_t>(out.db[3]) << 8);
        return out;
    }();
    return s;
}

// Where record 1's TIText pointer lives: block 1, after the 305 bytes before TIText and its 240-byte leader.
qsizetype textPointer(const Sample& s)
{
    return s.headerSize + 6 + 305 + 240;
}

struct Corruption {
    const char* name;
    std::function<void(QByteArray& db, QByteArray& mb, bool& keepMb)> apply;
    const char* says; // part of the message
};

class Corrupt : public testing::TestWithParam<Corruption> { };

// Opens, scans and reads everything; the first error, or nothing.
QString firstError(const QString& path)
{
    auto t = Table::open(path, Table::Mode::ReadOnly);
    if (!t)
        return t.error();
    if (!t->damage().isEmpty())
        return t->damage();
    QString error;
    const Status s = t->scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
        auto r = t->read(ref);
        if (!r)
            error = r.error();
        return r.ok();
    });
    if (!s)
        return s.error();
    return error;
}

TEST_P(Corrupt, GivesAClearErrorNamingTheFile)
{
    const Corruption& c = GetParam();
    QByteArray db = sample().db;
    QByteArray mb = sample().mb;
    bool keepMb = true;
    c.apply(db, mb, keepMb);
    QTemporaryDir dir;
    QFile dbFile(dir.filePath(QStringLiteral("BAD.DB")));
    ASSERT_TRUE(dbFile.open(QIODevice::WriteOnly) && dbFile.write(db) == db.size());
    dbFile.close();
    if (keepMb) {
        QFile mbFile(dir.filePath(QStringLiteral("BAD.MB")));
        ASSERT_TRUE(mbFile.open(QIODevice::WriteOnly) && mbFile.write(mb) == mb.size());
    }
    const QString error = firstError(dbFile.fileName());
    ASSERT_FALSE(error.isEmpty()) << "accepted";
    EXPECT_TRUE(error.startsWith(u"BAD.DB") || error.startsWith(u"BAD.MB")) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();

    // The same bytes from memory fail the same way.
    auto fromBytes = Table::fromBytes(db, keepMb ? std::optional<QByteArray>(mb) : std::nullopt);
    if (fromBytes) {
        bool failed = false;
        const Status s = fromBytes->scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
            failed = !fromBytes->read(ref).ok();
            return !failed;
        });
        EXPECT_TRUE(failed || !s.ok() || !fromBytes->damage().isEmpty());
    }
}

auto truncateAt(qsizetype at)
{
    return [at](QByteArray& db, QByteArray&, bool&) { db.truncate(at < 0 ? db.size() + at : at); };
}

const Corruption cases[] = {
    { "empty file", truncateAt(0), "too short" },
    { "cut in the fixed header", truncateAt(0x40), "too short" },
    { "cut in the field list", truncateAt(0x100), "header size" },
    { "cut after the header", truncateAt(2048), "block 1 is past the end of the file: 0 of its 10 records" },
    { "cut in the first record", truncateAt(2048 + 100), "block 1 is cut short: 0 of its 10 records" },
    { "cut in the last block", truncateAt(-4096 + 6 + 555 * 2), "block 2 is cut short: 7 of its 10 records" },
    { "version byte", [](QByteArray& db, QByteArray&, bool&) { db[0x39] = 42; }, "version byte 42" },
    { "not a data file", [](QByteArray& db, QByteArray&, bool&) { db[0x04] = 1; }, "file type 1" },
    { "block size code", [](QByteArray& db, QByteArray&, bool&) { db[0x05] = 5; }, "block size" },
    { "header size past the end", [](QByteArray& db, QByteArray&, bool&) { put16(db, 2, 0xFFF0); }, "header size" },
    { "field count 255", [](QByteArray& db, QByteArray&, bool&) { put16(db, 0x21, 255); }, "field" },
    { "field count 0", [](QByteArray& db, QByteArray&, bool&) { put16(db, 0x21, 0); }, "field count 0" },
    { "field wider than the record", [](QByteArray& db, QByteArray&, bool&) { db[0x78 + 3] = char(200); },
        "records are 555 bytes" },
    { "date of width 3", [](QByteArray& db, QByteArray&, bool&) { db[0x78 + 11] = 3; }, "TIDate" },
    { "record size past the block", [](QByteArray& db, QByteArray&, bool&) { put16(db, 0, 5000); }, "record size" },
    { "more records than blocks hold", [](QByteArray& db, QByteArray&, bool&) { put32(db, 6, 14); },
        "chain ends after 10" },
    { "first block past the end", [](QByteArray& db, QByteArray&, bool&) { put16(db, 0x0E, 999); },
        "block 999 is past the end" },
    { "chain looping to itself",
        [](QByteArray& db, QByteArray&, bool&) {
            put16(db, 2048, 1);
            put32(db, 6, 9);
        },
        "comes back to block 1" },
    { "chain looping back",
        [](QByteArray& db, QByteArray&, bool&) {
            put16(db, 2048 + 4096, 1);
            put32(db, 6, 14);
        },
        "comes back to block 1" },
    { "bad last-record offset", [](QByteArray& db, QByteArray&, bool&) { put16(db, 2048 + 4, 100); },
        "last-record offset" },
    { "too many records in a block", [](QByteArray& db, QByteArray&, bool&) { put16(db, 2048 + 4, 555 * 7); },
        "more than fit" },
    { "encrypted", [](QByteArray& db, QByteArray&, bool&) { put32(db, 0x5C, 0x12345678); }, "encrypted" },
    { "missing memo file", [](QByteArray&, QByteArray&, bool& keepMb) { keepMb = false; }, "BAD.MB" },
    { "memo pointer past the end",
        [](QByteArray& db, QByteArray&, bool&) { put32(db, textPointer(sample()), 0x00700000u | 0xFF); },
        "outside the file" },
    { "memo length beyond its blocks",
        [](QByteArray& db, QByteArray&, bool&) { put32(db, textPointer(sample()) + 4, 999999); }, "length 5000" },
    { "memo pointer to the header block",
        [](QByteArray& db, QByteArray&, bool&) { put32(db, textPointer(sample()), 0x00000FFu); }, "outside the file" },
    { "memo longer than its leader and no block",
        [](QByteArray& db, QByteArray&, bool&) { put32(db, textPointer(sample()), 0); }, "in no memo block" },
    { "memo slot out of range",
        [](QByteArray& db, QByteArray&, bool&) {
            const qsizetype p = textPointer(sample()) + 555;
            db[p] = char(70);
        },
        "slot 70" },
    { "memo slot too small",
        [](QByteArray& db, QByteArray&, bool&) {
            const qsizetype p = textPointer(sample()) + 555;
            put32(db, p + 4, 3000);
        },
        "does not hold 3000 bytes" },
    { "memo file cut short", [](QByteArray&, QByteArray& mb, bool&) { mb.truncate(4096 + 100); }, "BAD.MB" },
    { "memo block of the wrong type", [](QByteArray&, QByteArray& mb, bool&) { mb[4096] = 7; }, "type 7" },
};

INSTANTIATE_TEST_SUITE_P(Tables, Corrupt, testing::ValuesIn(cases), [](const testing::TestParamInfo<Corruption>& p) {
    std::string name = p.param.name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
});

// A table cut short shows the records of its whole blocks and says why;
// nothing is written into it, even when opened for writing.
TEST(CutShort, ShowsItsWholeBlocksAndIsNotWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BAD.DB"));
    QByteArray db = sample().db;
    db.truncate(db.size() - 4096 + 6 + 555 * 2);
    ASSERT_TRUE(writeFile(path, db));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("BAD.MB")), sample().mb));
    const QString why = QStringLiteral("BAD.DB: block 2 is cut short: 7 of its 10 records can be read");
    for (Table::Mode mode : { Table::Mode::ReadOnly, Table::Mode::ReadWrite }) {
        auto t = Table::open(path, mode);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        EXPECT_EQ(t->damage(), why);
        ASSERT_EQ(t->recordCount(), 7);
        std::int64_t seen = 0;
        ASSERT_TRUE(t->scan({}, [&](std::int64_t i, paradox::RecordRef ref, const auto&) {
            auto r = t->read(ref);
            EXPECT_TRUE(r.ok() && (*r)[0] == Value { QStringLiteral("TI%1").arg(i) }) << i;
            return ++seen, true;
        }));
        EXPECT_EQ(seen, 7);
        std::vector<Value> r(11);
        r[0] = QStringLiteral("TI99");
        auto appended = t->append(r);
        ASSERT_FALSE(appended.ok());
        if (mode == Table::Mode::ReadWrite) {
            EXPECT_EQ(appended.error(), why + QStringLiteral("; it is not written"));
        }
        EXPECT_FALSE(t->empty().ok());
    }
    EXPECT_EQ(contents(path), db);
}

TEST(CorruptRandom, RandomBytesAreRefused)
{
    std::mt19937 random(1234);
    for (int size : { 1, 87, 120, 2048, 4096, 20000 }) {
        for (int round = 0; round < 20; ++round) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random());
            auto t = Table::fromBytes(bytes, std::nullopt);
            EXPECT_FALSE(t.ok()) << size;
            if (!t) {
                EXPECT_TRUE(t.error().startsWith(u"table: ")) << t.error().toStdString();
            }
        }
    }
}

} // namespace
