#pragma once

#include "paradox/Table.h"

#include <QByteArrayView>

#include <cstdint>

// Values in a record: big-endian with the sign bit flipped so that bytes sort
// like values, all zero bytes for blank.
namespace paradox::codec {

// The width a field of this type must have, or 0 when it may vary.
[[nodiscard]] int fixedWidth(std::uint8_t type);

// Day 1 is 1 January of year 1, for dates and timestamps alike.
constexpr std::int64_t kJulianDayBeforeDayOne = 1721425;
constexpr std::int64_t kMsPerDay = 86400000;

// A non-memo field's value; bytes are exactly the field's width. Fails on a value no engine writes.
// Times are milliseconds since midnight; timestamps milliseconds since day 0, as a number.
// A BCD is a sign and places byte, then 32 decimal digits, a nibble each, the
// last field.places of them after the point.
[[nodiscard]] Result<Value> decode(const FieldDef& field, QByteArrayView bytes, int codePage);

// Writes a non-memo value into out (the field's width, zeroed); false with a reason on a wrong type or range.
[[nodiscard]] bool encode(std::uint8_t type, const Value& value, int codePage, char* out, int width, QString* why);

// Memo pointer, the last kMemoPointerSize bytes of a memo field.
struct MemoPointer {
    std::uint32_t offset = 0; // block offset in the .MB, low byte the slot (0xFF for a whole-block memo)
    std::uint32_t length = 0;
    std::uint16_t modification = 0;
};
[[nodiscard]] MemoPointer readMemoPointer(const char* pointer);
void writeMemoPointer(const MemoPointer& p, char* pointer);

[[nodiscard]] std::uint16_t le16(const char* p);
[[nodiscard]] std::uint32_t le32(const char* p);
void putLe16(char* p, std::uint16_t v);
void putLe32(char* p, std::uint32_t v);

} // namespace paradox::codec
