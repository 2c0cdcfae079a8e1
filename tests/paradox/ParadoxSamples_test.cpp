#include "paradox/Table.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString sampleDir()
{
    return QStringLiteral(TILIST_TESTDATA "/paradox");
}

QJsonValue toJson(const paradox::Value& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return qint64(*i);
    if (const auto* b = std::get_if<bool>(&v))
        return *b;
    if (const auto* d = std::get_if<QDate>(&v))
        return d->toString(Qt::ISODate);
    if (const auto* n = std::get_if<double>(&v))
        return *n;
    if (std::holds_alternative<QByteArray>(v) || std::holds_alternative<QTime>(v)
        || std::holds_alternative<QDateTime>(v))
        return QStringLiteral("<not compared>");
    return QJsonValue::Null;
}

class Sample : public testing::TestWithParam<const char*> { };

TEST_P(Sample, ReadsExactlyTheExpectedValues)
{
    const QString dbPath = sampleDir() + u'/' + QLatin1String(GetParam());
    QFile expectedFile(dbPath + u".expected.json");
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QJsonObject expected = QJsonDocument::fromJson(expectedFile.readAll()).object();

    auto table = paradox::Table::open(dbPath, paradox::Table::Mode::ReadOnly);
    ASSERT_TRUE(table.ok()) << table.error().toStdString();
    const paradox::TableInfo& info = table->info();
    EXPECT_EQ(info.versionByte, expected[u"version_byte"].toInt());
    EXPECT_EQ(info.codePage ? QJsonValue(*info.codePage) : QJsonValue(QJsonValue::Null), expected[u"code_page"]);

    const QJsonArray fields = expected[u"fields"].toArray();
    ASSERT_EQ(info.fields.size(), size_t(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QJsonObject f = fields[i].toObject();
        const paradox::FieldDef& def = info.fields[size_t(i)];
        EXPECT_EQ(def.name, f[u"name"].toString());
        EXPECT_EQ(paradox::fieldTypeName(def.type), f[u"type"].toString());
        EXPECT_EQ(paradox::definedSize(def), f[u"size"].toInt()) << def.name.toStdString();
    }

    const QJsonArray records = expected[u"records"].toArray();
    EXPECT_EQ(table->recordCount(), records.size());
    std::vector<paradox::RecordRef> refs;
    ASSERT_TRUE(table->scan({}, [&](std::int64_t index, paradox::RecordRef ref, const std::vector<paradox::Value>&) {
        EXPECT_EQ(index, std::int64_t(refs.size()));
        refs.push_back(ref);
        return true;
    }));
    ASSERT_EQ(refs.size(), size_t(records.size()));
    for (size_t r = 0; r < refs.size(); ++r) {
        auto values = table->read(refs[r]);
        ASSERT_TRUE(values.ok()) << values.error().toStdString();
        const QJsonObject want = records[qsizetype(r)].toObject();
        for (size_t i = 0; i < info.fields.size(); ++i) {
            const QString& name = info.fields[i].name;
            if (!want.contains(name))
                continue;
            EXPECT_EQ(QJsonDocument(QJsonArray { toJson((*values)[i]) }).toJson(QJsonDocument::Compact).toStdString(),
                QJsonDocument(QJsonArray { want[name] }).toJson(QJsonDocument::Compact).toStdString())
                << "record " << r << " field " << name.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Sample,
    testing::Values("AREACODE.DB", "CUSTOMER.DB", "STATES.DB", "date35.db", "date4.db", "date5.db", "date7.db",
        "long.db", "memo.db"),
    [](const testing::TestParamInfo<const char*>& p) {
        std::string name = p.param;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(Sample, OthersOpenAndReturnEveryRecord)
{
    const QDir dir(sampleDir() + u"/more");
    const QStringList tables = dir.entryList({ QStringLiteral("*.DB"), QStringLiteral("*.db") }, QDir::Files);
    ASSERT_GE(tables.size(), 10);
    for (const QString& file : tables) {
        SCOPED_TRACE(file.toStdString());
        auto table = paradox::Table::open(dir.filePath(file), paradox::Table::Mode::ReadOnly);
        if (file == u"encrypt-encrypted.db") {
            ASSERT_FALSE(table.ok());
            EXPECT_TRUE(table.error().contains(u"encrypted")) << table.error().toStdString();
            EXPECT_TRUE(table.error().contains(file)) << table.error().toStdString();
            continue;
        }
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        std::int64_t seen = 0;
        const Status scanned = table->scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
            auto values = table->read(ref);
            EXPECT_TRUE(values.ok()) << values.error().toStdString();
            ++seen;
            return values.ok();
        });
        EXPECT_TRUE(scanned.ok()) << scanned.error().toStdString();
        EXPECT_EQ(seen, table->recordCount());
        EXPECT_GT(seen, 0);
        if (file == u"areas-ZIPCODES.DB") {
            EXPECT_EQ(seen, 43185) << "the largest sample, its last block cut short after its records";
        }
    }
}

// The time fields of date5.db and date7.db: milliseconds since midnight, read as a time of day.
TEST(Sample, TimesReadAsTimesOfDay)
{
    struct Case {
        const char* table;
        std::vector<const char*> times; // blank: null
    };
    for (const Case& c : { Case { "date5.db", { "10:00:00", "10:30:00", "09:25:25" } },
             Case { "date7.db", { "10:00:00", "10:30:00", "09:25:25", "10:00:00", nullptr } } }) {
        SCOPED_TRACE(c.table);
        auto table = paradox::Table::open(sampleDir() + u'/' + QLatin1String(c.table), paradox::Table::Mode::ReadOnly);
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        std::vector<paradox::Value> times;
        ASSERT_TRUE(table->scan({ 1 }, [&](std::int64_t, paradox::RecordRef, const auto& values) {
            times.push_back(values[0]);
            return true;
        }));
        ASSERT_EQ(times.size(), c.times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            if (!c.times[i]) {
                EXPECT_TRUE(std::holds_alternative<std::monostate>(times[i])) << i;
                continue;
            }
            const auto* t = std::get_if<QTime>(&times[i]);
            ASSERT_TRUE(t) << i;
            EXPECT_EQ(paradox::timeText(*t), QLatin1String(c.times[i])) << i;
        }
    }
}

TEST(ValueText, TimesAndTimestamps)
{
    EXPECT_EQ(paradox::timeText(QTime(9, 5, 7)), QStringLiteral("09:05:07"));
    EXPECT_EQ(paradox::timeText(QTime(23, 59, 59, 5)), QStringLiteral("23:59:59.005"));
    EXPECT_EQ(paradox::timestampText(QDateTime(QDate(1996, 2, 29), QTime(13, 45, 30), Qt::UTC)),
        QStringLiteral("1996-02-29T13:45:30"));
    EXPECT_EQ(paradox::timestampText(QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 250), Qt::UTC)),
        QStringLiteral("0001-01-01T00:00:00.250"));
}

TEST(FieldTypeName, NamesKnownAndUnknownTypes)
{
    EXPECT_EQ(paradox::fieldTypeName(0x01), QStringLiteral("alpha"));
    EXPECT_EQ(paradox::fieldTypeName(0x0C), QStringLiteral("memo"));
    EXPECT_EQ(paradox::fieldTypeName(0x16), QStringLiteral("autoinc"));
    EXPECT_EQ(paradox::fieldTypeName(0x18), QStringLiteral("bytes"));
    EXPECT_EQ(paradox::fieldTypeName(0x42), QStringLiteral("bytes"));
}

} // namespace
