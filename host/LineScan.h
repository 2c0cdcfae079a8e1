#pragma once

#include "host/Ascii.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// The byte scanning that text streams and documents read whole share.
namespace linescan {

// A line buffer grown past this is not reused for the next line.
inline constexpr qsizetype kKeepLineCapacity = 1024 * 1024;

enum ByteClass : std::uint8_t { Plain, LineEnd, Special };

// Special: bytes that keep a line off the Latin-1 fast path (non-ASCII, NUL).
constexpr std::array<std::uint8_t, 256> makeClasses()
{
    std::array<std::uint8_t, 256> t {};
    for (int c = 0x80; c < 0x100; ++c)
        t[c] = Special;
    t[0] = Special;
    t['\n'] = LineEnd;
    t['\r'] = LineEnd;
    t[0x1A] = LineEnd;
    return t;
}
inline constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

// The first byte at or after from that is not Plain, or end. Reading time is
// mostly spent here, so the bulk of a line is passed over in blocks.
inline qsizetype nextNonPlain(const std::uint8_t* bytes, qsizetype from, qsizetype end)
{
    qsizetype i = from;
#if defined(TILIST_SSE2)
    // Every byte that is not Plain is below 0x1B or non-ASCII, which a signed
    // compare takes in one: a tab or another control character among them is
    // looked up and passed over.
    const __m128i below = _mm_set1_epi8(0x1B);
    for (; end - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, below))); mask; mask &= mask - 1) {
            const qsizetype at = i + std::countr_zero(mask);
            if (kClasses[bytes[at]] != Plain)
                return at;
        }
    }
#else
    // Eight bytes at a time while none is a control character or non-ASCII;
    // a word that has one (a tab, say) is looked at byte by byte.
    while (end - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((word | (word - 0x2020202020202020ull)) & 0x8080808080808080ull) {
            for (const qsizetype stop = i + 8; i < stop; ++i) {
                if (kClasses[bytes[i]] != Plain)
                    return i;
            }
        } else {
            i += 8;
        }
    }
#endif
    while (i < end && kClasses[bytes[i]] == Plain)
        ++i;
    return i;
}

// Reuses the line's own buffer when nobody else holds it: no allocation per
// line. A buffer grows with room to spare, not once for every longer line.
inline void assignLatin1(QString& line, const char* bytes, qsizetype size)
{
    if (!line.isDetached() || line.capacity() > kKeepLineCapacity || size > kKeepLineCapacity) {
        line = QString::fromLatin1(bytes, size);
        return;
    }
    if (line.capacity() < size) {
        line.resize(0);
        line.reserve(std::min(std::max({ size, 2 * line.capacity(), qsizetype(256) }), kKeepLineCapacity));
    }
    line.resize(size);
    auto* out = reinterpret_cast<char16_t*>(line.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
    qsizetype i = 0;
#if defined(TILIST_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const auto widen16 = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(v, zero));
    };
    const auto widen8 = [&](qsizetype at) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
    };
    // The end is taken by one more block over the last bytes, not byte by byte.
    if (size >= 16) {
        for (; size - i >= 16; i += 16)
            widen16(i);
        if (i < size)
            widen16(size - 16);
        return;
    }
    if (size >= 8) {
        widen8(0);
        widen8(size - 8);
        return;
    }
#endif
    for (; i < size; ++i)
        out[i] = in[i];
}

// An empty line that keeps its buffer for the next one, unless it grew too large.
inline void clearLine(QString& line)
{
    if (line.isDetached() && line.capacity() <= kKeepLineCapacity)
        line.resize(0);
    else
        line = QString();
}

} // namespace linescan
