#include "app/ImportCli.h"

#include "app/ExitStatus.h"
#include "app/StopSignals.h"
#include "app/TerminalUi.h"
#include "table/TIList.h"

#include <QFileInfo>
#include <QLocale>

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
        return exitStatus(ErrorKind::Usage);
    }
    ImportOptions options;
    options.stripCRLF = parser.isSet(stripOption);
    options.confirmEachFile = parser.isSet(confirmOption);
    auto table = TIList::open(ctx.dir);
    if (!table) {
        ctx.error(table.error());
        return exitStatus(table.kind());
    }
    // A table cut short is never written.
    if (!(*table)->damage().isEmpty()) {
        ctx.error((*table)->damage() + QStringLiteral("; nothing is imported"));
        return exitStatus(ErrorKind::Damaged);
    }
    return importInto(ctx, **table, patterns, options, parser.isSet(verboseOption));
}

int importInto(CliContext& ctx, TIList& table, const QStringList& patterns, const ImportOptions& options, bool verbose)
{
    TerminalUi ui(ctx.out, ctx.err, ctx.in);
    ui.setVerbose(verbose);
    ui.setProgressLine(ctx.interactive && !options.confirmEachFile);

    ImportCommand command(table, ui, ctx.dir);
    const QLocale english(QLocale::English);
    // The file until its header has named the document, then the name.
    qint64 fileNumber = 0;
    qint64 fileCount = 0;
    QString shown;
    const auto show = [&](const QString& what) {
        shown = what;
        ui.setProgress(
            QStringLiteral("%1/%2 %3").arg(english.toString(fileNumber), english.toString(fileCount), what));
    };
    // Without a progress line nothing is drawn: nothing is made to be drawn either.
    int named = 0;
    if (ui.showsProgress()) {
        command.setProgress([&](qint64 number, qint64 matches, const QString& path) {
            fileNumber = number;
            fileCount = matches;
            show(QFileInfo(path).fileName());
        });
        named = table.subscribe([&] {
            // Not current(): that would make every memo given so far into text.
            if (fileNumber > 0 && table.hasPendingRecord() && table.pendingName() != shown)
                show(table.pendingName());
        });
    }
    // A failed document's reason, and what is said of an imported one (text
    // stored as "?"), each on a line of its own.
    const auto tell = [&](const QString& path, const QString& reason) {
        ui.endProgress();
        ctx.error(path + QStringLiteral(": ") + reason);
    };
    command.setFailed(tell);
    command.setReport(tell);
    // Ctrl-C or a kill: the run ends after the current document, with its results.
    const StopSignals stopSignals;
    command.setStopRequested([] { return StopSignals::received() != 0; });
    const bool matched = command.run(patterns, options);
    if (named)
        table.unsubscribe(named);
    ui.endProgress();
    if (command.stopped())
        ctx.error(QStringLiteral("stopped after %1 of %2 files")
                      .arg(english.toString(command.fileCount()), english.toString(command.matchCount())));
    if (!command.runFailure().isEmpty())
        ctx.error(command.runFailure());
    // Not on disk outweighs the stop: the run failed either way.
    if (!command.syncFailure().isEmpty()) {
        ctx.error(command.syncFailure());
        return kExitPartly;
    }
    if (!command.runFailure().isEmpty())
        return kExitPartly;
    if (StopSignals::received())
        return StopSignals::exitStatus();
    if (!matched)
        return exitStatus(ErrorKind::NotFound);
    return command.state().failCount > 0 ? kExitPartly : 0;
}
