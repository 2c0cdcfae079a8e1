#include "app/CliCommand.h"

#include "export/RecordJson.h"
#include "paradox/Table.h"
#include "table/TIList.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isMemoType(std::uint8_t type)
{
    return type >= std::uint8_t(paradox::FieldType::Memo) && type <= std::uint8_t(paradox::FieldType::Graphic);
}

// The whole table as JSON: version byte, code page, fields, records.
Result<QJsonObject> tableJson(const paradox::Table& table)
{
    const paradox::TableInfo& info = table.info();
    QJsonObject root;
    root.insert(u"version_byte", info.versionByte);
    root.insert(u"code_page", info.codePage ? QJsonValue(*info.codePage) : QJsonValue(QJsonValue::Null));
    QJsonArray fields;
    for (const auto& f : info.fields) {
        QJsonObject o;
        o.insert(u"name", f.name);
        o.insert(u"type", paradox::fieldTypeName(f.type));
        o.insert(u"size", isMemoType(f.type) ? f.width - 10 : f.width);
        fields.append(o);
    }
    root.insert(u"fields", fields);

    QStringList names;
    for (const auto& f : info.fields)
        names << f.name;
    QJsonArray records;
    QString failure;
    const Status scanned = table.scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
        auto values = table.read(ref);
        if (!values) {
            failure = values.error();
            return false;
        }
        records.append(recordjson::record(names, *values));
        return true;
    });
    if (!scanned)
        return fail(scanned.error());
    if (!failure.isEmpty())
        return fail(failure);
    root.insert(u"records", records);
    return root;
}

QString tsvCell(QString s)
{
    // One record a line: tabs and line ends inside a value become spaces.
    for (QChar& c : s) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return s;
}

} // namespace

int runDump(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE.DB"), QStringLiteral("The table to print."));
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    if (parser.positionalArguments().size() != 1) {
        ctx.error(QStringLiteral("dump takes one FILE.DB"));
        return 2;
    }
    const QString path = QDir(ctx.dir).absoluteFilePath(parser.positionalArguments().first());
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        ctx.error(table.error());
        return 2;
    }
    auto json = tableJson(*table);
    if (!json) {
        ctx.error(json.error());
        return 2;
    }
    ctx.out << QString::fromUtf8(QJsonDocument(*json).toJson(QJsonDocument::Indented));
    return 0;
}

int runList(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Every field, as JSON."));
    parser.addOption(jsonOption);
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    if (!parser.positionalArguments().isEmpty()) {
        ctx.error(QStringLiteral("list takes no arguments"));
        return 2;
    }
    const bool json = parser.isSet(jsonOption);
    const QString& dir = ctx.dir;
    const QString path = TIList::existingFile(dir);
    if (path.isEmpty()) {
        ctx.error(QStringLiteral("no %1 in %2").arg(QLatin1String(TIList::fileName), dir));
        return 1;
    }
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        ctx.error(table.error());
        return 2;
    }
    if (json) {
        auto doc = tableJson(*table);
        if (!doc) {
            ctx.error(doc.error());
            return 2;
        }
        ctx.out << QString::fromUtf8(QJsonDocument(*doc).toJson(QJsonDocument::Indented));
        return 0;
    }
    // The header fields only: the memo file is not read.
    const std::vector<int> shown { 0, 1, 2, 3, 4, 5, 6 };
    const Status scanned = table->scan(shown, [&](std::int64_t, paradox::RecordRef, const auto& values) {
        QStringList cells;
        for (const auto& v : values) {
            const QJsonValue j = recordjson::value(v);
            cells << (j.isNull() ? QString() : tsvCell(j.toString()));
        }
        ctx.out << cells.join(u'\t') << '\n';
        return true;
    });
    if (!scanned) {
        ctx.error(scanned.error());
        return 2;
    }
    return 0;
}

int runEmpty(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption yesOption(QStringLiteral("yes"), QStringLiteral("Do not ask."));
    parser.addOption(yesOption);
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    if (!parser.positionalArguments().isEmpty()) {
        ctx.error(QStringLiteral("empty takes no arguments"));
        return 2;
    }
    const bool yes = parser.isSet(yesOption);
    const QString& dir = ctx.dir;
    if (TIList::existingFile(dir).isEmpty()) {
        ctx.error(QStringLiteral("no %1 in %2").arg(QLatin1String(TIList::fileName), dir));
        return 1;
    }
    auto table = TIList::open(dir);
    if (!table) {
        ctx.error(table.error());
        return 2;
    }
    if (!yes) {
        ctx.err << "Do you want to delete all TI's from TILIST.DB? [y/N] ";
        ctx.err.flush();
        const QString answer = ctx.in.readLine().trimmed().toLower();
        if (answer != u"y" && answer != u"yes")
            return 1;
    }
    const Status emptied = (*table)->empty();
    if (!emptied) {
        ctx.error(emptied.error());
        return 2;
    }
    return 0;
}
