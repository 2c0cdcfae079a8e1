#pragma once

#include "export/RecordSource.h"
#include "host/Result.h"
#include "host/SafeWrite.h"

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
// path and nothing half written beside it. The rename never follows a link
// and never goes over anything but what replacing allows.
class Exporter {
public:
    // Every output file is written through the device filter makes of it,
    // open for writing, when there is one: a disk that fails part way.
    using OutputFilter = std::function<std::unique_ptr<QIODevice>(QIODevice& file)>;
    explicit Exporter(const RecordSource& source, OutputFilter filter = {});
    ~Exporter();

    // "txt", "csv", "jsonl", "html".
    static std::optional<ExportFormat> formatNamed(QStringView name);
    // The file a document gets in a txt export: its name, with any character
    // that could leave the directory replaced, and ".asc".
    static QString documentFileName(const QString& tiName);

    // An existing output is replaced: a regular file of its own, or for txt a
    // directory of .asc files. Nothing else ever is (a link, a FIFO, a device,
    // another directory). Otherwise an existing path fails the export.
    void setForce(bool force) { m_force = force; }
    // CSV cells that a spreadsheet could take for a formula get a ' before them.
    void setSpreadsheetSafe(bool safe) { m_spreadsheetSafe = safe; }
    // After a failed run: the path was taken by what setForce(true) would replace.
    bool refusedExisting() const { return m_refusedExisting; }
    // Told after each record is written.
    using Progress = std::function<void(int64_t done, int64_t total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // The records at positions, in that order, to path. No positions, no file.
    [[nodiscard]] Status run(ExportFormat format, const QString& path, const std::vector<int64_t>& positions);
    // The same into a device open for writing (standard output); not txt.
    [[nodiscard]] Status run(ExportFormat format, QIODevice& device, const std::vector<int64_t>& positions);
    // One record as a TI document file at path.
    [[nodiscard]] Status writeDocument(int64_t position, const QString& path);

private:
    std::unique_ptr<RecordWriter> makeWriter(ExportFormat format, QIODevice& device) const;
    [[nodiscard]] Status checkTarget(const QString& path, const host::DirectoryCheck& directory);
    [[nodiscard]] Status place(const QString& temporary, const QString& path, const host::DirectoryCheck& directory);
    [[nodiscard]] Status writeFile(const QString& path, const std::function<Status(QIODevice&)>& write);
    [[nodiscard]] Status writeRecords(RecordWriter& writer, const QString& path, const std::vector<int64_t>& positions);
    [[nodiscard]] Status writeDirectory(const QString& path, const std::vector<int64_t>& positions);
    [[nodiscard]] Status writeNewFile(const QString& dir, const QString& fileName, const QByteArray& bytes);
    void progress(int64_t done, int64_t total) const;

    const RecordSource& m_source;
    bool m_force = false;
    bool m_spreadsheetSafe = false;
    bool m_refusedExisting = false;
    Progress m_progress;
    OutputFilter m_filter;
};
