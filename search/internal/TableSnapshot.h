#pragma once

#include "host/Result.h"
#include "table/TIListReader.h"
#include "table/TIRecord.h"

#include <QString>

#include <memory>
#include <cstdint>
#include <vector>

namespace search {

// The table as one check saw it: hits are read through the same chain of blocks.
struct Snapshot {
    explicit Snapshot(std::unique_ptr<TIListReader> t)
        : table(std::move(t))
    {
    }
    std::unique_ptr<TIListReader> table;
    // Where the records were as this check read them; empty when none was read.
    std::vector<TIRecordPlace> refs;
};

// A record; a memo that cannot be read keeps the text its record carries.
TIRecord readRecord(const Snapshot& s, std::int64_t pos, int& unreadable);

} // namespace search
