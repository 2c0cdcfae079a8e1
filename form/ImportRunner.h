#pragma once

#include "table/TIRecord.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ImportCommand;
class ImportWorker;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QtHostUi;
class TIList;

// The form's import runs, on a worker thread: the form stays live. While a
// run holds the table the form's commands are off and its fields show copies
// of the records the run stores; the runner tells the window so by signals. The status line shows "Importing n of m:
// file" with a progress bar and a Cancel button (Esc too); the run's status
// texts and records are drawn from a timer, not for each one.
class ImportRunner : public QObject {
    Q_OBJECT

public:
    static constexpr int statusInterval = 50; // ms: at most 20 redraws a second
    static constexpr int recordInterval = 100; // ms

    ImportRunner(QWidget& window, TIList& table, QtHostUi& ui, QStatusBar* statusBar, QString workingDirectory);
    ~ImportRunner() override;

    ImportCommand& command();
    // The "Import TI's" run with its pattern dialog; false while one is going.
    bool pushButton();
    // A run over files and folders given (dropped): the two questions, then the run.
    bool importPaths(const QStringList& paths);
    bool isRunning() const;
    // True from the start of a run until it ended: the form keeps off the table.
    // Read on the run's thread too.
    bool holdsTable() const { return m_holdsTable; }
    // Cancel: the run ends after the current document, with its results.
    void cancel();
    // From the window's close: true when it may close now. During a run it
    // asks; on Yes the run stops after the current document, and the window
    // closes once it has ended.
    bool mayClose();

    // Called on the worker thread before each file (tests hold the run there).
    void setBeforeFile(std::function<void(qint64 fileNumber)> hook);

protected:
    // Esc anywhere in the form during a run; a field that takes the key first
    // would keep it from a shortcut.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The run takes the table before it starts and gives it back once it ended.
    void tableTaken();
    void tableReleased();
    // A copy of a record the run stored, for the fields to show meanwhile.
    void recordCopied(const TIRecord& record);
    // Every record the run stored since the last time, in table order: the
    // fields before the memos, with their 1-based positions.
    void recordsStored(const std::vector<std::pair<int64_t, TIRecord>>& records);
    void titlesChanged();
    // The window was asked to close during the run; now it may.
    void closeWanted();
    void runFinished();

private:
    bool start(std::function<void(ImportCommand&)> job);
    void runEnded();
    void drawProgress();
    void drawStored();

    QWidget& m_window;
    QtHostUi& m_ui;
    std::unique_ptr<ImportWorker> m_worker;
    std::atomic<bool> m_holdsTable = false;
    bool m_closeWhenDone = false;
    QTimer m_draw;
    qint64 m_lastRecordDraw = 0;
    QPointer<QStatusBar> m_statusBar;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};
