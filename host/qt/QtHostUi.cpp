#include "host/qt/QtHostUi.h"

#include "host/qt/DialogScript.h"
#include "host/qt/PatternDialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

QString answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return QStringLiteral("Yes");
    case QMessageBox::No:
        return QStringLiteral("No");
    case QMessageBox::Cancel:
        return QStringLiteral("Cancel");
    default:
        return QStringLiteral("OK");
    }
}

// Runs a message box; closing it counts as its escape button.
QString ask(QWidget* window, QMessageBox::Icon icon, const QString& kind, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escape)
{
    QMessageBox box(icon, title, text, buttons, window);
    box.setEscapeButton(escape);
    DialogScript::answer(&box, { kind, box.windowTitle(), box.text() });
    box.exec();
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    return answerOf(clicked == QMessageBox::NoButton ? escape : clicked);
}

} // namespace

QtHostUi::QtHostUi(QWidget* window, QStatusBar* statusBar)
    : m_window(window)
    , m_statusBar(statusBar)
{
    m_drawLater.setSingleShot(true);
    connect(&m_drawLater, &QTimer::timeout, this, &QtHostUi::drawStatus);
}

void QtHostUi::message(const QString& text)
{
    // Called for every line an import reads: keep the text, draw it later.
    keepText(m_latest, text);
    if (!m_sinceDraw.isValid() || m_sinceDraw.elapsed() >= repaintInterval)
        drawStatus();
    else if (!m_drawLater.isActive())
        m_drawLater.start(int(repaintInterval - m_sinceDraw.elapsed()));
    keepRepainting();
}

void QtHostUi::showStatus(const QString& text)
{
    keepText(m_latest, text);
    drawStatus();
}

void QtHostUi::drawStatus()
{
    m_drawLater.stop();
    m_sinceDraw.start();
    if (m_statusBar)
        m_statusBar->showMessage(m_latest);
}

void QtHostUi::keepRepainting()
{
    if (m_sincePump.isValid() && m_sincePump.elapsed() < repaintInterval)
        return;
    m_sincePump.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString QtHostUi::msgQuestion(const QString& title, const QString& text)
{
    return ask(m_window, QMessageBox::Question, QStringLiteral("question"), title, text,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

QString QtHostUi::msgYesNoCancel(const QString& title, const QString& text)
{
    return ask(m_window, QMessageBox::Question, QStringLiteral("yesNoCancel"), title, text,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
}

void QtHostUi::msgStop(const QString& title, const QString& text)
{
    ask(m_window, QMessageBox::Critical, QStringLiteral("stop"), title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtHostUi::view(QString& value, const QString& title)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* caption = new QLabel(title, &dialog);
    auto* line = new QLineEdit(value, &dialog);
    line->setMinimumWidth(line->fontMetrics().averageCharWidth() * 60);
    // OK only: there is nothing to cancel; closing keeps the value as it was.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(caption);
    layout->addWidget(line);
    layout->addWidget(buttons);
    DialogScript::answer(&dialog, { QStringLiteral("edit"), dialog.windowTitle(), line->text() });
    if (dialog.exec() == QDialog::Accepted)
        value = line->text();
}

QStringList QtHostUi::viewPatterns(const QString& value, const QString& title)
{
    PatternDialog dialog(value, title, m_window);
    DialogScript::answer(&dialog, { QStringLiteral("edit"), dialog.windowTitle(), dialog.text() });
    if (dialog.exec() != QDialog::Accepted)
        return { value };
    PatternDialog::remember(dialog.text());
    return PatternDialog::patternsOf(dialog.text());
}

void QtHostUi::view(const QStringList& items, const QString& title)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    // The title again inside: window titles get cut, and some desktops show none.
    auto* caption = new QLabel(title, &dialog);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* list = new QPlainTextEdit(&dialog);
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(items.join(u'\n'));
    list->setMinimumSize(list->fontMetrics().averageCharWidth() * 80, list->fontMetrics().lineSpacing() * 20);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(caption);
    layout->addWidget(list);
    layout->addWidget(buttons);
    DialogScript::answer(&dialog, { QStringLiteral("list"), dialog.windowTitle(), list->toPlainText() });
    dialog.exec();
}
