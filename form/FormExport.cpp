#include "form/FormExport.h"

#include "export/RecordListSource.h"
#include "export/TableRecordSource.h"
#include "table/TIList.h"

#include <QFileInfo>

#include <array>

namespace {

struct FileType {
    ExportFormat format;
    const char* filter;
    std::array<const char*, 2> suffixes;
};
const std::array<FileType, 4> kFileTypes { {
    { ExportFormat::Txt, "TI documents (*.asc)", { "asc", nullptr } },
    { ExportFormat::Csv, "CSV (*.csv)", { "csv", nullptr } },
    { ExportFormat::Jsonl, "JSON Lines (*.jsonl)", { "jsonl", nullptr } },
    { ExportFormat::Html, "HTML page (*.html *.htm)", { "html", "htm" } },
} };

} // namespace

QStringList FormExport::nameFilters()
{
    QStringList filters;
    for (const FileType& t : kFileTypes)
        filters << QLatin1String(t.filter);
    return filters;
}

std::optional<ExportFormat> FormExport::formatFor(const QString& selectedFilter, const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    for (const FileType& t : kFileTypes) {
        for (const char* s : t.suffixes) {
            if (s && suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
                return t.format;
        }
    }
    for (const FileType& t : kFileTypes) {
        if (selectedFilter == QLatin1String(t.filter))
            return t.format;
    }
    return std::nullopt;
}

Status FormExport::run(
    TIList& table, Scope scope, ExportFormat format, const QString& path, Exporter::Progress progress)
{
    if (scope == Scope::CurrentDocument) {
        if (table.hasPendingRecord() || table.currentPosition() == 0)
            return fail(QStringLiteral("There is no document to export."));
        const RecordListSource source({ table.current() });
        Exporter exporter(source);
        exporter.setForce(true);
        if (format == ExportFormat::Txt)
            return exporter.writeDocument(0, path);
        return exporter.run(format, path, { 0 });
    }
    auto source = TableRecordSource::open(table.path());
    if (!source)
        return fail(source.error());
    Exporter exporter(**source);
    exporter.setForce(true);
    exporter.setProgress(std::move(progress));
    QString target = path;
    if (format == ExportFormat::Txt && target.endsWith(u".asc", Qt::CaseInsensitive))
        target.chop(4);
    return exporter.run(format, target, (*source)->allPositions());
}
