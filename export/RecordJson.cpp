#include "export/RecordJson.h"

namespace recordjson {

QJsonValue value(const paradox::Value& v)
{
    return std::visit(
        [](const auto& x) -> QJsonValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QJsonValue::Null;
            else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool> || std::is_same_v<T, double>)
                return x;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return qint64(x);
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QString::fromLatin1(x.toHex());
            else if constexpr (std::is_same_v<T, QTime>)
                return paradox::timeText(x);
            else if constexpr (std::is_same_v<T, QDateTime>)
                return paradox::timestampText(x);
            else
                return x.toString(Qt::ISODate);
        },
        v);
}

QJsonObject record(const QStringList& fieldNames, const std::vector<paradox::Value>& values)
{
    QJsonObject rec;
    for (qsizetype i = 0; i < fieldNames.size() && size_t(i) < values.size(); ++i)
        rec.insert(fieldNames[i], value(values[size_t(i)]));
    return rec;
}

std::vector<paradox::Value> tiValues(const TIRecord& r)
{
    const std::array<const QString*, TIFieldCount> texts { &r.TIName, &r.TITitle, &r.TIProduct, &r.TIVersion, &r.TIOS,
        nullptr, &r.TIPages, &r.TIAudience, &r.TIPreReqs, &r.TIPurpose, &r.TIText };
    std::vector<paradox::Value> values(TIFieldCount);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!texts[i])
            continue;
        if (tiFields()[i].isMemo || !texts[i]->isEmpty())
            values[i] = *texts[i];
    }
    if (r.TIDate.isValid())
        values[size_t(TIField::TIDate)] = r.TIDate;
    return values;
}

QStringList tiFieldNames()
{
    QStringList names;
    for (const TIFieldInfo& f : tiFields())
        names << QLatin1String(f.name);
    return names;
}

} // namespace recordjson
