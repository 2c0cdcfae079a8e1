/*
 * Checks how Paradox tables lay out, store, read back and refuse BCD, memo and fixed-width fields.
 * The cases build a table with Table::create and append in an inner block, or load an engine's
 * table from test data, then open it again from the file or from bytes and compare what comes out.
 * Several cases change single bytes of a finished table, so the reading side meets headers or
 * values that the writing side refuses to produce. The helpers carry the shared work: field builds
 * definitions, readAll reads the records behind refs, and show turns a value into text for
 * comparison and failure messages.
 */
#include "host/CodePage.h"
#include "paradox/Table.h"
#include "tests/paradox/Files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace {

using paradox::FieldDef;
using paradox::FieldType;
using paradox::Table;
using paradox::Value;

// The places argument matters only to BCD fields here; the other types leave it at 0.
FieldDef field(const char* name, FieldType type, int width, int places = 0)
{
    return FieldDef { QString::fromLatin1(name), std::uint8_t(type), width, places };
}

// Three BCD fields, of 2, 0 and 32 decimal places.
std::vector<FieldDef> bcdFields()
{
    return { field("A", FieldType::Bcd, 17, 2), field("B", FieldType::Bcd, 17, 0), field("C", FieldType::Bcd, 17, 32) };
}

// Gives the kind, the start and the full size of a text or bytes value. The start is cut to 40
// characters or 20 bytes, so two long values of equal size that differ only later give the same
// string; a comparison that must cover everything needs the values themselves.
std::string show(const Value& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return "text \"" + s->left(40).toStdString() + "\" (" + std::to_string(s->size()) + ")";
    if (const auto* b = std::get_if<QByteArray>(&v))
        return "bytes " + b->left(20).toHex().toStdString() + " (" + std::to_string(b->size()) + ")";
    if (std::holds_alternative<std::monostate>(v))
        return "blank";
    return "another type";
}

// Reads records in the order of refs, which the callers match against the order they appended in.
std::vector<std::vector<Value>> readAll(const Table& t)
{
    std::vector<std::vector<Value>> out;
    for (const paradox::RecordRef& ref : t.refs()) {
        auto values = t.read(ref);
        EXPECT_TRUE(values.ok()) << values.error().toStdString();
        // A failed read is reported but still adds an empty row, so row numbers stay in step with
        // refs and the callers' size checks hold.
        out.push_back(values ? *values : std::vector<Value>());
    }
    return out;
}

