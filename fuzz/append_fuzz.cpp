// Write path fuzz target. The input is a .DB image, optionally followed by the
// separator and a .MB image, optionally followed by the second separator and
// the bytes the appended record is made from. The table is put in a directory
// of its own, opened for writing, and one record appended. Every record that
// could be read before must read the same afterwards, in the same order, and
// again once the table is opened anew; the new record must read back as it
// was given, or the append must have been refused with a reason. The size of
// the input sets how many kept bytes go out in a batch from the engine's thread.
#include "paradox/Table.h"
#include "paradox/internal/FileBackend.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMemoSeparator[] = "\n--MB--\n";
constexpr char kRecordSeparator[] = "\n--RECORD--\n";
// Enough to cover every block of the small tables a fuzzer makes.
constexpr size_t kMaxCompared = 5000;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "append_fuzz: %s\n", what);
        std::abort();
    }
}

bool writeFile(const QByteArray& path, QByteArrayView bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// The bytes a value is made from, over and over; a fixed pattern without any.
class Source {
public:
    explicit Source(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    std::uint8_t byte()
    {
        const size_t i = m_at++;
        if (m_bytes.isEmpty())
            return std::uint8_t(i * 37 + 11);
        return std::uint8_t(m_bytes[qsizetype(i % size_t(m_bytes.size()))]) ^ std::uint8_t(i / size_t(m_bytes.size()));
    }
    std::uint32_t number(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // Text every code page holds as it is, without a NUL.
    QString text(qsizetype size)
    {
        static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;-\r\n\t";
        QString out(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            out[i] = QLatin1Char(kChars[byte() % (sizeof kChars - 1)]);
        return out;
    }

private:
    QByteArrayView m_bytes;
    size_t m_at = 0;
};

struct Field {
    paradox::Value given;
    paradox::Value expected; // as it reads back
};

Field makeField(const paradox::FieldDef& f, Source& source)
{
    using paradox::FieldType;
    using paradox::Value;
    const auto type = FieldType(f.type);
    // A blank now and then, of every type. A text memo never written reads as empty text.
    const Value blank = paradox::isTextMemoType(f.type) ? Value { QString() } : Value {};
    if (source.byte() % 8 == 0)
        return { Value {}, blank };
    switch (type) {
    case FieldType::Alpha: {
        const QString text = source.text(qsizetype(source.byte() % (f.width + 1)));
        return { text, text.isEmpty() ? Value {} : Value { text } };
    }
    case FieldType::Memo: {
        // Within the leader, one shared block's slot, or whole blocks of its own.
        const qsizetype sizes[] = { f.width - paradox::kMemoPointerSize, 300, 3000, 20000 };
        const QString text = source.text(qsizetype(source.number(2)) % (sizes[source.byte() % 4] + 1));
        return { text, text };
    }
    case FieldType::Date: {
        const QDate d = QDate::fromJulianDay(1721425 + 1 + source.number(3) % 3652059);
        return { d, d };
    }
    case FieldType::Short: {
        const std::int64_t v = std::int16_t(source.number(2));
        return v == -32768 ? Field { Value {}, Value {} } : Field { v, v };
    }
    case FieldType::Long:
    case FieldType::AutoInc: {
        const std::int64_t v = std::int32_t(source.number(4));
        return v == INT32_MIN ? Field { Value {}, Value {} } : Field { v, v };
    }
    case FieldType::Logical: {
        const bool b = source.byte() & 1;
        return { b, b };
    }
    case FieldType::Number:
    case FieldType::Currency: {
        const double d = double(std::int32_t(source.number(4))) / 16;
        return { d, d };
    }
    case FieldType::Time: {
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(source.number(4) % 86400000));
        return { t, t };
    }
    case FieldType::Timestamp: {
        const QDate d = QDate::fromJulianDay(1721425 + 1 + source.number(3) % 3652059);
        const QDateTime dt(d, QTime::fromMSecsSinceStartOfDay(int(source.number(4) % 86400000)), Qt::UTC);
        return { dt, dt };
    }
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        // Their record bytes end in a memo pointer: raw bytes there would point anywhere.
        return { Value {}, blank };
    case FieldType::Bcd: {
        // 32 digits, the sign in the first byte's high bit and every bit
        // flipped when negative; now and then a nibble that is no digit,
        // which the append must refuse.
        const bool negative = source.byte() & 1;
        const bool noDigit = source.byte() % 16 == 0;
        QByteArray raw(17, '\0');
        raw[0] = char(0x80 | (f.places & 0x3F));
        QString digits;
        for (int i = 0; i < 32; ++i) {
            int d = source.byte() % 10;
            if (noDigit && i == 31)
                d = 10 + source.byte() % 6;
            digits += QChar(u'0' + std::min(d, 9));
            raw[1 + i / 2] = char(raw[1 + i / 2] | (i % 2 ? d : d << 4));
        }
        if (negative) {
            for (char& c : raw)
                c = char(~c);
        }
        QString whole = digits.left(32 - f.places), fraction = digits.mid(32 - f.places);
        while (whole.size() > 1 && whole.startsWith(u'0'))
            whole.remove(0, 1);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        if (whole.isEmpty())
            whole = QStringLiteral("0");
        QString text = fraction.isEmpty() ? whole : whole + u'.' + fraction;
        if (negative && text != u"0")
            text.prepend(u'-');
        return { raw, Value { text } };
    }
    default: {
        QByteArray raw(qsizetype(source.byte()) % (f.width + 1), Qt::Uninitialized);
        for (char& c : raw)
            c = char(source.byte());
        QByteArray padded = raw;
        padded.append(f.width - raw.size(), '\0');
        const bool blank = std::all_of(padded.begin(), padded.end(), [](char c) { return c == 0; });
        return { raw, blank ? Value {} : Value { padded } };
    }
    }
}

// Equal, a number that is not a number included: the same bytes decode to the same bits.
bool same(const paradox::Value& a, const paradox::Value& b)
{
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    if (x && y)
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
    return a == b;
}

bool same(const std::vector<paradox::Value>& a, const std::vector<paradox::Value>& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return same(x, y); });
}

// Every record that reads whole, by its place in table order.
std::vector<std::pair<size_t, std::vector<paradox::Value>>> readable(const paradox::Table& table)
{
    std::vector<std::pair<size_t, std::vector<paradox::Value>>> out;
    const std::vector<paradox::RecordRef> refs = table.refs();
    for (size_t i = 0; i < refs.size() && i < kMaxCompared; ++i) {
        if (auto values = table.read(refs[i]))
            out.emplace_back(i, std::move(*values));
    }
    return out;
}

void checkUnchanged(const paradox::Table& table,
    const std::vector<std::pair<size_t, std::vector<paradox::Value>>>& before, const char* when)
{
    const std::vector<paradox::RecordRef> refs = table.refs();
    for (const auto& [index, values] : before) {
        check(index < refs.size(), "a record readable before the append is gone");
        auto now = table.read(refs[index]);
        if (!now)
            std::fprintf(stderr, "append_fuzz: %s: record %zu: %s\n", when, index + 1, qPrintable(now.error()));
        check(now.ok(), "a record readable before the append can no longer be read");
        for (size_t field = 0; field < values.size() && field < now->size(); ++field) {
            if (!same((*now)[field], values[field]))
                std::fprintf(stderr, "append_fuzz: %s: record %zu (block %u slot %u), field %zu differs\n", when,
                    index + 1, refs[index].block, refs[index].slot, field + 1);
        }
        check(same(*now, values), "a record readable before the append changed");
    }
}

void checkRecord(const paradox::Table& table, paradox::RecordRef ref, const std::vector<paradox::Value>& expected)
{
    auto back = table.read(ref);
    if (!back)
        std::fprintf(stderr, "append_fuzz: %s\n", qPrintable(back.error()));
    check(back.ok(), "the appended record cannot be read");
    check(same(*back, expected), "the appended record reads back wrong");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Memory-backed where the system has it: the files are written for every input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/append_fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/append_fuzz-XXXXXX"));
    check(dir.isValid(), "no temporary directory");
    const QString dbPath = dir.filePath(QStringLiteral("T.DB"));
    const QByteArray db = QFile::encodeName(dbPath);
    const QByteArray mb = QFile::encodeName(dir.filePath(QStringLiteral("T.MB")));

    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArrayView dbBytes = input;
    QByteArrayView rest;
    bool hasMemo = false;
    if (const qsizetype at = input.indexOf(QByteArrayView(kMemoSeparator)); at >= 0) {
        dbBytes = input.first(at);
        rest = input.sliced(at + qsizetype(sizeof kMemoSeparator - 1));
        hasMemo = true;
    }
    QByteArrayView mbBytes = rest;
    QByteArrayView recordBytes;
    const QByteArrayView afterDb = hasMemo ? rest : input;
    if (const qsizetype at = afterDb.indexOf(QByteArrayView(kRecordSeparator)); at >= 0) {
        recordBytes = afterDb.sliced(at + qsizetype(sizeof kRecordSeparator - 1));
        if (hasMemo)
            mbBytes = afterDb.first(at);
        else
            dbBytes = afterDb.first(at);
    }

    // Half the inputs keep the append's writes in batches of a few bytes to a
    // few kilobytes: they go out from the engine's thread while the append goes on.
    paradox::setKeptBatchBytes(size % 2 ? qint64(1) << (size % 13) : 0);

    ::unlink(mb.constData());
    check(writeFile(db, dbBytes), "cannot write the table");
    if (hasMemo)
        check(writeFile(mb, mbBytes), "cannot write the memo file");

    std::vector<std::pair<size_t, std::vector<paradox::Value>>> before;
    std::vector<paradox::Value> expected;
    std::int64_t count = 0;
    bool appended = false;
    {
        auto table = paradox::Table::open(dbPath, paradox::Table::Mode::ReadWrite);
        if (!table) {
            check(!table.error().isEmpty(), "a table refused without a reason");
            return 0;
        }
        before = readable(*table);
        count = table->recordCount();

        Source source(recordBytes);
        std::vector<paradox::Value> given;
        for (const paradox::FieldDef& f : table->info().fields) {
            Field field = makeField(f, source);
            given.push_back(std::move(field.given));
            expected.push_back(std::move(field.expected));
        }
        auto stored = table->append(given);
        if (stored) {
            appended = true;
            check(table->recordCount() == count + 1, "the count did not grow by the record");
            const std::vector<paradox::RecordRef> refs = table->refs();
            check(!refs.empty() && refs.back().block == stored->block && refs.back().slot == stored->slot,
                "the appended record is not the last");
            checkRecord(*table, *stored, expected);
        } else {
            check(!stored.error().isEmpty(), "an append refused without a reason");
            check(table->recordCount() == count, "a refused append changed the count");
        }
        checkUnchanged(*table, before, "after the append");
    }

    // As the next run finds it.
    auto again = paradox::Table::open(dbPath, paradox::Table::Mode::ReadWrite);
    if (!again)
        std::fprintf(stderr, "append_fuzz: reopened: %s\n", qPrintable(again.error()));
    check(again.ok(), "the table cannot be opened again after the append");
    check(again->recordCount() == count + (appended ? 1 : 0), "the table counts other records once opened again");
    checkUnchanged(*again, before, "opened again");
    if (appended)
        checkRecord(*again, again->refs().back(), expected);
    return 0;
}
