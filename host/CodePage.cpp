#include "host/CodePage.h"

#include "host/Ascii.h"
#include "host/CodePageTables.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace codepage {

namespace {

    const char16_t* upperHalf(int codePage)
    {
        switch (codePage) {
        case 850:
            return kUpper850;
        case 852:
            return kUpper852;
        case 1250:
            return kUpper1250;
        case 1251:
            return kUpper1251;
        case 1252:
            return kUpper1252;
        default:
            return kUpper437;
        }
    }

    // Reverse table, built on first use; 0 means "not in the code page" (NUL itself is ASCII).
    using Reverse = std::array<std::uint8_t, 0x10000>;

    std::unique_ptr<Reverse> buildReverse(const char16_t* upper)
    {
        auto r = std::make_unique<Reverse>();
        r->fill(0);
        for (int c = 1; c < 0x80; ++c)
            (*r)[c] = static_cast<std::uint8_t>(c);
        for (int i = 0; i < 128; ++i) {
            auto& slot = (*r)[upper[i]];
            if (!slot)
                slot = static_cast<std::uint8_t>(0x80 + i);
        }
        return r;
    }

    const Reverse& reverseOf(int codePage)
    {
        static const std::unique_ptr<Reverse> r437 = buildReverse(kUpper437);
        static const std::unique_ptr<Reverse> r850 = buildReverse(kUpper850);
        static const std::unique_ptr<Reverse> r852 = buildReverse(kUpper852);
        static const std::unique_ptr<Reverse> r1250 = buildReverse(kUpper1250);
        static const std::unique_ptr<Reverse> r1251 = buildReverse(kUpper1251);
        static const std::unique_ptr<Reverse> r1252 = buildReverse(kUpper1252);
        switch (codePage) {
        case 850:
            return *r850;
        case 852:
            return *r852;
        case 1250:
            return *r1250;
        case 1251:
            return *r1251;
        case 1252:
            return *r1252;
        default:
            return *r437;
        }
    }

    // The first byte that is NUL or not ASCII, or n: most text has neither.
    qsizetype plainAsciiPrefix(const std::uint8_t* in, qsizetype n)
    {
        qsizetype i = 0;
#if defined(TILIST_SSE2)
        const __m128i zero = _mm_setzero_si128();
        for (; n - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const unsigned mask = unsigned(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            if (mask)
                return i + std::countr_zero(mask);
        }
#endif
        while (i < n && in[i] != 0 && in[i] < 0x80)
            ++i;
        return i;
    }

} // namespace

bool isSupported(int codePage)
{
    switch (codePage) {
    case 437:
    case 850:
    case 852:
    case 1250:
    case 1251:
    case 1252:
        return true;
    default:
        return false;
    }
}

QString decode(int codePage, QByteArrayView bytes)
{
    const char16_t* upper = upperHalf(codePage);
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        d[i] = QChar(b < 0x80 ? char16_t(b) : upper[b - 0x80]);
    }
    return out;
}

QByteArray encode(int codePage, QStringView text)
{
    const Reverse& rev = reverseOf(codePage);
    // Never longer than the text: a pair of surrogates becomes one byte.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype run = ascii::narrowPrefix(s + i, n - i, d);
        d += run;
        i += run;
        if (i >= n)
            break;
        const char16_t c = s[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            ++i; // one character outside the BMP: one '?'
            *d++ = '?';
            continue;
        }
        const std::uint8_t b = rev[c];
        *d++ = b ? static_cast<char>(b) : '?';
    }
    out.truncate(d - out.constData());
    return out;
}

qsizetype countUnencodable(int codePage, QStringView text)
{
    const Reverse& rev = reverseOf(codePage);
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            ++i;
            ++count;
        } else if (!rev[c]) {
            ++count;
        }
    }
    return count;
}

void recode(int codePage, QByteArray& bytes, bool utf8, qsizetype& replaced)
{
    replaced = 0;
    const Reverse& rev = reverseOf(codePage);
    // Most text is ASCII without NUL: then the bytes are the answer as they are.
    const qsizetype n = bytes.size();
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    qsizetype i = plainAsciiPrefix(in, n);
    if (i == n)
        return;
    char* out = bytes.data();
    in = reinterpret_cast<const std::uint8_t*>(out);
    qsizetype w = i;
    auto put = [&](char32_t c) {
        const std::uint8_t b = c == 0 ? 0 : c < 0x80 ? std::uint8_t(c) : c <= 0xFFFF ? rev[c] : 0;
        if (!b)
            ++replaced;
        out[w++] = b ? char(b) : '?';
    };
    if (!utf8) {
        const char16_t* upper = upperHalf(1252);
        for (; i < n; ++i)
            put(in[i] < 0x80 ? char32_t(in[i]) : char32_t(upper[in[i] - 0x80]));
    } else {
        // Valid UTF-8 is known: only the lead byte tells the length.
        while (i < n) {
            const std::uint8_t c = in[i];
            if (c < 0x80) {
                put(c);
                ++i;
            } else if (c < 0xE0) {
                put(char32_t(c & 0x1F) << 6 | (in[i + 1] & 0x3F));
                i += 2;
            } else if (c < 0xF0) {
                put(char32_t(c & 0x0F) << 12 | char32_t(in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F));
                i += 3;
            } else {
                put(0x10000);
                i += 4;
            }
        }
    }
    bytes.truncate(w);
}

} // namespace codepage
