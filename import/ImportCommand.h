#pragma once

#include "import/ImportState.h"
#include "import/TIImport.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>

class HostUi;
class TIList;

// The two answers a run is made with.
struct ImportOptions {
    bool stripCRLF = false; // "Strip CR/LF"
    bool confirmEachFile = false; // "Confirm Each File"
};

// The "Import TI's" command: asks for the pattern and the two options, imports
// every match, shows the results under the totals, reloads the title list.
class ImportCommand {
public:
    static constexpr const char* defaultFilespec = "c:\\download\\pw4ti\\ti*.asc";

    // workingDirectory holds tempMemo.txt and anchors relative patterns.
    ImportCommand(TIList& table, HostUi& ui, QString workingDirectory);

    // Assigns the title list's data source again; called at the end of every run.
    void setReloadTitles(std::function<void()> reload) { m_reloadTitles = std::move(reload); }
    // Told before each file is taken up: its number in the run, the matches of
    // all the patterns, and its full path as messages show it.
    using Progress = std::function<void(qint64 fileNumber, qint64 matchCount, const QString& path)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Told as each document fails: its path as messages show it, and why.
    using Failed = std::function<void(const QString& path, const QString& reason)>;
    void setFailed(Failed failed) { m_failed = std::move(failed); }
    // Told of what is said of a document that did not fail (ImportState::note,
    // text stored as "?" say): its path as messages show it, and the note,
    // which is also the reason beside the document's result line.
    using Report = std::function<void(const QString& path, const QString& note)>;
    void setReport(Report report) { m_report = std::move(report); }
    // Asked before each file is taken up; true ends the run there: the
    // document before it was the last, and the results follow as after the last match.
    void setStopRequested(std::function<bool()> stop) { m_stopRequested = std::move(stop); }
    // The last run ended on a stop request.
    bool stopped() const { return m_stopped; }
    // Whether the files are read ahead on a thread of their own while the
    // documents before them are stored (the default). Either way every
    // result, status text, tempMemo.txt and the table come out the same.
    void setPipelined(bool pipelined) { m_pipelined = pipelined; }
    // What the documents are read with (read(2) by default); called from the
    // reading thread and this one.
    void setReadFunction(ReadFunction read);
    // How often a run commits what it stored: after this many documents or
    // this long, whichever comes first (1,000 and a second unless changed).
    void setCommitEvery(qint64 documents, qint64 milliseconds)
    {
        m_commitDocuments = documents;
        m_commitInterval = milliseconds;
    }

    // The button's pushButton event: the whole run with its dialogs.
    void pushButton();
    // The same run over patterns given up front, searched in turn, with one
    // set of totals, and the options given instead of asked (the command
    // line). False when nothing matched. The caller reports syncFailure().
    bool run(const QStringList& filespecs, const ImportOptions& options);
    // The same over files and folders given (dropped on the form), each
    // taken by its name, never as a wildcard; the two questions asked as the
    // button asks them.
    bool runAsking(const QStringList& paths);
    // The Strip CR/LF answer of the last run (of an earlier session, say):
    // the answer the question offers first.
    void setLastStripAnswer(bool strip);

    // Why the table could not be written out to disk at the end of the last
    // run, which then failed as a whole; "" when it was.
    const QString& syncFailure() const { return m_syncFailure; }
    // Why the last run ended before its last file (the import stopped: the
    // table could not be read, the file size limit was reached); "" when it did not.
    const QString& runFailure() const { return m_runFailure; }

    const ImportState& state() const { return m_state; }
    qint64 fileCount() const { return m_fileCount; }
    // The matches of all the patterns of the last run.
    qint64 matchCount() const { return m_matchCount; }
    // "Files:n  Imports:n  Fails:n  Skips:n"
    QString totalsTitle() const;

private:
    // How a run takes the patterns it is given.
    struct Given {
        bool literal = false; // paths, their names never wildcards
        // Of several patterns, those that match nothing are told once, after the results.
        bool missesAfterResults = false;
    };

    ImportOptions askOptions();
    void startRun();
    // Imports the matches of each pattern in turn; false when none matched.
    // The options are wanted once, when the first file matches.
    bool importAll(const QStringList& filespecs, const std::function<ImportOptions()>& options, const Given& given);
    void reportMisses();
    // document: the file at path as read ahead.
    void importOne(const QString& path, ReadDocument document);
    void endRun(bool matched);
    // The run's own dialogs: the stop box when the run ended early or the
    // table may not be on disk.
    void stopOnSyncFailure();
    // Commits what the run stored when enough of it waits: a power cut then
    // costs at most that much, which the rerun imports again.
    void commitIfDue();
    // Commits what the run stored; when that fails, what it stored since the
    // last commit counts as failed.
    void commit();
    void failUncommitted();
    void tellRepair();
    // The table's files and tempMemo.txt: no search of a run matches them.
    QStringList ownFiles() const;

    TIList& m_table;
    HostUi& m_ui;
    QString m_workingDirectory;
    ImportState m_state;
    TIImport m_import;
    qint64 m_fileCount = 0;
    qint64 m_matchCount = 0;
    QStringList m_misses; // what the patterns that matched nothing are told, after the results
    QString m_syncFailure;
    QString m_runFailure;
    ReadFunction m_read;
    std::function<void()> m_reloadTitles;
    Progress m_progress;
    Failed m_failed;
    Report m_report;
    std::function<bool()> m_stopRequested;
    bool m_stopped = false;
    qint64 m_uncommitted = 0; // documents taken up since the last commit
    QStringList m_uncommittedImports; // paths as shown of those imported since the last commit
    qint64 m_commitDocuments = 1000;
    qint64 m_commitInterval = 1000; // ms
    QElapsedTimer m_sinceCommit;
    bool m_repairTold = false;
    bool m_pipelined = true;
};
