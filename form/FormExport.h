#pragma once

#include "export/Exporter.h"
#include "host/Result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;
class TIList;

// File > Export…: the file types the save dialog offers, which format a
// chosen file means, and the export of the current document, of all, or of
// those chosen in the documents panel.
class FormExport {
public:
    enum class Scope { CurrentDocument, AllDocuments };

    // One name filter per format: TI document, CSV, JSON Lines, HTML.
    static QStringList nameFilters();
    // The format the file name's suffix names; otherwise the chosen filter's.
    static std::optional<ExportFormat> formatFor(const QString& selectedFilter, const QString& fileName);

    // The name the save dialog suggests: the document's name ("TI1234.asc"),
    // or "TI documents" for all, with the extension of the file type.
    static QString suggestedName(Scope scope, const QString& tiName, const QString& filter);
    // The path with the file type's extension added when its name has none
    // of the known ones ("all" as an HTML page is "all.html").
    static QString withExtension(const QString& path, const QString& filter);
    // The save dialog: starts in folder with name, whose extension follows the
    // file type chosen. Sets filter; "" when cancelled.
    static QString chooseFile(QWidget* parent, const QString& folder, const QString& name, QString* filter);

    // Writes to path, replacing what is there (the save dialog has asked).
    // The current document as a TI document is one .asc file; all documents
    // as TI documents are a directory of them, named as path without ".asc".
    [[nodiscard]] static Status run(
        TIList& table, Scope scope, ExportFormat format, const QString& path, Exporter::Progress progress = {});
    // The records at positions (1-based, in that order) as all documents are,
    // except that one record as a TI document is one .asc file.
    [[nodiscard]] static Status run(TIList& table, const std::vector<int64_t>& positions, ExportFormat format,
        const QString& path, Exporter::Progress progress = {});
};
