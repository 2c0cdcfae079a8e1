#include "paradox/internal/FieldCodec.h"

#include "host/CodePage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace paradox::codec {

namespace {

    std::uint64_t beBits(QByteArrayView b)
    {
        std::uint64_t v = 0;
        for (char c : b)
            v = (v << 8) | static_cast<std::uint8_t>(c);
        return v;
    }

    void putBe(char* out, int width, std::uint64_t v)
    {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>(v & 0xFF);
            v >>= 8;
        }
    }

    bool allZero(QByteArrayView b)
    {
        for (char c : b) {
            if (c)
                return false;
        }
        return true;
    }

    // A number's bits: the sign bit flipped for positive values, all bits for negative ones.
    double flippedDouble(QByteArrayView b)
    {
        std::uint64_t bits = beBits(b);
        const std::uint64_t sign = std::uint64_t(1) << 63;
        bits = (bits & sign) ? (bits & ~sign) : ~bits;
        return std::bit_cast<double>(bits);
    }

    void putFlippedDouble(char* out, double d)
    {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        const std::uint64_t sign = std::uint64_t(1) << 63;
        bits = (bits & sign) ? ~bits : (bits | sign);
        putBe(out, 8, bits);
    }

    // Signed integer of width bytes, sign bit flipped.
    std::int64_t flippedSigned(QByteArrayView b)
    {
        const int bits = int(b.size()) * 8;
        const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
        const std::uint64_t raw = beBits(b) ^ sign;
        // Sign-extend from the field's width.
        return static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
    }

    // The exact decimal, without the leading zeros of its whole part or the
    // trailing zeros of its fraction. Negative values have every bit flipped,
    // like the other numbers, so that bytes sort like values.
    Result<Value> bcdText(QByteArrayView b, int places)
    {
        const bool negative = !(static_cast<std::uint8_t>(b[0]) & 0x80);
        const int digits = 2 * (kBcdWidth - 1);
        QString whole, fraction;
        for (int i = 0; i < digits; ++i) {
            const auto byte = static_cast<std::uint8_t>(b[1 + i / 2]);
            const int digit = ((i % 2 ? byte : byte >> 4) & 0x0F) ^ (negative ? 0x0F : 0);
            if (digit > 9)
                return fail(QStringLiteral("a BCD digit of %1").arg(digit));
            (i < digits - places ? whole : fraction).append(QChar(u'0' + digit));
        }
        while (whole.size() > 1 && whole.front() == u'0')
            whole.remove(0, 1);
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        if (whole.isEmpty())
            whole = QStringLiteral("0");
        QString text = fraction.isEmpty() ? whole : whole + u'.' + fraction;
        if (negative && text != u"0")
            text.prepend(u'-');
        return Value { text };
    }

} // namespace

int fixedWidth(std::uint8_t type)
{
    switch (static_cast<FieldType>(type)) {
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Time:
        return 4;
    case FieldType::Short:
        return 2;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
        return 8;
    case FieldType::Logical:
        return 1;
    case FieldType::Bcd:
        return kBcdWidth;
    default:
        return 0;
    }
}

Result<Value> decode(const FieldDef& field, QByteArrayView bytes, int codePage)
{
    if (allZero(bytes))
        return Value { std::monostate {} };
    switch (static_cast<FieldType>(field.type)) {
    case FieldType::Alpha: {
        const qsizetype nul = bytes.indexOf('\0');
        return Value { codepage::decode(codePage, nul < 0 ? bytes : bytes.first(nul)) };
    }
    case FieldType::Date: {
        const std::int64_t days = flippedSigned(bytes);
        if (days <= 0)
            return fail(QStringLiteral("a date before year 1"));
        return Value { QDate::fromJulianDay(days + kJulianDayBeforeDayOne) };
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        return Value { flippedSigned(bytes) };
    case FieldType::Logical:
        return Value { (static_cast<std::uint8_t>(bytes[0]) & 0x7F) != 0 };
    case FieldType::Currency:
    case FieldType::Number:
        return Value { flippedDouble(bytes) };
    case FieldType::Time: {
        const std::int64_t ms = flippedSigned(bytes);
        if (ms < 0 || ms >= kMsPerDay)
            return fail(QStringLiteral("a time of %1 ms, outside a day").arg(ms));
        return Value { QTime::fromMSecsSinceStartOfDay(int(ms)) };
    }
    case FieldType::Timestamp: {
        const double ms = flippedDouble(bytes);
        // Past day 1 and before year 10000: what a date field holds too.
        if (!(ms >= double(kMsPerDay) && ms < 3652060.0 * double(kMsPerDay)))
            return fail(QStringLiteral("a timestamp outside years 1 to 9999"));
        const auto whole = static_cast<std::int64_t>(ms);
        const std::int64_t days = whole / kMsPerDay;
        const QDate date = QDate::fromJulianDay(days + kJulianDayBeforeDayOne);
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(whole % kMsPerDay));
        return Value { QDateTime(date, time, Qt::UTC) };
    }
    case FieldType::Bcd:
        return bcdText(bytes, field.places);
    default:
        return Value { bytes.toByteArray() };
    }
}

