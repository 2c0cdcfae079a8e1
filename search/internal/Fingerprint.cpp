/*
 * Hashes a range of bytes to 64 bits. Four lanes take in 32 bytes at a time and are folded into
 * one value; the length is added, then the tail in steps of eight, four and one byte, and a last
 * mix spreads the bits. All sums and products wrap modulo 2^64, as unsigned arithmetic does.
 */
#include "search/internal/Fingerprint.h"

#include <bit>
#include <cstring>

namespace search {

namespace {

    // Stored fingerprints depend on these values: with others, unchanged records would look
    // changed and be indexed again.
    constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
    constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
    constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
    constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
    constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

    // r must be from 1 to 63, since a shift by 64 is undefined.
    constexpr std::uint64_t rotl(std::uint64_t x, int r)
    {
        return (x << r) | (x >> (64 - r));
    }

    // Read as little-endian on every machine, so a stored fingerprint means the same everywhere.
    std::uint64_t load64(const char* p)
    {
        std::uint64_t v;
        // Copied rather than read through a cast pointer, as p may have any alignment.
        std::memcpy(&v, p, sizeof v);
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        return v;
    }

    std::uint32_t load32(const char* p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap32(v);
        return v;
    }

    std::uint64_t round(std::uint64_t acc, std::uint64_t input)
    {
        acc += input * kP2;
        acc = rotl(acc, 31);
        return acc * kP1;
    }

    std::uint64_t merge(std::uint64_t acc, std::uint64_t v)
    {
        acc ^= round(0, v);
        return acc * kP1 + kP4;
    }

} // namespace

std::uint64_t fingerprint(const char* p, std::size_t size)
{
    const char* end = p + size;
    std::uint64_t h;
    if (size >= 32) {
        std::uint64_t v1 = kP1 + kP2, v2 = kP2, v3 = 0, v4 = 0 - kP1;
        // The last place where a full block can start. 45 bytes make one pass and leave 13: a step
        // of 8, one of 4 and one of 1.
        const char* limit = end - 32;
        do {
            v1 = round(v1, load64(p));
            v2 = round(v2, load64(p + 8));
            v3 = round(v3, load64(p + 16));
            v4 = round(v4, load64(p + 24));
            p += 32;
        } while (p <= limit);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(h, v1);
        h = merge(h, v2);
        h = merge(h, v3);
        h = merge(h, v4);
    } else {
        h = kP5;
    }
    h += std::uint64_t(size);
    for (; p + 8 <= end; p += 8) {
        h ^= round(0, load64(p));
        h = rotl(h, 27) * kP1 + kP4;
    }
    if (p + 4 <= end) {
        h ^= std::uint64_t(load32(p)) * kP1;
        h = rotl(h, 23) * kP2 + kP3;
        p += 4;
    }
    for (; p < end; ++p) {
        // Made unsigned first: where char is signed, the byte 0x80 would widen to a negative
        // number and hash differently.
        h ^= std::uint64_t(static_cast<unsigned char>(*p)) * kP5;
        h = rotl(h, 11) * kP1;
    }
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

} // namespace search
