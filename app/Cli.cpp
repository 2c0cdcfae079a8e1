#include "app/Cli.h"

#include "import/ImportCommand.h"
#include "paradox/Table.h"
#include "table/TIList.h"
#include "app/TerminalUi.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QStringList kCommands { QStringLiteral("dump"), QStringLiteral("list"), QStringLiteral("empty"),
    QStringLiteral("import") };

QJsonValue toJson(const paradox::Value& v)
{
    return std::visit(
        [](const auto& x) -> QJsonValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QJsonValue::Null;
            else if constexpr (std::is_same_v<T, QString>)
                return x;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return qint64(x);
            else if constexpr (std::is_same_v<T, bool>)
                return x;
            else if constexpr (std::is_same_v<T, QDate>)
                return x.toString(Qt::ISODate);
            else if constexpr (std::is_same_v<T, double>)
                return x;
            else if constexpr (std::is_same_v<T, QTime>)
                return paradox::timeText(x);
            else if constexpr (std::is_same_v<T, QDateTime>)
                return paradox::timestampText(x);
            else
                return QString::fromLatin1(x.toHex());
        },
        v);
}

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

    QJsonArray records;
    QString failure;
    const Status scanned = table.scan({}, [&](std::int64_t, paradox::RecordRef ref, const auto&) {
        auto values = table.read(ref);
        if (!values) {
            failure = values.error();
            return false;
        }
        QJsonObject rec;
        for (size_t i = 0; i < info.fields.size() && i < values->size(); ++i)
            rec.insert(info.fields[i].name, toJson((*values)[i]));
        records.append(rec);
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

Cli::Cli(QTextStream& out, QTextStream& err, QTextStream& in)
    : m_out(out)
    , m_err(err)
    , m_in(in)
{
}

bool Cli::wantsCommandLine(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"-C") {
            ++i;
            continue;
        }
        if (a.startsWith(u"-C"))
            continue;
        return true; // a subcommand, --help, --version or something to complain about
    }
    return false;
}

QString Cli::workingDirectory(const QStringList& args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"-C" && i + 1 < args.size())
            return QDir(args[i + 1]).absolutePath();
        if (args[i].startsWith(u"-C") && args[i].size() > 2)
            return QDir(args[i].mid(2)).absolutePath();
    }
    return QDir::currentPath();
}

int Cli::run(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "TI List: imports TI documents into TILIST.DB and shows them.\n\n"
        "With no command, opens the form. Commands:\n"
        "  dump FILE.DB                 any Paradox table as JSON\n"
        "  list [--json]                the TI list in table order\n"
        "  empty [--yes]                delete every record of TILIST.DB\n"
        "  import [options] PATTERN...  import the TI documents matching each pattern"));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption dirOption(QStringLiteral("C"), QStringLiteral("Work on TILIST.DB in DIR."),
        QStringLiteral("DIR"));
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("list: every field, as JSON."));
    const QCommandLineOption yesOption(QStringLiteral("yes"), QStringLiteral("empty: do not ask."));
    const QCommandLineOption stripOption(QStringLiteral("strip-crlf"),
        QStringLiteral("import: strip line ends so text is full width."));
    const QCommandLineOption confirmOption(QStringLiteral("confirm"), QStringLiteral("import: ask for each file."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("import: print every status message."));
    parser.addOptions({ dirOption, jsonOption, yesOption, stripOption, confirmOption, verboseOption });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("dump, list, empty or import."));

    if (!parser.parse(args)) {
        m_err << "tilist: " << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(helpOption)) {
        m_out << parser.helpText();
        return 0;
    }
    if (parser.isSet(versionOption)) {
        m_out << "tilist " << TILIST_VERSION << '\n';
        return 0;
    }
    const QString dir = parser.isSet(dirOption) ? QDir(parser.value(dirOption)).absolutePath() : QDir::currentPath();
    if (!QFileInfo(dir).isDir()) {
        m_err << "tilist: " << dir << " is not a directory\n";
        return 2;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        m_err << "tilist: no command given (dump, list, empty, import)\n";
        return 2;
    }
    const QString command = positional.takeFirst();
    if (!kCommands.contains(command)) {
        m_err << "tilist: unknown command '" << command << "' (dump, list, empty, import)\n";
        return 2;
    }
    // Each option belongs to one command.
    const std::pair<const QCommandLineOption*, QString> owners[] = {
        { &jsonOption, QStringLiteral("list") },
        { &yesOption, QStringLiteral("empty") },
        { &stripOption, QStringLiteral("import") },
        { &confirmOption, QStringLiteral("import") },
        { &verboseOption, QStringLiteral("import") },
    };
    for (const auto& [option, owner] : owners) {
        if (parser.isSet(*option) && command != owner) {
            m_err << "tilist: --" << option->names().first() << " goes with " << owner << '\n';
            return 2;
        }
    }

    if (command == u"dump")
        return dump(dir, positional);
    if (!positional.isEmpty() && command != u"import") {
        m_err << "tilist: " << command << " takes no arguments\n";
        return 2;
    }
    if (command == u"list")
        return list(dir, parser.isSet(jsonOption));
    if (command == u"empty")
        return empty(dir, parser.isSet(yesOption));
    if (positional.isEmpty()) {
        m_err << "tilist: import needs at least one PATTERN\n";
        return 2;
    }
    return import(dir, positional, parser.isSet(stripOption), parser.isSet(confirmOption), parser.isSet(verboseOption));
}

