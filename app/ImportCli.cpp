#include "app/ImportCli.h"

#include "app/TerminalUi.h"
#include "table/TIList.h"

#include <QFileInfo>

int runImport(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption stripOption(
        QStringLiteral("strip-crlf"), QStringLiteral("Strip line ends so text is full width."));
    const QCommandLineOption confirmOption(QStringLiteral("confirm"), QStringLiteral("Ask for each file."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Print every status message."));
    parser.addOptions({ stripOption, confirmOption, verboseOption });
    parser.addPositionalArgument(
        QStringLiteral("PATTERN"), QStringLiteral("A wildcard pattern, a directory or a file."), QStringLiteral("PATTERN..."));
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    const QStringList patterns = parser.positionalArguments();
    if (patterns.isEmpty()) {
        ctx.error(QStringLiteral("import needs at least one PATTERN"));
        return 2;
    }
    ImportOptions options;
    options.stripCRLF = parser.isSet(stripOption);
    options.confirmEachFile = parser.isSet(confirmOption);
    auto table = TIList::open(ctx.dir);
    if (!table) {
        ctx.error(table.error());
        return 2;
    }
    return importInto(ctx, **table, patterns, options, parser.isSet(verboseOption));
}

int importInto(CliContext& ctx, TIList& table, const QStringList& patterns, const ImportOptions& options, bool verbose)
{
    TerminalUi ui(ctx.out, ctx.err, ctx.in);
    ui.setVerbose(verbose);
    ui.setProgressLine(ctx.interactive && !options.confirmEachFile);

    ImportCommand command(table, ui, ctx.dir);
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
    command.setFailed([&](const QString& path, const QString& reason) {
        ui.endProgress();
        ctx.error(path + QStringLiteral(": ") + reason);
    });
    const bool matched = command.run(patterns, options);
    ui.endProgress();
    if (!command.syncFailure().isEmpty()) {
        ctx.error(command.syncFailure());
        return 1;
    }
    if (!matched)
        return 1;
    return command.state().failCount > 0 ? 1 : 0;
}
