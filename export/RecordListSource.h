#pragma once

#include "export/RecordSource.h"

#include <vector>

// Records held in memory: the form's current record, tests.
class RecordListSource : public RecordSource {
public:
    explicit RecordListSource(std::vector<TIRecord> records);

    int64_t count() const override;
    [[nodiscard]] Result<TIRecord> record(int64_t position) const override;
    int64_t find(const QString& name) const override;

private:
    std::vector<TIRecord> m_records;
};
