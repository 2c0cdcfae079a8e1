#include "app/CliCommand.h"

#include "app/ExitStatus.h"
#include "export/RecordJson.h"
#include "host/TerminalText.h"
#include "paradox/Table.h"
#include "table/TIList.h"
#include "table/TIListReader.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A table as JSON, written as it is read so that no table is held in memory
// whole: the same text QJsonDocument would make of the whole object, keys in
// its order (code_page, fields, records, version_byte).
class JsonTableWriter {
public:
    explicit JsonTableWriter(QTextStream& out)
        : m_out(out)
        , m_terminal(host::isTerminal(out))
    {
    }

    void begin(std::optional<int> codePage, const QJsonArray& fields)
    {
        m_out << "{\n    \"code_page\": " << scalar(codePage ? QJsonValue(*codePage) : QJsonValue(QJsonValue::Null))
              << ",\n    \"fields\": " << shown(nested(fields, 1)) << ",\n    \"records\": [";
    }
    void record(const QJsonObject& record)
    {
        m_out << (m_records++ ? ",\n        " : "\n        ") << shown(nested(record, 2));
    }
    void end(int versionByte)
    {
        m_out << "\n    ],\n    \"version_byte\": " << versionByte << "\n}\n";
        m_out.flush();
    }

private:
    // The same JSON, with no control character raw on a terminal.
    QString shown(const QString& json) const { return m_terminal ? host::escapeJsonControls(json) : json; }
    static QString scalar(const QJsonValue& v)
    {
        const QByteArray json = QJsonDocument(QJsonArray { v }).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.sliced(1, json.size() - 2));
    }
    // An object or array as it stands at that depth of the document.
    template <class T> static QString nested(const T& value, int depth)
    {
        QByteArray json = QJsonDocument(value).toJson(QJsonDocument::Indented);
        json.chop(1);
        const QByteArray indent = QByteArray("\n") + QByteArray(depth * 4, ' ');
        json.replace("\n", indent);
        return QString::fromUtf8(json);
    }

    QTextStream& m_out;
    bool m_terminal;
    qint64 m_records = 0;
};

QJsonObject fieldJson(const QString& name, const QString& type, int size)
{
    QJsonObject o;
    o.insert(u"name", name);
    o.insert(u"type", type);
    o.insert(u"size", size);
    return o;
}

// null for a blank value, text, numbers, logicals, ISO dates; hex for raw bytes.
QJsonValue engineJson(const paradox::Value& v)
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

// Any Paradox table as JSON: version byte, code page, fields, records. A memo
// that cannot be read shows the part its record keeps; damaged says why.
[[nodiscard]] Status writeTableJson(const paradox::Table& table, QTextStream& out, QStringList& damaged)
{
    const paradox::TableInfo& info = table.info();
    QJsonArray fields;
    for (const auto& f : info.fields)
        fields.append(fieldJson(f.name, paradox::fieldTypeName(f.type), paradox::definedSize(f)));
    JsonTableWriter writer(out);
    writer.begin(info.codePage, fields);
    QStringList names;
    for (const auto& f : info.fields)
        names << f.name;
    QString failure;
    const Status scanned = table.scan({}, [&](std::int64_t index, paradox::RecordRef ref, const auto&) {
        auto record = table.readPartial(ref);
        if (!record) {
            failure = record.error();
            return false;
        }
        for (const QString& why : record->damaged)
            damaged << QStringLiteral("record %1: %2").arg(index + 1).arg(why);
        QJsonObject json;
        for (qsizetype i = 0; i < names.size() && size_t(i) < record->values.size(); ++i)
            json.insert(names[i], engineJson(record->values[size_t(i)]));
        writer.record(json);
        return true;
    });
    if (!scanned)
        return scanned;
    if (!failure.isEmpty())
        return fail(failure);
    writer.end(info.versionByte);
    return {};
}

