#include "export/RecordJson.h"

namespace recordjson {

QJsonValue value(const TIRecordValues::Value& v)
{
    if (const QString* s = std::get_if<QString>(&v))
        return *s;
    if (const QDate* d = std::get_if<QDate>(&v))
        return d->toString(Qt::ISODate);
    return QJsonValue::Null;
}

QJsonObject record(const QStringList& fieldNames, const TIRecord& r)
{
    const TIRecordValues::Values values = TIRecordValues::of(r);
    QJsonObject rec;
    for (qsizetype i = 0; i < fieldNames.size() && size_t(i) < values.size(); ++i)
        rec.insert(fieldNames[i], value(values[size_t(i)]));
    return rec;
}

QStringList tiFieldNames()
{
    QStringList names;
    for (const TIFieldInfo& f : tiFields())
        names << QLatin1String(f.name);
    return names;
}

} // namespace recordjson
