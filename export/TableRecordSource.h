#pragma once

#include "export/RecordSource.h"
#include "table/TIListReader.h"

#include <memory>

// The records of a TI list table file, read without locking it: the form may
// hold the table open meanwhile. Memos are read one record at a time.
class TableRecordSource : public RecordSource {
public:
    // Refused when the file is not a TI list table.
    [[nodiscard]] static Result<std::unique_ptr<TableRecordSource>> open(const QString& dbPath);

    int64_t count() const override;
    [[nodiscard]] Result<TIRecord> record(int64_t position) const override;
    [[nodiscard]] Result<TIRecord> header(int64_t position) const override;
    int64_t find(const QString& name) const override;
    QStringList fieldNames() const override;

private:
    explicit TableRecordSource(std::unique_ptr<TIListReader> reader);

    std::unique_ptr<TIListReader> m_reader;
};
