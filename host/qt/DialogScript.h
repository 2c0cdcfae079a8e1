#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QDialog;

// Lets tests answer the Qt dialogs: each dialog that opens while answers are
// queued takes the next one as if the user had given it, and what it showed is
// logged. Off by default: dialogs then wait for the user. Only answer() is in
// the shipped program; the rest is in test builds alone (host_qt_testing).
class DialogScript {
public:
    struct Shown {
        QString kind; // "question", "yesNoCancel", "stop", "edit", "list"
        QString title;
        QString text; // the message, the line's value or the listed lines
        QStringList beside = {}; // a results list: what each line shows beside it
        QString enter = {}; // a question: the answer Enter gives, when one was chosen
    };

    // Answers are button texts ("Yes", "No", "Cancel", "OK"), the text the
    // edit line is left with (then OK), escape() to press Esc, closeBox() to
    // close the dialog from its title bar, or press() for a button of an
    // edit dialog.
    static void start(const QStringList& answers = {});
    static void stop();
    static bool isActive();
    static void addAnswer(const QString& answer);
    static QString escape();
    static QString closeBox();
    static QString press(const QString& button);
    // Each answer is given this long after its dialog opened (0 by default),
    // so that a test sees what goes on while a dialog is up.
    static void setDelay(int ms);

    static const QList<Shown>& shown();
    // Dialogs that opened with no answer left; they were closed.
    static int unanswered();

    // Called by the dialogs: logs what the dialog shows and, while active,
    // answers it once its event loop runs.
    static void answer(QDialog* dialog, const Shown& shown)
    {
        if (s_answer)
            s_answer(dialog, shown);
    }

private:
    // Set by start(): without it a dialog is never looked at.
    static inline void (*s_answer)(QDialog* dialog, const Shown& shown) = nullptr;
};
