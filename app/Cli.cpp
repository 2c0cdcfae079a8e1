#include "app/Cli.h"

#include "app/CliCommand.h"
#include "app/ExitStatus.h"
#include "app/Version.h"
#include "host/FileSystem.h"
#include "host/TerminalText.h"
#include "table/TIListReader.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const CliCommandInfo kCommands[] = {
    { "dump", "FILE.DB", "any Paradox table as JSON", &runDump },
    { "list", "[--json]", "the TI list in table order", &runList },
    { "empty", "[--yes]", "delete every record of TILIST.DB", &runEmpty },
    { "import", "[options] PATTERN...", "import the TI documents matching each pattern", &runImport },
    { "show", "NAME...", "print documents as TI document text", &runShow },
    { "export", "[options] [NAME...]", "write documents as txt, csv, jsonl or html to -o PATH", &runExport },
    { "search", "[options] QUERY...", "find documents by their words", &runSearch },
};

const CliCommandInfo* findCommand(const QString& name)
{
    for (const CliCommandInfo& c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

QString commandNames()
{
    QStringList names;
    for (const CliCommandInfo& c : kCommands)
        names << QLatin1String(c.name);
    return names.join(QStringLiteral(", "));
}

// Qt's own options, which QApplication takes out of the arguments before the
// form sees them; known here so that they are not refused as ours.
struct QtOption {
    const char* name;
    bool takesValue;
};
const QtOption kQtOptions[] = {
    { "platform", true }, { "platformpluginpath", true }, { "platformtheme", true }, { "plugin", true },
    { "qwindowgeometry", true }, { "qwindowicon", true }, { "qwindowtitle", true }, { "session", true },
    { "display", true }, { "geometry", true }, { "style", true }, { "stylesheet", true }, { "qmljsdebugger", true },
    { "reverse", false }, { "widgetcount", false }, { "nograb", false }, { "dograb", false }, { "sync", false },
};

struct GlobalOptions {
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help.") };
    QCommandLineOption version { { QStringLiteral("v"), QStringLiteral("version") },
        QStringLiteral("Show the version.") };
    QCommandLineOption dir { QStringLiteral("C"), QStringLiteral("Work on TILIST.DB in DIR."), QStringLiteral("DIR") };
    QCommandLineOption fromMenu { QStringLiteral("from-menu"),
        QStringLiteral(
            "Open the form on the table used last (as the desktop menu does), not the current directory's.") };
};

void setUpGlobalParser(QCommandLineParser& parser, const GlobalOptions& options)
{
    QString description = QStringLiteral("TI List: imports TI documents into TILIST.DB and shows them.\n\n"
                                         "With no command, opens the form. Commands:\n");
    for (const CliCommandInfo& c : kCommands) {
        const QString usage = QLatin1String(c.name) + u' ' + QLatin1String(c.synopsis);
        description += QStringLiteral("  %1 %2\n").arg(usage, -28).arg(QLatin1String(c.summary));
    }
    description += QStringLiteral("\n'tilist COMMAND --help' describes a command's options.");
    parser.setApplicationDescription(description);
    // "-style fusion" as Qt spells its options; "-C DIR" reads the same either way.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Everything after the command is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(options.help);
    parser.addOption(options.version);
    parser.addOption(options.dir);
    parser.addOption(options.fromMenu);
    for (const QtOption& q : kQtOptions) {
        QCommandLineOption o(QLatin1String(q.name));
        if (q.takesValue)
            o.setValueName(QStringLiteral("VALUE"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("%1, or none for the form.").arg(commandNames()),
        QStringLiteral("[command]"));
}

QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The first option given more than once, as it was written; "" when none. The
// names of one option count as one: an option with a value is told by its
// values, which its names share; a flag's names are told by flags. Only the
// names in among are looked at, when among is given.
QString repeatedOption(
    const QCommandLineParser& parser, const QList<QCommandLineOption>& flags, const QStringList& among = {})
{
    QStringList seen;
    for (const QString& name : parser.optionNames()) {
        if (!among.isEmpty() && !among.contains(name))
            continue;
        QString key = name;
        for (const QCommandLineOption& flag : flags) {
            if (flag.names().contains(name))
                key = flag.names().constFirst();
        }
        if (parser.values(name).size() > 1 || seen.contains(key))
            return dashed(name);
        seen << key;
    }
    return {};
}

} // namespace

void CliContext::error(const QString& message) const
{
    // One message a line, whatever names and reasons it holds.
    const host::Controls shown = host::isTerminal(err) ? host::Controls::TerminalLine : host::Controls::LineBreaks;
    err << "tilist: " << host::escapeControls(message, shown) << '\n';
    err.flush();
}

std::optional<int> findTable(const CliContext& context, QString& path)
{
    auto found = TIListReader::tableIn(context.dir);
    if (!found) {
        context.error(found.error());
        return exitStatus(found.kind());
    }
    path = *found;
    return std::nullopt;
}

std::optional<int> parseCommandLine(CliContext& context, QCommandLineParser& parser, const QStringList& args)
{
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(args)) {
        // tilist's own options are taken before the command only.
        for (const QString& name : parser.unknownOptionNames()) {
            if (name == u"C" || name == u"v" || name == u"version") {
                const QString option = dashed(name);
                const QString example = name == u"C" ? QStringLiteral("tilist -C DIR ") + args.value(0).section(u' ', 1)
                                                     : QStringLiteral("tilist ") + option;
                context.error(QStringLiteral("%1 goes before the command, as in '%2'").arg(option, example));
                return exitStatus(ErrorKind::Usage);
            }
        }
        context.error(parser.errorText());
        return exitStatus(ErrorKind::Usage);
    }
    if (const QString twice = repeatedOption(parser, { help }); !twice.isEmpty()) {
        context.error(QStringLiteral("%1 is given twice").arg(twice));
        return exitStatus(ErrorKind::Usage);
    }
    if (parser.isSet(help)) {
        // The usage line begins with the program as Qt names it, argv[0]:
        // "tilist NAME" is meant.
        QString text = parser.helpText();
        const QString usage = QStringLiteral("Usage: ")
            + (QCoreApplication::instance() ? QCoreApplication::arguments().value(0)
                                            : QStringLiteral("<executable_name>"));
        if (text.startsWith(usage))
            text = QStringLiteral("Usage: ") + args.value(0) + text.sliced(usage.size());
        context.out << text;
        return 0;
    }
    return std::nullopt;
}

Cli::Invocation Cli::parse(const QStringList& args)
{
    Invocation inv;
    QCommandLineParser parser;
    const GlobalOptions options;
    setUpGlobalParser(parser, options);
    inv.dir = QDir::currentPath();
    if (!parser.parse(args)) {
        inv.error = parser.errorText();
        return inv;
    }
    if (const QString twice = repeatedOption(parser, { options.help, options.version },
            options.help.names() + options.version.names() + options.dir.names());
        !twice.isEmpty()) {
        inv.error = QStringLiteral("%1 is given twice").arg(twice);
        return inv;
    }
    inv.help = parser.isSet(options.help);
    inv.version = parser.isSet(options.version);
    inv.dirGiven = parser.isSet(options.dir);
    if (inv.dirGiven)
        inv.dir = QDir(parser.value(options.dir)).absolutePath();
    inv.fromMenu = parser.isSet(options.fromMenu);
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        inv.command = positional.takeFirst();
        inv.commandArgs = positional;
    }
    // The commands work where they are told; the last table is the form's.
    if (inv.fromMenu && !inv.command.isEmpty())
        inv.error = QStringLiteral("--from-menu opens the form; it takes no command");
    else if (inv.fromMenu && inv.dirGiven)
        inv.error = QStringLiteral("--from-menu and -C name different tables; give one of them");
    return inv;
}

Cli::Cli(QTextStream& out, QTextStream& err, QTextStream& in)
    : m_out(out)
    , m_err(err)
    , m_in(in)
{
}

int Cli::run(const QStringList& args)
{
    return run(parse(args));
}

int Cli::run(const Invocation& inv)
{
    CliContext context { m_out, m_err, m_in, inv.dir, m_interactive };
    if (!inv.error.isEmpty()) {
        context.error(inv.error);
        return exitStatus(ErrorKind::Usage);
    }
    if (inv.help) {
        QCommandLineParser parser;
        const GlobalOptions options;
        setUpGlobalParser(parser, options);
        m_out << parser.helpText();
        return 0;
    }
    if (inv.version) {
        m_out << "tilist " << TILIST_VERSION << '\n';
        return 0;
    }
    if (const QString why = FileSystem::notADirectory(inv.dir); !why.isEmpty()) {
        context.error(why);
        return exitStatus(ErrorKind::Usage);
    }
    if (inv.command.isEmpty()) {
        context.error(QStringLiteral("no command given (%1)").arg(commandNames()));
        return exitStatus(ErrorKind::Usage);
    }
    const CliCommandInfo* command = findCommand(inv.command);
    if (!command) {
        context.error(QStringLiteral("unknown command '%1' (%2)").arg(inv.command, commandNames()));
        return exitStatus(ErrorKind::Usage);
    }
    return command->run(context, QStringList { QStringLiteral("tilist ") + inv.command } + inv.commandArgs);
}
