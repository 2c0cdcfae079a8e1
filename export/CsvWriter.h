#pragma once

#include "export/RecordWriter.h"

#include <QStringList>

// RFC 4180: a header row of the field names, then one row per record, CR/LF
// after each row. UTF-8 with a byte order mark, so that spreadsheet programs
// take it as UTF-8. Dates ISO 8601, a blank date empty; memo line ends stay
// inside their quoted field. Every value is written exactly as it is.
class CsvWriter : public RecordWriter {
public:
    CsvWriter(QIODevice& device, QStringList fieldNames);

    // A cell beginning with =, +, -, @, TAB or CR gets a ' before it, so that a
    // spreadsheet takes it as text rather than as a formula. The value is no
    // longer exact: off by default.
    void setSpreadsheetSafe(bool safe) { m_spreadsheetSafe = safe; }

    void begin() override;
    void write(const TIRecord& record) override;

private:
    void cell(QStringView text);

    QStringList m_fieldNames;
    bool m_spreadsheetSafe = false;
};
