#include "export/TableRecordSource.h"

#include <QFileInfo>

namespace {

std::uint8_t expectedType(const TIFieldInfo& f)
{
    if (f.isDate)
        return std::uint8_t(paradox::FieldType::Date);
    return std::uint8_t(f.isMemo ? paradox::FieldType::Memo : paradox::FieldType::Alpha);
}

QString textOf(const paradox::Value& v)
{
    if (const QString* s = std::get_if<QString>(&v))
        return *s;
    return {};
}

TIRecord fromValues(const std::vector<paradox::Value>& v)
{
    TIRecord r;
    const std::array<QString*, TIFieldCount> texts { &r.TIName, &r.TITitle, &r.TIProduct, &r.TIVersion, &r.TIOS,
        nullptr, &r.TIPages, &r.TIAudience, &r.TIPreReqs, &r.TIPurpose, &r.TIText };
    for (size_t i = 0; i < texts.size() && i < v.size(); ++i) {
        if (texts[i])
            *texts[i] = textOf(v[i]);
    }
    if (v.size() > size_t(TIField::TIDate)) {
        if (const QDate* d = std::get_if<QDate>(&v[size_t(TIField::TIDate)]))
            r.TIDate = *d;
    }
    return r;
}

} // namespace

TableRecordSource::TableRecordSource(paradox::Table table)
    : m_table(std::move(table))
{
}

Result<std::unique_ptr<TableRecordSource>> TableRecordSource::open(const QString& dbPath)
{
    const QString name = QFileInfo(dbPath).fileName();
    QStringList names;
    const auto isTIList = [&](const paradox::TableInfo& info) -> Status {
        const auto& expected = tiFields();
        bool same = info.fields.size() == expected.size();
        for (size_t i = 0; same && i < expected.size(); ++i) {
            same = info.fields[i].name.compare(QLatin1String(expected[i].name), Qt::CaseInsensitive) == 0
                && info.fields[i].type == expectedType(expected[i]);
            names << info.fields[i].name;
        }
        if (!same)
            return fail(QStringLiteral("%1 is not a TI list table").arg(name));
        return {};
    };
    auto table = paradox::Table::open(dbPath, paradox::Table::Mode::ReadOnly, isTIList);
    if (!table)
        return fail(table.error());
    std::unique_ptr<TableRecordSource> source(new TableRecordSource(std::move(*table)));
    source->m_refs = source->m_table.refs();
    source->m_fieldNames = names;
    return source;
}

int64_t TableRecordSource::count() const
{
    return int64_t(m_refs.size());
}

Result<TIRecord> TableRecordSource::record(int64_t position) const
{
    if (position < 0 || position >= count())
        return fail(QStringLiteral("there is no record %1").arg(position + 1));
    auto values = m_table.read(m_refs[size_t(position)]);
    if (!values)
        return fail(values.error());
    return fromValues(*values);
}

Result<TIRecord> TableRecordSource::header(int64_t position) const
{
    if (position < 0 || position >= count())
        return fail(QStringLiteral("there is no record %1").arg(position + 1));
    std::vector<paradox::Value> values;
    for (int field = 0; field < int(TIField::TIAudience); ++field) {
        auto v = m_table.readField(m_refs[size_t(position)], field);
        if (!v)
            return fail(v.error());
        values.push_back(std::move(*v));
    }
    return fromValues(values);
}

int64_t TableRecordSource::find(const QString& name) const
{
    if (!m_indexed) {
        m_indexed = true;
        // The name field alone: the memo file is not read.
        const Status scanned = m_table.scan({ 0 }, [&](int64_t index, paradox::RecordRef, const auto& values) {
            const QString n = values.empty() ? QString() : textOf(values.front());
            if (!m_byName.contains(n))
                m_byName.insert(n, index);
            return true;
        });
        if (!scanned)
            m_byName.clear();
    }
    return m_byName.value(name, -1);
}

QStringList TableRecordSource::fieldNames() const
{
    return m_fieldNames;
}
