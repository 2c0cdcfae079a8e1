#pragma once

#include "host/Result.h"
#include "paradox/Table.h"
#include "table/TIRecord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace search {

// Where each TI field is in the table's records.
using FieldMap = std::array<int, TIFieldCount>;

Result<FieldMap> mapFields(const paradox::Table& table, const QString& path);
QString textOf(const std::vector<paradox::Value>& values, const FieldMap& map, TIField field);
TIRecord recordOf(const std::vector<paradox::Value>& values, const FieldMap& map);

// The table as one check saw it: hits are read through the same chain of blocks.
struct Snapshot {
    explicit Snapshot(paradox::Table t)
        : table(std::move(t))
    {
    }
    paradox::Table table;
    std::vector<paradox::RecordRef> refs;
    FieldMap fields {};
};

// A record's values; when its memos cannot be read, its fields one by one (memos from their leaders).
std::vector<paradox::Value> readRecord(const Snapshot& s, std::int64_t pos, int& unreadable);

} // namespace search
