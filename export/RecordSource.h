#pragma once

#include "host/Result.h"
#include "table/TIRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Records to take out, by 0-based position in table order. An export is given
// the positions it writes, so that any selection (names, search hits) is a
// list of positions.
class RecordSource {
public:
    virtual ~RecordSource() = default;

    virtual int64_t count() const = 0;
    [[nodiscard]] virtual Result<TIRecord> record(int64_t position) const = 0;
    // The fields before the memos; by default the whole record.
    [[nodiscard]] virtual Result<TIRecord> header(int64_t position) const { return record(position); }
    // Position of the first record of that name; -1 when there is none.
    virtual int64_t find(const QString& name) const = 0;
    // The field names as the table spells them, in table order.
    virtual QStringList fieldNames() const;

    // 0 to count() - 1.
    std::vector<int64_t> allPositions() const;
};
