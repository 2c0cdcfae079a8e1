#include "export/RecordListSource.h"

RecordListSource::RecordListSource(std::vector<TIRecord> records)
    : m_records(std::move(records))
{
}

int64_t RecordListSource::count() const
{
    return int64_t(m_records.size());
}

Result<TIRecord> RecordListSource::record(int64_t position) const
{
    if (position < 0 || position >= count())
        return fail(QStringLiteral("there is no record %1").arg(position + 1));
    return m_records[size_t(position)];
}

int64_t RecordListSource::find(const QString& name) const
{
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].TIName == name)
            return int64_t(i);
    }
    return -1;
}