int Cli::dump(const QString& dir, const QStringList& args)
{
    if (args.size() != 1) {
        m_err << "tilist: dump takes one FILE.DB\n";
        return 2;
    }
    const QString path = QDir(dir).absoluteFilePath(args.first());
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        m_err << "tilist: " << table.error() << '\n';
        return 2;
    }
    auto json = tableJson(*table);
    if (!json) {
        m_err << "tilist: " << json.error() << '\n';
        return 2;
    }
    m_out << QString::fromUtf8(QJsonDocument(*json).toJson(QJsonDocument::Indented));
    return 0;
}

int Cli::list(const QString& dir, bool json)
{
    const QString path = TIList::existingFile(dir);
    if (path.isEmpty()) {
        m_err << "tilist: no " << TIList::fileName << " in " << dir << '\n';
        return 1;
    }
    auto table = paradox::Table::open(path, paradox::Table::Mode::ReadOnly);
    if (!table) {
        m_err << "tilist: " << table.error() << '\n';
        return 2;
    }
    if (json) {
        auto doc = tableJson(*table);
        if (!doc) {
            m_err << "tilist: " << doc.error() << '\n';
            return 2;
        }
        m_out << QString::fromUtf8(QJsonDocument(*doc).toJson(QJsonDocument::Indented));
        return 0;
    }
    // The header fields only: the memo file is not read.
    const std::vector<int> shown { 0, 1, 2, 3, 4, 5, 6 };
    const Status scanned = table->scan(shown, [&](std::int64_t, paradox::RecordRef, const auto& values) {
        QStringList cells;
        for (const auto& v : values) {
            const QJsonValue j = toJson(v);
            cells << (j.isNull() ? QString() : tsvCell(j.toString()));
        }
        m_out << cells.join(u'\t') << '\n';
        return true;
    });
    if (!scanned) {
        m_err << "tilist: " << scanned.error() << '\n';
        return 2;
    }
    return 0;
}

int Cli::empty(const QString& dir, bool yes)
{
    if (TIList::existingFile(dir).isEmpty()) {
        m_err << "tilist: no " << TIList::fileName << " in " << dir << '\n';
        return 1;
    }
    auto table = TIList::open(dir);
    if (!table) {
        m_err << "tilist: " << table.error() << '\n';
        return 2;
    }
    if (!yes) {
        m_err << "Do you want to delete all TI's from TILIST.DB? [y/N] ";
        m_err.flush();
        const QString answer = m_in.readLine().trimmed().toLower();
        if (answer != u"y" && answer != u"yes")
            return 1;
    }
    const Status emptied = (*table)->empty();
    if (!emptied) {
        m_err << "tilist: " << emptied.error() << '\n';
        return 2;
    }
    return 0;
}

int Cli::import(const QString& dir, const QStringList& patterns, bool strip, bool confirm, bool verbose)
{
    auto table = TIList::open(dir);
    if (!table) {
        m_err << "tilist: " << table.error() << '\n';
        return 2;
    }
    TerminalUi ui(m_out, m_err, m_in);
    ui.setStripCRLF(strip);
    ui.setConfirm(confirm);
    ui.setVerbose(verbose);
    ui.setProgressLine(m_interactive && !confirm);

    ImportCommand command(**table, ui, dir);
    command.setProgress([&](qint64 number, qint64 matches, const QString& path) {
        const ImportState& s = command.state();
        ui.setProgress(QStringLiteral("%1/%2  imports %3  fails %4  skips %5  %6")
                           .arg(number)
                           .arg(matches)
                           .arg(s.importCount)
                           .arg(s.failCount)
                           .arg(s.skipCount)
                           .arg(QFileInfo(path).fileName()));
    });
    const bool matched = command.run(patterns);
    ui.endProgress();
    if (!matched)
        return 1;
    return command.state().failCount > 0 ? 1 : 0;
}
