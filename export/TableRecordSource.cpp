#include "export/TableRecordSource.h"

TableRecordSource::TableRecordSource(std::unique_ptr<TIListReader> reader)
    : m_reader(std::move(reader))
{
}

Result<std::unique_ptr<TableRecordSource>> TableRecordSource::open(const QString& dbPath)
{
    auto reader = TIListReader::open(dbPath);
    if (!reader)
        return fail(reader.error());
    return std::unique_ptr<TableRecordSource>(new TableRecordSource(std::move(*reader)));
}

int64_t TableRecordSource::count() const
{
    return m_reader->count();
}

Result<TIRecord> TableRecordSource::record(int64_t position) const
{
    // An export writes whole records or says why it cannot.
    QString error;
    TIRecord r = m_reader->record(position, error);
    if (!error.isEmpty())
        return fail(error);
    return r;
}

Result<TIRecord> TableRecordSource::header(int64_t position) const
{
    return m_reader->header(position);
}

int64_t TableRecordSource::find(const QString& name) const
{
    return m_reader->find(name);
}

QStringList TableRecordSource::fieldNames() const
{
    return m_reader->fieldNames();
}
