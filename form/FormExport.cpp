/*
 * Turns a choice in the save dialog into files written by Exporter. One table, kFileTypes, ties
 * formats, filter texts and suffixes together, and the naming, filtering and format functions all
 * read it, so they agree. The two run functions check what is asked, open a record source and hand
 * it to an Exporter that is allowed to replace existing files. Nothing is kept between calls.
 */
#include "form/FormExport.h"

#include "export/RecordListSource.h"
#include "export/TableRecordSource.h"
#include "table/TIList.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <array>

namespace {

// suffixes[0] is the one added to names; a second is merely recognised, and nullptr marks its
// absence.
struct FileType {
    ExportFormat format;
    const char* filter;
    std::array<const char*, 2> suffixes;
};
// The order is that of the dialog's list, and the first entry is the default type. The filter text
// doubles as the key by which a chosen type is found again.
const std::array<FileType, 4> kFileTypes { {
    { ExportFormat::Txt, "TI documents (*.asc)", { "asc", nullptr } },
    { ExportFormat::Csv, "CSV (*.csv)", { "csv", nullptr } },
    { ExportFormat::Jsonl, "JSON Lines (*.jsonl)", { "jsonl", nullptr } },
    { ExportFormat::Html, "HTML page (*.html *.htm)", { "html", "htm" } },
} };

// Compares the whole filter text and gives null for one not in the table, an empty one included.
const FileType* typeOf(const QString& filter)
{
    for (const FileType& t : kFileTypes) {
        if (filter == QLatin1String(t.filter))
            return &t;
    }
    return nullptr;
}

// Looks at what follows the last dot, in any case: "TI.HTM" is known, while "v1.2" has the unknown
// suffix "2".
bool hasKnownSuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const FileType& t : kFileTypes) {
        for (const char* s : t.suffixes) {
            if (s && suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

QString FormExport::suggestedName(Scope scope, const QString& tiName, const QString& filter)
{
    QString base = scope == Scope::CurrentDocument && !tiName.isEmpty() ? tiName : QStringLiteral("TI documents");
    // A name is a file name, whatever a record holds.
    base.replace(u'/', u'_');
    const FileType* type = typeOf(filter);
    return type ? base + u'.' + QLatin1String(type->suffixes[0]) : base;
}

QString FormExport::withExtension(const QString& path, const QString& filter)
{
    const FileType* type = typeOf(filter);
    const QString name = QFileInfo(path).fileName();
    // A known suffix stays even if it belongs to another type: "all.csv" under the HTML filter is
    // kept, and formatFor then reads it as CSV. "v1.2" becomes "v1.2.html".
    if (!type || name.isEmpty() || hasKnownSuffix(path))
        return path;
    // "." and ".." are folders, not names to add to.
    if (name.count(u'.') == name.size())
        return path;
    // "all." is "all" with the dot typed too.
    QString base = path;
    // Ends before the name is used up, as names made of dots alone have already been returned.
    while (base.endsWith(u'.'))
        base.chop(1);
    return base + u'.' + QLatin1String(type->suffixes[0]);
}

QString FormExport::chooseFile(QWidget* parent, const QString& folder, const QString& name, QString* filter)
{
    QFileDialog dialog(parent, QObject::tr("Export"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters());
    if (filter && !filter->isEmpty())
        dialog.selectNameFilter(*filter);
    // The dialog adds the extension itself, so that it asks about the file
    // that will be written, not the name as typed.
    auto follow = [&dialog](const QString& chosen) {
        const FileType* type = typeOf(chosen);
        dialog.setDefaultSuffix(type ? QLatin1String(type->suffixes[0]) : QString());
    };
    // filterSelected reports the user's choices, not selectNameFilter above, so the first suffix
    // is set by hand.
    follow(dialog.selectedNameFilter());
    dialog.selectFile(name);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, follow](const QString& chosen) {
        follow(chosen);
        const QStringList files = dialog.selectedFiles();
        // A new type replaces a known extension, "TI1234.asc" becoming "TI1234.csv". Other names
        // are left as typed and get the default suffix when accepted.
        if (files.size() != 1 || !hasKnownSuffix(files[0]))
            return;
        const QFileInfo typed(files[0]);
        dialog.selectFile(withExtension(typed.completeBaseName(), chosen));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Written after acceptance, so cancelling leaves the caller's filter alone.
    if (filter)
        *filter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

QStringList FormExport::nameFilters()
{
    QStringList filters;
    for (const FileType& t : kFileTypes)
        filters << QLatin1String(t.filter);
    return filters;
}

// The suffix outranks the filter: "a.csv" is CSV whatever type is selected. No match in either
// gives nullopt.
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
        // The record in memory becomes a source of its own, so its index is 0 wherever it stands
        // in the table.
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
    // Here the target is a directory, so "all.asc" loses its last four characters and becomes
    // "all".
    if (format == ExportFormat::Txt && target.endsWith(u".asc", Qt::CaseInsensitive))
        target.chop(4);
    return exporter.run(format, target, (*source)->allPositions());
}

Status FormExport::run(TIList& table, const std::vector<int64_t>& positions, ExportFormat format, const QString& path,
    Exporter::Progress progress)
{
    if (positions.empty())
        return fail(QStringLiteral("There is no document to export."));
    auto source = TableRecordSource::open(table.path());
    if (!source)
        return fail(source.error());
    std::vector<int64_t> records;
    // Checks and converts the whole list before anything is written, keeping its order: 3, 1
    // become 2, 0. With 5 records, position 6 refuses the export.
    for (const int64_t p : positions) {
        if (p < 1 || p > (*source)->count())
            return fail(QStringLiteral("There is no document to export."));
        records.push_back(p - 1);
    }
    Exporter exporter(**source);
    exporter.setForce(true);
    exporter.setProgress(std::move(progress));
    // One TI document is a file, so path keeps its ".asc"; several need a directory, named below.
    if (format == ExportFormat::Txt && records.size() == 1)
        return exporter.writeDocument(records.front(), path);
    QString target = path;
    if (format == ExportFormat::Txt && target.endsWith(u".asc", Qt::CaseInsensitive))
        target.chop(4);
    return exporter.run(format, target, records);
}
