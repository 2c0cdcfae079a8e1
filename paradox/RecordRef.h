#pragma once

#include <cstdint>

namespace paradox {

// Where a record lives, so it can be read again without a scan. Kept apart
// from the table so that those who store places use this layout too and hand
// them over without converting.
struct RecordRef {
    std::uint32_t block = 0; // 1-based data block number
    std::uint16_t slot = 0; // record index inside the block
    bool operator==(const RecordRef&) const = default;
};

} // namespace paradox