QString tsvCell(QString s, bool terminal)
{
    // One record a line: tabs and line ends inside a value become spaces.
    for (QChar& c : s) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return terminal ? host::escapeControls(s, host::Controls::TerminalLine) : s;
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
        return exitStatus(ErrorKind::Usage);
    }
    const QString path = QDir(ctx.dir).absoluteFilePath(parser.positionalArguments().first());
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        ctx.error(table.error());
        return exitStatus(table.kind());
    }
    QStringList damaged;
    if (const Status written = writeTableJson(*table, ctx.out, damaged); !written) {
        ctx.out.flush();
        ctx.error(written.error());
        return exitStatus(written.kind());
    }
    for (const QString& why : damaged)
        ctx.error(why);
    return damaged.isEmpty() ? 0 : kExitPartly;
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
        return exitStatus(ErrorKind::Usage);
    }
    const bool json = parser.isSet(jsonOption);
    QString path;
    if (const auto stop = findTable(ctx, path))
        return *stop;
    auto opened = TIListReader::open(path);
    if (!opened) {
        ctx.error(opened.error());
        return exitStatus(opened.kind());
    }
    const TIListReader& table = **opened;

    JsonTableWriter writer(ctx.out);
    const bool terminal = host::isTerminal(ctx.out);
    if (json) {
        QJsonArray fields;
        for (const TIFieldInfo& f : tiFields()) {
            const QString type = f.isDate ? QStringLiteral("date")
                : f.isMemo                ? QStringLiteral("memo")
                                          : QStringLiteral("alpha");
            // A date takes four bytes.
            fields.append(fieldJson(QLatin1String(f.name), type, f.isDate ? 4 : f.size));
        }
        writer.begin(table.codePage(), fields);
    }
    // What could not be read is said, and the rest is still listed.
    int damaged = 0;
    const Status listed = table.forEachRecord(json, [&](int64_t position, const TIRecord& r, const QString& error) {
        if (!error.isEmpty()) {
            ++damaged;
            ctx.error(QStringLiteral("record %1 (%2): %3").arg(position).arg(r.TIName, error));
        }
        if (json) {
            writer.record(recordjson::record(recordjson::tiFieldNames(), r));
            return true;
        }
        // The fields before the memos: the memo file is not read.
        QStringList cells;
        const TIRecordValues::Values values = TIRecordValues::of(r);
        for (int i = 0; i <= int(TIField::TIPages); ++i) {
            const QJsonValue v = recordjson::value(values[size_t(i)]);
            cells << (v.isNull() ? QString() : tsvCell(v.toString(), terminal));
        }
        ctx.out << cells.join(u'\t') << '\n';
        return true;
    });
    if (!listed) {
        ctx.out.flush();
        ctx.error(listed.error());
        return exitStatus(listed.kind());
    }
    if (json)
        writer.end(table.versionByte());
    ctx.out.flush();
    // A table cut short: its whole blocks were listed; what is missing is said.
    if (!table.damage().isEmpty()) {
        ctx.error(table.damage());
        return kExitPartly;
    }
    return damaged ? kExitPartly : 0;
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
        return exitStatus(ErrorKind::Usage);
    }
    const bool yes = parser.isSet(yesOption);
    QString path;
    if (const auto stop = findTable(ctx, path))
        return *stop;
    auto table = TIList::open(ctx.dir);
    if (!table) {
        ctx.error(table.error());
        return exitStatus(table.kind());
    }
    if (!yes) {
        ctx.err << "Do you want to delete all TI's from TILIST.DB? [y/N] ";
        ctx.err.flush();
        const QString answer = ctx.in.readLine().trimmed().toLower();
        if (answer != u"y" && answer != u"yes")
            return exitStatus(ErrorKind::Refused);
    }
    const Status emptied = (*table)->empty();
    if (!emptied) {
        ctx.error(emptied.error());
        return exitStatus(emptied.kind());
    }
    return 0;
}
