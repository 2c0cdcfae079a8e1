#include "export/CsvWriter.h"

#include <array>

namespace {

bool needsQuotes(QStringView text)
{
    for (QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    // Some readers trim unquoted spaces at the ends.
    return !text.isEmpty() && (text.front() == u' ' || text.back() == u' ');
}

// What a spreadsheet may take for the start of a formula.
bool startsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

} // namespace

CsvWriter::CsvWriter(QIODevice& device, QStringList fieldNames)
    : RecordWriter(device)
    , m_fieldNames(std::move(fieldNames))
{
}

void CsvWriter::cell(QStringView text)
{
    const bool prefixed = m_spreadsheetSafe && startsFormula(text);
    if (!needsQuotes(text)) {
        if (prefixed)
            put(u'\'');
        put(text);
        return;
    }
    put(u'"');
    if (prefixed)
        put(u'\'');
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(u'"', from)) >= 0; from = at + 1) {
        put(text.sliced(from, at + 1 - from));
        put(u'"');
    }
    put(text.sliced(from));
    put(u'"');
}

void CsvWriter::begin()
{
    put(QChar(0xFEFF));
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i) {
        if (i)
            put(u',');
        cell(m_fieldNames[i]);
    }
    put(u"\r\n");
}

void CsvWriter::write(const TIRecord& r)
{
    const std::array<QStringView, TIFieldCount> cells { r.TIName, r.TITitle, r.TIProduct, r.TIVersion, r.TIOS, {},
        r.TIPages, r.TIAudience, r.TIPreReqs, r.TIPurpose, r.TIText };
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            put(u',');
        if (i == size_t(TIField::TIDate)) {
            if (r.TIDate.isValid())
                put(r.TIDate.toString(Qt::ISODate));
        } else {
            cell(cells[i]);
        }
    }
    put(u"\r\n");
    recordDone();
}
