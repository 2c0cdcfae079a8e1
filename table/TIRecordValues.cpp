#include "table/TIRecordValues.h"

TIRecordValues::Values TIRecordValues::of(const TIRecord& record)
{
    Values values;
    for (int i = 0; i < TIFieldCount; ++i) {
        const QString* text = tiText(record, TIField(i));
        if (text && (tiFields()[size_t(i)].isMemo || !text->isEmpty()))
            values[size_t(i)] = *text;
    }
    if (record.TIDate.isValid())
        values[size_t(TIField::TIDate)] = record.TIDate;
    return values;
}

TIRecord TIRecordValues::recordOf(const Values& values)
{
    TIRecord record;
    for (int i = 0; i < TIFieldCount; ++i) {
        if (QString* text = tiText(record, TIField(i))) {
            if (const QString* s = std::get_if<QString>(&values[size_t(i)]))
                *text = *s;
        }
    }
    if (const QDate* d = std::get_if<QDate>(&values[size_t(TIField::TIDate)]))
        record.TIDate = *d;
    return record;
}
