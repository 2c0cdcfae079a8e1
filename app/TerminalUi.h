#pragma once

#include "host/HostUi.h"
#include "host/TerminalText.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <functional>

// The host's dialogs on a terminal, for `tilist import`: questions are asked
// on the terminal, results go to stdout, the status line to stderr. Each
// text is one line, and on a terminal its control characters are shown escaped.
class TerminalUi : public HostUi {
public:
    TerminalUi(QTextStream& out, QTextStream& err, QTextStream& in);

    // Every status message on its own line instead of the progress line.
    void setVerbose(bool verbose) { m_verbose = verbose; }
    // A progress line redrawn in place, at most ten times a second.
    void setProgressLine(bool enabled) { m_progressLine = enabled; }
    // Whether setProgress is ever drawn.
    bool showsProgress() const { return m_progressLine && !m_verbose; }

    void message(const QString& text) override;
    QString msgQuestion(const QString& title, const QString& text) override;
    QString msgYesNoCancel(const QString& title, const QString& text) override;
    void msgStop(const QString& title, const QString& text) override;
    void view(QString& value, const QString& title) override;
    void view(const QStringList& items, const QString& title) override;

    // Progress state shown on the progress line.
    void setProgress(const QString& line);
    // Clears the progress line before other output.
    void endProgress();

private:
    void drawProgress(bool force);

    QTextStream& m_out;
    QTextStream& m_err;
    QTextStream& m_in;
    host::Controls m_outShown;
    host::Controls m_errShown;
    bool m_verbose = false;
    bool m_progressLine = false;
    QString m_progress;
    qsizetype m_drawnWidth = 0;
    QElapsedTimer m_sinceDraw;
};
