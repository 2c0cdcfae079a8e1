#include "import/ImportCommand.h"

#include "host/HostUi.h"
#include "table/TIList.h"

namespace {

const QString yes = QStringLiteral("Yes");

} // namespace

ImportCommand::ImportCommand(TIList& table, HostUi& ui, QString workingDirectory)
    : m_table(table)
    , m_ui(ui)
    , m_workingDirectory(std::move(workingDirectory))
    , m_import(m_state, table, ui, m_workingDirectory)
{
    m_state.fs.setWorkingDirectory(m_workingDirectory);
}

QString ImportCommand::totalsTitle() const
{
    return QStringLiteral("Files:") + QString::number(m_fileCount) + QStringLiteral("  Imports:")
        + QString::number(m_state.importCount) + QStringLiteral("  Fails:") + QString::number(m_state.failCount)
        + QStringLiteral("  Skips:") + QString::number(m_state.skipCount);
}

void ImportCommand::pushButton()
{
    startRun();
    QString filespec = QString::fromLatin1(defaultFilespec);
    m_ui.view(filespec, QStringLiteral("Enter Full Path and Filespec"));
    endRun(importAll({ filespec }, [this] {
        ImportOptions asked;
        asked.stripCRLF = m_ui.msgQuestion(QStringLiteral("Strip CR/LF"),
                              QStringLiteral("Do you want CR/LF's stripped so text is full width (unformatted)?"))
            == yes;
        asked.confirmEachFile = m_ui.msgQuestion(QStringLiteral("Confirm Each File"),
                                    QStringLiteral("Do you want to confirm each file before import (allows Cancel, "
                                                   "else will run till finished)?"))
            == yes;
        return asked;
    }));
    if (!m_syncFailure.isEmpty())
        m_ui.msgStop(QStringLiteral("Import TI's"), m_syncFailure);
}

bool ImportCommand::run(const QStringList& filespecs, const ImportOptions& options)
{
    startRun();
    const bool matched = importAll(filespecs, [&options] { return options; });
    endRun(matched);
    return matched;
}

void ImportCommand::startRun()
{
    m_state.importCount = 0;
    m_state.failCount = 0;
    m_state.skipCount = 0;
    m_fileCount = 0;
    m_state.resultArray.clear();
    m_state.resultReasons.clear();
    m_syncFailure.clear();
}

bool ImportCommand::importAll(const QStringList& filespecs, const std::function<ImportOptions()>& options)
{
    bool matched = false;
    bool confirm = false;
    qint64 matchCount = 0;
    for (const QString& filespec : filespecs) {
        bool gotaFile = m_state.fs.findfirst(filespec);
        if (!gotaFile) {
            m_ui.msgStop(QStringLiteral("No Files"), QStringLiteral("No files found matching ") + filespec);
            continue;
        }
        matchCount += m_state.fs.matchCount();
        if (!matched) {
            matched = true;
            const ImportOptions chosen = options();
            m_state.stripCR = chosen.stripCRLF ? yes : QStringLiteral("No");
            confirm = chosen.confirmEachFile;
        }
        while (gotaFile) {
            ++m_fileCount;
            m_state.duplicate = false;
            const QString path = m_state.fs.fullname();
            if (m_progress)
                m_progress(m_fileCount, matchCount, path);
            if (confirm) {
                const QString answer = m_ui.msgYesNoCancel(
                    QStringLiteral("Confirm Import"), QStringLiteral("Import ") + path + QStringLiteral(" ?"));
                if (answer == u"Cancel") {
                    --m_fileCount;
                    return true;
                }
                if (answer == yes)
                    importOne(path);
            } else {
                importOne(path);
            }
            gotaFile = m_state.fs.findnext();
        }
    }
    return matched;
}

void ImportCommand::importOne(const QString& path)
{
    if (!m_import.ImportTI(path) && m_failed)
        m_failed(path, m_import.failureReason());
}

void ImportCommand::endRun(bool matched)
{
    // What the run stored is only safe once on disk: a failed sync fails the run.
    if (const Status synced = m_table.sync(); !synced)
        m_syncFailure = QStringLiteral("TILIST.DB may not be on disk: ") + synced.error();
    if (matched)
        m_ui.viewResults(m_state.resultArray, m_state.resultReasons, totalsTitle());
    if (m_reloadTitles)
        m_reloadTitles();
}
