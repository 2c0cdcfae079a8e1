#pragma once

#include "import/ImportState.h"
#include "import/TIDocumentSink.h"
#include "table/TIRecord.h"

#include <QString>
#include <QStringView>

class HostUi;
class TIList;

// The per-document import: opens a document, lets the TI reader take it, and
// applies what the reader finds to one new record of the table, each section
// and the body through tempMemo.txt. The procedures share the import command's state.
class TIImport : private TIDocumentSink {
public:
    static constexpr int nameSize = 8;

    // workingDirectory holds tempMemo.txt.
    TIImport(ImportState& state, TIList& table, HostUi& ui, QString workingDirectory);

    // True when the document was imported or skipped as a duplicate.
    bool ImportTI(const QString& fileName);
    // The same for a document read before: its lines are taken from it.
    bool ImportTI(const QString& fileName, ReadDocument document);
    // True when a record of that name was inserted and is pending.
    bool addArecord(const QString& newName);

    QString tempPath() const { return m_tempPath; }
    // Why the last ImportTI failed ("the first line is not a PRODUCT line",
    // "cannot write tempMemo.txt: No space left on device", ...); "" after a success.
    const QString& failureReason() const { return m_reason; }
    // The last ImportTI failed for a reason every later document would meet
    // (the table could not be read, the file size limit was reached): the run ends.
    bool endsRun() const { return m_endsRun; }

    // The name as code page 1252 would store it, with '?' for what it cannot
    // hold; equal to the name when it is stored exactly.
    static QString storedName(const QString& name);

private:
    bool importOpened(const QString& fileName, bool opened);

    bool nameKnown(const QString& name) override;
    void headerField(TIField field, const QString& value) override;
    void headerDate(const QDate& date) override;
    bool textBegins(TIField field) override;
    bool text(QStringView piece, QLatin1StringView ascii, bool lineEnd) override;
    bool bodyLine(QStringView trimmed, QLatin1StringView ascii, bool lineEnd) override;
    bool textEnds() override;
    void status(const QString& text) override;

    bool readBack(TIField field);
    // Notes why the document fails; false, for the caller to return.
    // sizeLimit: the reason is a write past the file size limit.
    bool failWith(const QString& reason, bool sizeLimit = false);
    bool tableFailure();
    bool tempFailure(const QString& what);

    ImportState& m_state;
    TIList& m_table;
    HostUi& m_ui;
    QString m_tempPath;
    // The name the header gave the pending record.
    QString m_name;
    QString m_reason;
    // m_reason is a write past the file size limit, which every later document would meet.
    bool m_sizeLimit = false;
    // The field whose text goes through tempMemo.txt.
    TIField m_textField = TIField::TIText;
    bool m_endsRun = false;
};
