#include "app/CliCommand.h"
#include "app/ExitStatus.h"

#include "export/TIDocumentText.h"
#include "export/TableRecordSource.h"
#include "host/TerminalText.h"
#include "table/TIList.h"

int runShow(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("NAME"),
        QStringLiteral("A document's name or number, such as TI1001 or 1001."), QStringLiteral("NAME..."));
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty()) {
        ctx.error(QStringLiteral("show needs at least one NAME"));
        return exitStatus(ErrorKind::Usage);
    }
    QString path;
    if (const auto stop = findTable(ctx, path))
        return *stop;
    auto source = TableRecordSource::open(path);
    if (!source) {
        ctx.error(source.error());
        return exitStatus(source.kind());
    }
    // Into a pipe the text stays as stored, so that importing it gives the
    // record back; a terminal is shown its control characters, not made to obey them.
    const bool terminal = host::isTerminal(ctx.out);
    int status = 0;
    QString text;
    for (const QString& typed : names) {
        // As Go to TI takes it: TI30001, ti30001 or 30001.
        const QString name = tiNameOf(typed);
        const int64_t position = name.isEmpty() ? -1 : (*source)->find(name);
        if (position < 0) {
            ctx.error(
                QStringLiteral("%1 is not in %2").arg(name.isEmpty() ? typed : name, QLatin1String(TIList::fileName)));
            status = exitStatus(ErrorKind::NotFound);
            continue;
        }
        auto record = (*source)->record(position);
        if (!record) {
            ctx.error(record.error());
            return exitStatus(record.kind());
        }
        text.resize(0);
        TIDocumentText::append(*record, text);
        ctx.out << (terminal ? host::escapeControls(text, host::Controls::Terminal) : text);
    }
    ctx.out.flush();
    return status;
}
