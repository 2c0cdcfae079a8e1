#include "host/TextDecoding.h"

#include "host/Ascii.h"
#include "host/CodePage.h"

#include <cstdint>
#include <cstring>

namespace textdecoding {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Most text is ASCII: skip it many bytes at a time.
#if defined(TILIST_SSE2)
        while (end - p >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            if (_mm_movemask_epi8(_mm_or_si128(a, b)))
                break;
            p += 32;
        }
#endif
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const std::uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

qsizetype bomLength(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)) ? 3 : 0;
}

QByteArrayView beforeCtrlZ(QByteArrayView bytes)
{
    const void* z = bytes.empty() ? nullptr : std::memchr(bytes.data(), kCtrlZ, size_t(bytes.size()));
    return z ? bytes.first(static_cast<const char*>(z) - bytes.data()) : bytes;
}

QString decode(QByteArrayView bytes, bool utf8)
{
    QString text = utf8 ? QString::fromUtf8(bytes) : codepage::decode(1252, bytes);
    if (!bytes.empty() && std::memchr(bytes.data(), 0, size_t(bytes.size())))
        text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

QString decodeWhole(QByteArrayView bytes)
{
    bytes = beforeCtrlZ(bytes);
    // A BOM marks the encoding and is never text.
    bytes = bytes.sliced(bomLength(bytes));
    return decode(bytes, isValidUtf8(bytes));
}

void decodeWholeTo(int codePage, QByteArray& bytes, qsizetype& replaced)
{
    const QByteArrayView text = beforeCtrlZ(bytes);
    const qsizetype bom = bomLength(text);
    if (text.size() < bytes.size())
        bytes.truncate(text.size());
    if (bom)
        bytes.remove(0, bom);
    codepage::recode(codePage, bytes, isValidUtf8(bytes), replaced);
}

} // namespace textdecoding
