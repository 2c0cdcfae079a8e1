#pragma once

#include "import/ImportState.h"
#include "table/TIRecord.h"

#include <QString>
#include <QStringView>

class HostUi;
class TIList;

// The per-document import and the TI document reader. The procedures share the
// import command's state; each document fills one new record of the table.
class TIImport {
public:
    static constexpr int nameSize = 8;

    // workingDirectory holds tempMemo.txt.
    TIImport(ImportState& state, TIList& table, HostUi& ui, QString workingDirectory);

    // True when the document was imported or skipped as a duplicate.
    bool ImportTI(const QString& fileName);
    // True when a record of that name was inserted and is pending.
    bool addArecord(const QString& newName);

    bool getHeader();
    bool getOptions();
    // False only when tempMemo.txt could not be written or read back.
    bool getBody();
    // True when the section's text is in tempMemo.txt; false when the section is
    // absent or tempMemo.txt failed (then tempFileFailed() tells).
    bool getAsection(const QString& name);
    bool getAline();
    static QString trimall(const QString& text);
    bool writeAline();

    QString tempPath() const { return m_tempPath; }
    bool tempFileFailed() const { return m_tempFailed; }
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
    bool readBack(TIField field);
    // A body line: trimmed, then a space.
    bool writeAline(QStringView trimmed);
    // Notes why the document fails; false, for the caller to return.
    bool failWith(const QString& reason);
    bool tempFailure(const QString& what);

    ImportState& m_state;
    TIList& m_table;
    HostUi& m_ui;
    QString m_tempPath;
    // The name the header gave the pending record.
    QString m_name;
    QString m_reason;
    bool m_tempFailed = false;
    bool m_endsRun = false;
    bool m_stripCR = false;
};
