#include "host/qt/DialogScript.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

const QChar pressMark = u'\x01';

struct ScriptState {
    bool active = false;
    int delay = 0;
    QStringList answers;
    QList<DialogScript::Shown> shown;
    int unanswered = 0;
};

ScriptState& state()
{
    static ScriptState s;
    return s;
}

void pressEscape(QWidget* w)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

QAbstractButton* buttonNamed(QDialog* dialog, const QString& text)
{
    const auto buttons = dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        QString caption = b->text();
        caption.remove(u'&');
        if (caption.compare(text, Qt::CaseInsensitive) == 0)
            return b;
    }
    return nullptr;
}

void apply(QDialog* dialog, const QString& answer)
{
    if (answer == DialogScript::escape()) {
        pressEscape(dialog);
        return;
    }
    if (answer == DialogScript::closeBox()) {
        dialog->close();
        return;
    }
    if (answer.startsWith(pressMark)) {
        if (QAbstractButton* b = buttonNamed(dialog, answer.sliced(1))) {
            b->click();
            return;
        }
        ++state().unanswered;
        pressEscape(dialog);
        return;
    }
    if (auto* line = dialog->findChild<QLineEdit*>()) {
        line->setText(answer);
        if (QAbstractButton* ok = buttonNamed(dialog, QStringLiteral("OK")))
            ok->click();
        return;
    }
    if (QAbstractButton* b = buttonNamed(dialog, answer)) {
        b->click();
        return;
    }
    // An answer the dialog has no button for: the test is wrong, not the dialog.
    ++state().unanswered;
    pressEscape(dialog);
}

void answerScripted(QDialog* dialog, const DialogScript::Shown& shown)
{
    ScriptState& s = state();
    if (!s.active)
        return;
    s.shown.append(shown);
    QString next;
    if (s.answers.isEmpty()) {
        ++s.unanswered;
        next = DialogScript::escape();
    } else {
        next = s.answers.takeFirst();
    }
    // Queued: the answer is given once exec() has shown the dialog.
    QPointer<QDialog> guard(dialog);
    QTimer::singleShot(s.delay, dialog, [guard, next] {
        if (guard)
            apply(guard, next);
    });
}

} // namespace

void DialogScript::start(const QStringList& answers)
{
    s_answer = &answerScripted;
    ScriptState& s = state();
    s.active = true;
    s.answers = answers;
    s.shown.clear();
    s.unanswered = 0;
    s.delay = 0;
}

void DialogScript::stop()
{
    state() = ScriptState {};
}

bool DialogScript::isActive()
{
    return state().active;
}

void DialogScript::addAnswer(const QString& answer)
{
    state().answers.append(answer);
}

QString DialogScript::escape()
{
    return QStringLiteral("\x1b");
}

QString DialogScript::closeBox()
{
    return QStringLiteral("\x02");
}

QString DialogScript::press(const QString& button)
{
    return pressMark + button;
}

void DialogScript::setDelay(int ms)
{
    state().delay = ms;
}

const QList<DialogScript::Shown>& DialogScript::shown()
{
    return state().shown;
}

int DialogScript::unanswered()
{
    return state().unanswered;
}