bool encode(std::uint8_t type, const Value& value, int codePage, char* out, int width, QString* why)
{
    if (std::holds_alternative<std::monostate>(value))
        return true;
    auto wrong = [&](const char* expected) {
        *why = QStringLiteral("expects %1").arg(QLatin1String(expected));
        return false;
    };
    switch (static_cast<FieldType>(type)) {
    case FieldType::Alpha: {
        const QString* s = std::get_if<QString>(&value);
        if (!s)
            return wrong("text");
        // ASCII is its own code in every code page: written as it is, up to a
        // NUL, with no copy made. What is not ASCII goes the long way.
        const qsizetype limit = std::min<qsizetype>(s->size(), width);
        const auto* chars = reinterpret_cast<const char16_t*>(s->constData());
        qsizetype i = 0;
        while (i < limit && chars[i] < 0x80 && chars[i] != 0) {
            out[i] = static_cast<char>(chars[i]);
            ++i;
        }
        if (i == limit || chars[i] == 0)
            return true;
        const QByteArray b = codepage::encode(codePage, *s);
        // A NUL would end the text early; the rest of the field is padding anyway.
        const qsizetype nul = b.indexOf('\0');
        const qsizetype n = std::min<qsizetype>(nul < 0 ? b.size() : nul, width);
        std::memcpy(out, b.constData(), static_cast<size_t>(n));
        return true;
    }
    case FieldType::Date: {
        const QDate* d = std::get_if<QDate>(&value);
        if (!d)
            return wrong("a date");
        if (!d->isValid())
            return true;
        const std::int64_t days = d->toJulianDay() - kJulianDayBeforeDayOne;
        if (days < 1 || days > std::numeric_limits<std::int32_t>::max()) {
            *why = QStringLiteral("cannot hold a date before 1 January of year 1");
            return false;
        }
        putBe(out, 4, std::uint64_t(days) ^ 0x80000000u);
        return true;
    }
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: {
        const std::int64_t* v = std::get_if<std::int64_t>(&value);
        if (!v)
            return wrong("an integer");
        const int bits = width * 8;
        const std::int64_t lo = -(std::int64_t(1) << (bits - 1));
        const std::int64_t hi = (std::int64_t(1) << (bits - 1)) - 1;
        // The lowest value's bytes are all zero, which reads back as blank.
        if (*v <= lo || *v > hi) {
            *why = QStringLiteral("cannot hold %1").arg(*v);
            return false;
        }
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        putBe(out, width, (static_cast<std::uint64_t>(*v) & mask) ^ (std::uint64_t(1) << (bits - 1)));
        return true;
    }
    case FieldType::Logical: {
        const bool* b = std::get_if<bool>(&value);
        if (!b)
            return wrong("true or false");
        out[0] = static_cast<char>(*b ? 0x81 : 0x80);
        return true;
    }
    case FieldType::Currency:
    case FieldType::Number: {
        const double* d = std::get_if<double>(&value);
        if (!d)
            return wrong("a number");
        putFlippedDouble(out, *d);
        return true;
    }
    case FieldType::Time: {
        const QTime* t = std::get_if<QTime>(&value);
        if (!t)
            return wrong("a time of day");
        if (!t->isValid())
            return true;
        putBe(out, 4, std::uint64_t(std::uint32_t(t->msecsSinceStartOfDay())) ^ 0x80000000u);
        return true;
    }
    case FieldType::Timestamp: {
        const QDateTime* dt = std::get_if<QDateTime>(&value);
        if (!dt)
            return wrong("a date and time");
        if (!dt->isValid())
            return true;
        // The date and time as they read, in no time zone.
        const std::int64_t days = dt->date().toJulianDay() - kJulianDayBeforeDayOne;
        if (days < 1 || dt->date().year() > 9999) {
            *why = QStringLiteral("cannot hold a timestamp outside years 1 to 9999");
            return false;
        }
        putFlippedDouble(out, double(days * kMsPerDay + dt->time().msecsSinceStartOfDay()));
        return true;
    }
    default: {
        const QByteArray* raw = std::get_if<QByteArray>(&value);
        if (!raw)
            return wrong("raw bytes");
        if (raw->size() > width) {
            *why = QStringLiteral("holds at most %1 bytes").arg(width);
            return false;
        }
        std::memcpy(out, raw->constData(), static_cast<size_t>(raw->size()));
        // A BCD number is read digit by digit: bytes it could not read back are not stored.
        if (static_cast<FieldType>(type) == FieldType::Bcd && !allZero(QByteArrayView(out, width))) {
            if (Result<Value> back = bcdText(QByteArrayView(out, width), 0); !back) {
                std::memset(out, 0, static_cast<size_t>(width));
                *why = QStringLiteral("cannot hold these bytes as a BCD number: %1").arg(back.error());
                return false;
            }
        }
        return true;
    }
    }
}

std::uint16_t le16(const char* p)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) | (static_cast<std::uint8_t>(p[1]) << 8));
}

std::uint32_t le32(const char* p)
{
    return std::uint32_t(le16(p)) | (std::uint32_t(le16(p + 2)) << 16);
}

void putLe16(char* p, std::uint16_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void putLe32(char* p, std::uint32_t v)
{
    putLe16(p, static_cast<std::uint16_t>(v & 0xFFFF));
    putLe16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

MemoPointer readMemoPointer(const char* p)
{
    return MemoPointer { le32(p), le32(p + 4), le16(p + 8) };
}

void writeMemoPointer(const MemoPointer& m, char* p)
{
    putLe32(p, m.offset);
    putLe32(p + 4, m.length);
    putLe16(p + 8, m.modification);
}

} // namespace paradox::codec
