#pragma once

#include <QtGlobal>

// The SSE2 paths, unless TILIST_PORTABLE_SCAN asks for the portable ones that
// other processors run (a test build forces them, so that they are tested too).
#if defined(__SSE2__) && !defined(TILIST_PORTABLE_SCAN)
#define TILIST_SSE2 1
#include <emmintrin.h>
#endif

namespace ascii {

// Copies the leading ASCII characters of s (at most n) into out, one byte
// each; returns how many. Text is mostly ASCII, so this carries the bulk of
// every encoding.
inline qsizetype narrowPrefix(const char16_t* s, qsizetype n, char* out)
{
    qsizetype i = 0;
#if defined(TILIST_SSE2)
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i nonAscii = _mm_and_si128(_mm_or_si128(lo, hi), _mm_set1_epi16(short(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(nonAscii, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n && s[i] < 0x80; ++i)
        out[i] = static_cast<char>(s[i]);
    return i;
}

} // namespace ascii
