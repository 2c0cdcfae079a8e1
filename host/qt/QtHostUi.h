#pragma once

#include "host/HostUi.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QStatusBar;
class QWidget;

// The host's dialogs and status line in Qt. Dialogs are modal to the window;
// status texts are stored at once and drawn at most every repaintInterval, and
// a long operation that reports through message() keeps the window repainting
// without taking user input, so that only its dialogs can be used meanwhile.
class QtHostUi : public QObject, public HostUi {
    Q_OBJECT

public:
    static constexpr int repaintInterval = 50; // ms

    explicit QtHostUi(QWidget* window = nullptr, QStatusBar* statusBar = nullptr);

    void message(const QString& text) override;
    using HostUi::message;

    QString msgQuestion(const QString& title, const QString& text) override;
    // The same question with the button that Enter presses chosen.
    QString msgQuestion(const QString& title, const QString& text, DefaultAnswer defaultAnswer);
    QString msgQuestionWithDefault(const QString& title, const QString& text, DefaultAnswer defaultAnswer) override
    {
        return msgQuestion(title, text, defaultAnswer);
    }
    QString msgYesNoCancel(const QString& title, const QString& text) override;
    void msgStop(const QString& title, const QString& text) override;
    void view(QString& value, const QString& title) override;
    void view(const QStringList& items, const QString& title) override;
    // Each reason in a column beside its line, and as the line's tooltip.
    void viewResults(const QStringList& items, const QStringList& reasons, const QString& title) override;
    // The pattern dialog with the recent patterns and Browse…
    // It starts from the last line whose search matched (value the first
    // time, and value stays in the drop-down); a dismissed dialog leaves the
    // empty pattern, which matches nothing.
    QStringList viewPatterns(const QString& value, const QString& title) override;
    void patternsMatched(bool matched) override;

    // Draws the text in the status line now, without letting events through:
    // for a caller that already throttles.
    void showStatus(const QString& text);
    // Lets pending paints and timers run when the last time was at least
    // repaintInterval ago; user input waits until the operation returns.
    void keepRepainting();
    // The latest status text, drawn or not yet.
    const QString& latestMessage() const { return m_latest; }

private:
    void drawStatus();

    QPointer<QWidget> m_window;
    QPointer<QStatusBar> m_statusBar;
    QString m_latest;
    QString m_patternLine; // the pattern dialog's line, until its search is told
    QElapsedTimer m_sinceDraw;
    QElapsedTimer m_sincePump;
    QTimer m_drawLater;
};
