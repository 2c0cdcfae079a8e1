#include "export/RecordSource.h"

#include "export/RecordJson.h"

#include <numeric>

QStringList RecordSource::fieldNames() const
{
    return recordjson::tiFieldNames();
}

std::vector<int64_t> RecordSource::allPositions() const
{
    std::vector<int64_t> positions(static_cast<size_t>(count()));
    std::iota(positions.begin(), positions.end(), int64_t(0));
    return positions;
}
