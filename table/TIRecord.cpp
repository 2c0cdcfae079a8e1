#include "table/TIRecord.h"

namespace {

// The text members in table order; null for the date.
constexpr std::array<QString TIRecord::*, TIFieldCount> kTextMembers { &TIRecord::TIName, &TIRecord::TITitle,
    &TIRecord::TIProduct, &TIRecord::TIVersion, &TIRecord::TIOS, nullptr, &TIRecord::TIPages, &TIRecord::TIAudience,
    &TIRecord::TIPreReqs, &TIRecord::TIPurpose, &TIRecord::TIText };

} // namespace

const QString* tiText(const TIRecord& record, TIField field)
{
    QString TIRecord::*member = kTextMembers[size_t(field)];
    return member ? &(record.*member) : nullptr;
}

QString* tiText(TIRecord& record, TIField field)
{
    QString TIRecord::*member = kTextMembers[size_t(field)];
    return member ? &(record.*member) : nullptr;
}

const std::array<TIFieldInfo, TIFieldCount>& tiFields()
{
    static const std::array<TIFieldInfo, TIFieldCount> fields { {
        { "TIName", false, false, 8 },
        { "TITitle", false, false, 80 },
        { "TIProduct", false, false, 40 },
        { "TIVersion", false, false, 10 },
        { "TIOS", false, false, 10 },
        { "TIDate", false, true, 0 },
        { "TIPages", false, false, 3 },
        { "TIAudience", true, false, 40 },
        { "TIPreReqs", true, false, 40 },
        { "TIPurpose", true, false, 40 },
        { "TIText", true, false, 240 },
    } };
    return fields;
}

bool tiFieldByName(const QString& name, TIField& field)
{
    const auto& fields = tiFields();
    for (int i = 0; i < TIFieldCount; ++i) {
        if (name.compare(QLatin1String(fields[i].name), Qt::CaseInsensitive) == 0) {
            field = static_cast<TIField>(i);
            return true;
        }
    }
    return false;
}

QString tiNameOf(const QString& typed)
{
    QString name = typed.simplified();
    if (name.startsWith(u"TI", Qt::CaseInsensitive))
        name = name.mid(2).trimmed();
    if (name.isEmpty())
        return {};
    return QStringLiteral("TI") + name;
}