// What the engines' tables hold: the size byte counts decimal places, each field takes 17 bytes.
TEST(Bcd, PlacesComeFromTheHeaderAndEveryFieldTakes17Bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BCD.DB"));
    {
        auto t = Table::create(path, bcdFields(), 12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
    }
    const QByteArray db = contents(path);
    // The field list after the extended header: type, then places.
    EXPECT_EQ(db.mid(0x78, 6).toHex(), QByteArray("170217001720"));
    auto t = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    // Three fields of 17 bytes make 51, with no padding between them.
    EXPECT_EQ(t->info().recordSize, 51);
    for (int i = 0; i < 3; ++i) {
        const FieldDef& f = t->info().fields[size_t(i)];
        EXPECT_EQ(f.width, 17);
        // The parentheses around the array keep the preprocessor from splitting the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ(f.places, (std::array { 2, 0, 32 })[size_t(i)]);
        // For BCD the defined size is the number of places, not the width; for memos it is the
        // leader length.
        EXPECT_EQ(paradox::definedSize(f), f.places);
        EXPECT_EQ(t->fieldOffset(i), 17 * i);
    }
}

// Sign and places in the first byte, then 32 digits a nibble each; a negative
// value has every bit flipped. Read exactly, as decimal text.
TEST(Bcd, ValuesReadAsExactDecimals)
{
    struct Case {
        int field; // A: 2 places, B: 0, C: 32
        const char* bytes;
        const char* text; // null: blank
    };
    // In the first case 0x82 is the positive bit 0x80 plus 2 places, and the digits end in 123,
    // giving 1.23. Its negative is the complement of each byte: 0x82 becomes 0x7d and 0x0123
    // becomes 0xfedc. 0xa0 is 0x80 plus 32 places, so its first digit comes right after the
    // decimal point. Trailing zeros of the fraction are dropped, as 1.20 reads 1.2. Zero still
    // carries its sign and places byte, which sets it apart from a blank, where all 17 bytes are
    // zero.
    const Case cases[] = {
        { 0, "8200000000000000000000000000000123", "1.23" },
        { 0, "7dfffffffffffffffffffffffffffffedc", "-1.23" },
        { 1, "8000000000000000000000000000000001", "1" },
        { 1, "7ffffffffffffffffffffffffffffffffe", "-1" },
        { 2, "a012300000000000000000000000000000", "0.123" },
        { 2, "5fedcfffffffffffffffffffffffffffff", "-0.123" },
        { 0, "8200000000000000000000000100000005", "1000000.05" },
        { 0, "7dfffffffffffffffffffffffefffffffa", "-1000000.05" },
        { 0, "8200000000000000000000000000000120", "1.2" },
        { 0, "8200000000000000000000000000000000", "0" },
        // More digits than a double holds, every one kept.
        { 1, "8012345678901234567890123456789012", "12345678901234567890123456789012" },
        { 2, "a099999999999999999999999999999999", "0.99999999999999999999999999999999" },
        { 0, "0000000000000000000000000000000000", nullptr },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BCD.DB"));
    {
        auto t = Table::create(path, bcdFields(), 12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        for (const Case& c : cases) {
            // The two fields a case does not use stay blank, and the reading loop checks that they
            // come back blank.
            std::vector<Value> values(3);
            values[size_t(c.field)] = QByteArray::fromHex(c.bytes);
            ASSERT_TRUE(t->append(values).ok()) << c.bytes;
        }
    }
    auto t = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    const auto records = readAll(*t);
    // The loop below indexes cases by record number, so the counts have to agree first.
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t r = 0; r < records.size(); ++r) {
        const Case& c = cases[r];
        SCOPED_TRACE(c.bytes);
        for (int i = 0; i < 3; ++i) {
            const Value& v = records[r][size_t(i)];
            if (i != c.field || !c.text) {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << show(v);
                continue;
            }
            // The longest expected text has 34 characters, below the 40 that show keeps, so the
            // whole number is compared.
            EXPECT_EQ(show(v), show(Value { QString::fromLatin1(c.text) }));
        }
    }
}

// Bytes another writer left are refused when read; this engine does not store them.
TEST(Bcd, ANibbleThatIsNoDigitIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BCD.DB"));
    const QByteArray good = QByteArray::fromHex("8200000000000000000000000000000009");
    {
        auto t = Table::create(path, { field("A", FieldType::Bcd, 17, 2) }, 12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        // The first two hold the nibbles a and f under a positive sign. The third has a clear sign
        // bit, so it counts as negative and its leading zeros flip to f; only a field that is zero
        // throughout is blank. The last flips to a final nibble of f, which is 15.
        for (const char* bad : { "820000000000000000000000000000000a", "82f0000000000000000000000000000000",
                 "0000000000000000000000000000000001", "7dfffffffffffffffffffffffffffffff0" }) {
            auto refused = t->append({ QByteArray::fromHex(bad) });
            ASSERT_FALSE(refused.ok()) << bad;
            EXPECT_TRUE(refused.error().contains(u"BCD")) << refused.error().toStdString();
        }
        // A refused append must leave no record behind, so the good value becomes the only one.
        EXPECT_EQ(t->recordCount(), 0);
        ASSERT_TRUE(t->append({ good }).ok());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The value's own 17 bytes serve as the search pattern, which avoids assuming where the record
    // data starts; indexOf gives -1 if they are absent.
    const qsizetype at = bytes.indexOf(good);
    ASSERT_GE(at, 0);
    // Turns the last byte from 0x09 into 0x0a, so the final digit becomes the 10 that the error
    // names.
    bytes[at + good.size() - 1] = char(0x0a);
    // readAll left the position at the end of the file, so without the seek the bytes would be
    // appended instead of overwriting the old ones.
    ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
    f.close();

    auto t = Table::open(path, Table::Mode::ReadOnly);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    // The table still opens and counts its record; the bad digit shows up only when the record is
    // read.
    ASSERT_EQ(t->recordCount(), 1);
    auto v = t->read(t->refs().front());
    ASSERT_FALSE(v.ok());
    EXPECT_TRUE(v.error().contains(u"field A holds a BCD digit of 10")) << v.error().toStdString();
}

// Every memo type, with the whole value in the memo file (width 10: only the
// pointer in the record) and with a leader that keeps the start of it.
TEST(Memos, EveryTypeWithAndWithoutALeader)
{
    const FieldType types[]
        = { FieldType::Memo, FieldType::FmtMemo, FieldType::Blob, FieldType::Ole, FieldType::Graphic };
    QByteArray binary(5000, '\0');
    // 37 is odd, so the sequence passes through all 256 byte values before it repeats, zero bytes
    // included. It starts 11, 48, 85.
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + 11) % 256);
    // 24 characters repeated 40 times make 960. The accented letter and the curly quotes each take
    // one byte in code page 1252, so characters and stored bytes count the same.
    const QString text = QStringLiteral(u"Caf\u00e9 \u201cnotes\u201d, and more: ").repeated(40);
    for (const FieldType type : types) {
        for (const int width : { 10, 30 }) {
            const bool isText = paradox::isTextMemoType(std::uint8_t(type));
            SCOPED_TRACE(paradox::fieldTypeName(std::uint8_t(type)).toStdString() + " " + std::to_string(width));
            // The lengths straddle the leader: at width 30 it holds 20, so the 5-long value fits
            // in the record while the longer ones run on into the memo file. At width 10 there is
            // no leader.
            const std::vector<Value> values = isText
                ? std::vector<Value> { Value {}, QStringLiteral("short"), text.left(100), text }
                : std::vector<Value> { Value {}, binary.left(5), binary.left(100), binary };
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("MEMOS.DB"));
            {
                auto t = Table::create(path, { field("M", type, width), field("N", FieldType::Long, 4) }, 12, 1252);
                ASSERT_TRUE(t.ok()) << t.error().toStdString();
                for (size_t i = 0; i < values.size(); ++i)
                    ASSERT_TRUE(t->append({ values[i], std::int64_t(i) }).ok());
            }
            auto t = Table::open(path, Table::Mode::ReadOnly);
            ASSERT_TRUE(t.ok()) << t.error().toStdString();
            // Ten bytes of the width belong to the pointer, so widths 10 and 30 define leaders of
            // 0 and 20.
            EXPECT_EQ(paradox::definedSize(t->info().fields[0]), width - 10);
            const auto records = readAll(*t);
            ASSERT_EQ(records.size(), values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                // A blank text memo reads as empty text, as engines show it.
                const Value want = isText && i == 0 ? Value { QString() } : values[i];
                EXPECT_EQ(show(records[i][0]), show(want)) << "record " << i;
                // Compares the full values, since show covers only the beginning and the size.
                EXPECT_TRUE(records[i][0] == want) << "record " << i;
                EXPECT_EQ(show(records[i][1]), show(Value { std::int64_t(i) }));
            }
            // The record itself keeps the leader at most; the rest is only in the memo file.
            std::vector<Value> leaders;
            // Unlike read, scan hands over what the record holds without fetching the rest of a
            // memo. The callback returns true to go on to the next record.
            ASSERT_TRUE(t->scan({ 0 }, [&](std::int64_t, paradox::RecordRef, const std::vector<Value>& v) {
                leaders.push_back(v[0]);
                return true;
            }));
            ASSERT_EQ(leaders.size(), values.size());
            // Starts at 1 because record 0 is blank: std::get on it would throw.
            for (size_t i = 1; i < values.size(); ++i) {
                const Value want = isText ? Value { std::get<QString>(values[i]).left(width - 10) }
                                          : Value { std::get<QByteArray>(values[i]).left(width - 10) };
                EXPECT_EQ(show(leaders[i]), show(want)) << "record " << i;
            }
        }
    }
}

// An engine's memo read as each memo type: text for the formatted memo, the
// same bytes for the others, whole from the memo file.
TEST(Memos, AnEnginesMemoReadAsEachType)
{
    const QString dir = QStringLiteral(TILIST_TESTDATA "/paradox");
    const QByteArray db = contents(dir + u"/memo.db");
    const QByteArray mb = contents(dir + u"/memo.mb");
    // Type and size pairs start at 0x78, so 0x7A is the type of the second field, the one read as
    // column 1 below.
    ASSERT_EQ(db[0x78 + 2], char(FieldType::Memo));
    auto memo = Table::fromBytes(db, mb);
    ASSERT_TRUE(memo.ok()) << memo.error().toStdString();
    const auto texts = readAll(*memo);
    ASSERT_FALSE(texts.empty());
    const QString longest = std::get<QString>(texts[0][1]);
    // A memo field is at most 250 wide, which leaves room for a leader of 240, so 555 characters
    // cannot come from the record alone.
    ASSERT_EQ(longest.size(), 555);

    for (const FieldType type : { FieldType::FmtMemo, FieldType::Blob, FieldType::Ole, FieldType::Graphic }) {
        SCOPED_TRACE(paradox::fieldTypeName(std::uint8_t(type)).toStdString());
        // Works on a copy, so each round starts from the engine's own header. Only the type byte
        // changes; the size byte and the memo file stay as they were.
        QByteArray retyped = db;
        retyped[0x78 + 2] = char(type);
        auto t = Table::fromBytes(retyped, mb);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
        const auto records = readAll(*t);
        ASSERT_EQ(records.size(), texts.size());
        for (size_t r = 0; r < records.size(); ++r) {
            const Value& got = records[r][1];
            if (type == FieldType::FmtMemo) {
                EXPECT_EQ(show(got), show(texts[r][1])) << "record " << r;
                continue;
            }
            const auto* bytes = std::get_if<QByteArray>(&got);
            ASSERT_TRUE(bytes) << show(got);
            // A binary memo comes back undecoded, so its bytes are decoded here with code page 850
            // to match the text that the memo type gave.
            EXPECT_EQ(codepage::decode(850, *bytes), std::get<QString>(texts[r][1])) << "record " << r;
        }
    }
}

TEST(Memos, BinaryMemosTakeBytesOnly)
{
    QTemporaryDir dir;
    auto t = Table::create(dir.filePath(QStringLiteral("B.DB")), { field("G", FieldType::Graphic, 10) }, 12, 1252);
    ASSERT_TRUE(t.ok()) << t.error().toStdString();
    // The value's kind is checked against the field when appending, so text is refused rather than
    // converted to bytes.
    auto ref = t->append({ QStringLiteral("a picture") });
    ASSERT_FALSE(ref.ok());
    EXPECT_TRUE(ref.error().contains(u"field G expects bytes")) << ref.error().toStdString();
}

// The widths the format allows, and why others are refused, on create and on open alike.
TEST(FieldWidths, WhatTheFormatAllows)
{
    struct Case {
        FieldDef def;
        const char* why; // null: allowed
    };
    const Case cases[] = {
        { field("F", FieldType::Alpha, 1), nullptr },
        { field("F", FieldType::Alpha, 255), nullptr },
        { field("F", FieldType::Alpha, 0), "field F is alpha with width 0, not 1 to 255" },
        { field("F", FieldType::Alpha, 256), "field F is alpha with width 256, not 1 to 255" },
        { field("F", FieldType::Memo, 10), nullptr },
        { field("F", FieldType::FmtMemo, 10), nullptr },
        { field("F", FieldType::Graphic, 250), nullptr },
        { field("F", FieldType::Memo, 9), "field F is memo with width 9, not 10 to 250" },
        { field("F", FieldType::Ole, 251), "field F is ole with width 251, not 10 to 250" },
        { field("F", FieldType::Date, 3), "field F is date with width 3, not 4" },
        { field("F", FieldType::Timestamp, 8), nullptr },
        { field("F", FieldType::Short, 4), "field F is short with width 4, not 2" },
        { field("F", FieldType::Bcd, 17, 0), nullptr },
        { field("F", FieldType::Bcd, 17, 32), nullptr },
        { field("F", FieldType::Bcd, 17, 33), "field F is bcd with 33 decimal places, not 0 to 32" },
        { field("F", FieldType::Bcd, 2, 2), "field F is bcd with width 2, not 17" },
        { field("F", FieldType::Bytes, 255), nullptr },
        { field("F", FieldType::Bytes, 0), "field F is bytes with width 0, not 1 to 255" },
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why ? c.why : "allowed");
        // Each case gets a file of its own, T1.DB, T2.DB and so on, so none meets a table left by
        // an earlier one.
        const QString path = dir.filePath(QStringLiteral("T%1.DB").arg(++n));
        auto t = Table::create(path, { c.def }, 12, 1252);
        if (!c.why) {
            EXPECT_TRUE(t.ok()) << t.error().toStdString();
            continue;
        }
        ASSERT_FALSE(t.ok());
        // Only the end of the message is compared, which leaves the wording before the reason
        // free.
        EXPECT_TRUE(t.error().endsWith(QLatin1String(c.why))) << t.error().toStdString();
    }

    // The same reasons when a table's header says so.
    const QString path = dir.filePath(QStringLiteral("OPEN.DB"));
    {
        auto t = Table::create(path, { field("A", FieldType::Bcd, 17, 2), field("M", FieldType::Memo, 10) }, 12, 1252);
        ASSERT_TRUE(t.ok()) << t.error().toStdString();
    }
    const QByteArray db = contents(path);
    // 0x79 is the places byte of A and 0x7B the size byte of M, each the second of its pair. Here
    // the message also gives the field's position, counted from 1. Naming std::tuple turns both
    // texts into plain pointers, so the two entries have the same type, as a braced list in a
    // range-for requires.
    for (const auto& [at, size, why] :
        { std::tuple { 0x79, 33, "field 1 (A) is bcd with 33 decimal places, not 0 to 32" },
            std::tuple { 0x7B, 9, "field 2 (M) is memo with width 9, not 10 to 250" } }) {
        QByteArray bad = db;
        bad[at] = char(size);
        // The table has a memo field, so the contents of its memo file are passed along; the
        // changed size byte is then the one difference from a table that opens.
        auto t = Table::fromBytes(bad, contents(paradox::memoPathFor(path)));
        ASSERT_FALSE(t.ok()) << why;
        EXPECT_TRUE(t.error().endsWith(QLatin1String(why))) << t.error().toStdString();
    }
}

} // namespace
