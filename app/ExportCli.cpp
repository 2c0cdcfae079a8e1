#include "app/CliCommand.h"
#include "app/SearchCli.h"

#include "app/ExitStatus.h"
#include "app/TerminalUi.h"
#include "export/Exporter.h"
#include "export/TableRecordSource.h"
#include "table/TIList.h"

#include <QDir>
#include <QSet>
#include <QStringDecoder>

#include <climits>

namespace {

// Standard output as a device for the writers: straight to its file when it
// has one, else (a stream on a string) decoded into the stream.
class StreamDevice : public QIODevice {
public:
    explicit StreamDevice(QTextStream& stream)
        : m_stream(stream)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (QIODevice* device = m_stream.device()) {
            m_stream.flush();
            const qint64 n = device->write(data, size);
            if (n < 0)
                setErrorString(device->errorString());
            return n;
        }
        m_stream << m_decoder.decode(QByteArrayView(data, size));
        return size;
    }

private:
    QTextStream& m_stream;
    QStringDecoder m_decoder { QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom };
};

} // namespace

int runExport(CliContext& ctx, const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption formatOption(QStringLiteral("format"),
        QStringLiteral("txt (a directory of NAME.asc), csv, jsonl or html."), QStringLiteral("FORMAT"));
    const QCommandLineOption outputOption({ QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("The file, or for txt the directory, to write; - for standard output (not txt)."),
        QStringLiteral("PATH"));
    const QCommandLineOption forceOption(QStringLiteral("force"),
        QStringLiteral("Replace an existing PATH: a regular file, or for txt a directory of .asc files."));
    const QCommandLineOption queryOption(QStringLiteral("query"),
        QStringLiteral("Export the documents this search finds, best first (as tilist search takes it)."),
        QStringLiteral("QUERY"));
    const QCommandLineOption spreadsheetOption(QStringLiteral("spreadsheet-safe"),
        QStringLiteral("For csv: put ' before each cell that begins with =, +, -, @, TAB or CR, so that spreadsheets "
                       "take it as text."));
    parser.addOptions({ formatOption, outputOption, forceOption, queryOption, spreadsheetOption });
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("Documents to export; all when none is given."),
        QStringLiteral("[NAME...]"));
    if (const auto stop = parseCommandLine(ctx, parser, args))
        return *stop;
    if (!parser.isSet(formatOption) || !parser.isSet(outputOption)) {
        ctx.error(QStringLiteral("export needs --format FORMAT and -o PATH"));
        return exitStatus(ErrorKind::Usage);
    }
    const std::optional<ExportFormat> format = Exporter::formatNamed(parser.value(formatOption));
    if (!format) {
        ctx.error(QStringLiteral("unknown format '%1' (txt, csv, jsonl, html)").arg(parser.value(formatOption)));
        return exitStatus(ErrorKind::Usage);
    }
    if (parser.isSet(spreadsheetOption) && *format != ExportFormat::Csv) {
        ctx.error(QStringLiteral("--spreadsheet-safe is for --format csv"));
        return exitStatus(ErrorKind::Usage);
    }
    const QString outputArgument = parser.value(outputOption);
    if (outputArgument.isEmpty()) {
        ctx.error(QStringLiteral("-o needs a PATH, or - for standard output"));
        return exitStatus(ErrorKind::Usage);
    }
    const bool toStandardOutput = outputArgument == u"-";
    if (toStandardOutput && *format == ExportFormat::Txt) {
        ctx.error(QStringLiteral("txt writes a directory; -o - takes csv, jsonl or html"));
        return exitStatus(ErrorKind::Usage);
    }
    const QString output = QDir(ctx.dir).absoluteFilePath(outputArgument);
    QString path;
    if (const auto stop = findTable(ctx, path))
        return *stop;
    auto opened = TableRecordSource::open(path);
    if (!opened) {
        ctx.error(opened.error());
        return exitStatus(opened.kind());
    }
    const TableRecordSource& source = **opened;

    // What is exported is a list of positions, whichever way it was chosen.
    int status = 0;
    std::vector<int64_t> positions;
    const QStringList names = parser.positionalArguments();
    if (parser.isSet(queryOption)) {
        if (!names.isEmpty()) {
            ctx.error(QStringLiteral("export takes NAMEs or --query, not both"));
            return exitStatus(ErrorKind::Usage);
        }
        const auto query = search::Query::parse(parser.value(queryOption));
        if (!query) {
            ctx.error(query.error());
            return exitStatus(ErrorKind::Usage);
        }
        // Every hit: how many there are is known after a first look.
        auto found = searchTable(ctx, path, *query, 1);
        if (found && found->matches > 1)
            found = searchTable(ctx, path, *query, int(std::min<std::int64_t>(found->matches, INT_MAX)));
        if (!found) {
            ctx.error(found.error());
            return exitStatus(found.kind());
        }
        if (found->hits.isEmpty()) {
            ctx.error(QStringLiteral("nothing matches %1").arg(parser.value(queryOption)));
            return exitStatus(ErrorKind::NotFound);
        }
        for (const search::Hit& hit : found->hits)
            positions.push_back(hit.recordNumber - 1);
    } else if (names.isEmpty()) {
        positions = source.allPositions();
    } else {
        QSet<int64_t> taken;
        for (const QString& typed : names) {
            const QString name = tiNameOf(typed);
            const int64_t position = name.isEmpty() ? -1 : source.find(name);
            if (position < 0) {
                ctx.error(QStringLiteral("%1 is not in %2")
                              .arg(name.isEmpty() ? typed : name, QLatin1String(TIList::fileName)));
                status = exitStatus(ErrorKind::NotFound);
            } else if (!taken.contains(position)) {
                taken.insert(position);
                positions.push_back(position);
            }
        }
    }

    TerminalUi ui(ctx.out, ctx.err, ctx.in);
    ui.setProgressLine(ctx.interactive);
    Exporter exporter(source);
    exporter.setForce(parser.isSet(forceOption));
    exporter.setSpreadsheetSafe(parser.isSet(spreadsheetOption));
    exporter.setProgress(
        [&ui](int64_t done, int64_t total) { ui.setProgress(QStringLiteral("exported %1/%2").arg(done).arg(total)); });
    Status exported;
    if (toStandardOutput) {
        StreamDevice device(ctx.out);
        exported = exporter.run(*format, device, positions);
        ctx.out.flush();
    } else {
        exported = exporter.run(*format, output, positions);
    }
    ui.endProgress();
    if (!exported) {
        QString message = exported.error();
        if (exporter.refusedExisting())
            message += QStringLiteral(" (--force replaces it)");
        ctx.error(message);
        // Whatever stopped it, the output is what was not made, not the table:
        // the status of a refusal.
        return exitStatus(ErrorKind::Refused);
    }
    return status;
}
