#pragma once

#include <cstddef>
#include <cstdint>

namespace search {

// A 64-bit hash of a record's bytes (in the manner of xxHash64), stored in the
// index: it must not change between builds or machines, so no seeded or
// CPU-dependent hash from a library.
std::uint64_t fingerprint(const char* data, std::size_t size);

} // namespace search
