#pragma once

#include "paradox/Table.h"

#include <QByteArrayView>

#include <cstdint>

// Values in a record: big-endian with the sign bit flipped so that bytes sort
// like values, all zero bytes for blank.
namespace paradox::codec {

inline bool isMemoType(std::uint8_t type)
{
    return type >= std::uint8_t(FieldType::Memo) && type <= std::uint8_t(FieldType::Graphic);
}

// The width a field of this type must have, or 0 when it may vary.
int fixedWidth(std::uint8_t type);

// Day 1 is 1 January of year 1.
constexpr std::int64_t kJulianDayBeforeDayOne = 1721425;

// A non-memo field's value; bytes are exactly the field's width. Fails on a value no engine writes.
Result<Value> decode(std::uint8_t type, QByteArrayView bytes, int codePage);

// Writes a non-memo value into out (the field's width, zeroed); false with a reason on a wrong type or range.
bool encode(std::uint8_t type, const Value& value, int codePage, char* out, int width, QString* why);

// Memo pointer, the last 10 bytes of a memo field.
struct MemoPointer {
    std::uint32_t offset = 0; // block offset in the .MB, low byte the slot (0xFF for a whole-block memo)
    std::uint32_t length = 0;
    std::uint16_t modification = 0;
};
MemoPointer readMemoPointer(const char* tenBytes);
void writeMemoPointer(const MemoPointer& p, char* tenBytes);

std::uint16_t le16(const char* p);
std::uint32_t le32(const char* p);
void putLe16(char* p, std::uint16_t v);
void putLe32(char* p, std::uint32_t v);

} // namespace paradox::codec
