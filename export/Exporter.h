#pragma once

#include "export/RecordSource.h"
#include "host/Result.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RecordWriter;

enum class ExportFormat {
    Txt, // a directory with one NAME.asc per document, as `show` prints it
    Csv,
    Jsonl,
    Html,
};

// Writes records of a source to a file or directory. The output streams: one
// record at a time is held. It is written under a temporary name beside the
// path and renamed at the end, so that a failed export leaves nothing at the
// path and nothing half written beside it.
class Exporter {
public:
    explicit Exporter(const RecordSource& source);
    ~Exporter();

    // "txt", "csv", "jsonl", "html".
    static std::optional<ExportFormat> formatNamed(QStringView name);
    static QString formatName(ExportFormat format);
    // The file a document gets in a txt export: its name, with any character
    // that could leave the directory replaced, and ".asc".
    static QString documentFileName(const QString& tiName);

    // An existing output is replaced (for txt only a directory of .asc files,
    // or a file). Otherwise an existing path fails the export.
    void setForce(bool force) { m_force = force; }
    // CSV cells that a spreadsheet could take for a formula get a ' before them.
    void setSpreadsheetSafe(bool safe) { m_spreadsheetSafe = safe; }
    // Told after each record is written.
    using Progress = std::function<void(int64_t done, int64_t total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Every output file is written through the device this makes of it, open
    // for writing; tests use it to fail a write part way.
    using OutputFilter = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;
    void setOutputFilter(OutputFilter filter) { m_filter = std::move(filter); }

    // The records at positions, in that order, to path.
    [[nodiscard]] Status run(ExportFormat format, const QString& path, const std::vector<int64_t>& positions);
    // One record as a TI document file at path.
    [[nodiscard]] Status writeDocument(int64_t position, const QString& path);

private:
    [[nodiscard]] Status writeFile(const QString& path, const std::function<Status(QIODevice&)>& write);
    [[nodiscard]] Status writeRecords(RecordWriter& writer, const QString& path, const std::vector<int64_t>& positions);
    [[nodiscard]] Status writeDirectory(const QString& path, const std::vector<int64_t>& positions);
    [[nodiscard]] Status writeNewFile(const QString& dir, const QString& fileName, const QByteArray& bytes);
    void progress(int64_t done, int64_t total) const;

    const RecordSource& m_source;
    bool m_force = false;
    bool m_spreadsheetSafe = false;
    Progress m_progress;
    OutputFilter m_filter;
};
