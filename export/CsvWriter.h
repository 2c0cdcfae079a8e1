#pragma once

#include "export/RecordWriter.h"

#include <QStringList>

// RFC 4180: a header row of the field names, then one row per record, CR/LF
// after each row. UTF-8 with a byte order mark, so that spreadsheet programs
// take it as UTF-8. Dates ISO 8601, a blank date empty; memo line ends stay
// inside their quoted field.
class CsvWriter : public RecordWriter {
public:
    CsvWriter(QIODevice& device, QStringList fieldNames);

    void begin() override;
    void write(const TIRecord& record) override;

private:
    void cell(QStringView text);

    QStringList m_fieldNames;
};
