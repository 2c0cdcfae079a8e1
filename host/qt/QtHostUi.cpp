#include "host/qt/QtHostUi.h"

#include "host/qt/DialogScript.h"
#include "host/qt/PatternDialog.h"
#include "host/qt/PlainToolTip.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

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
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escape,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, title, text, buttons, window);
    // File names, titles and reasons come from outside: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(escape);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    DialogScript::answer(&box,
        { kind, box.windowTitle(), box.text(), {},
            defaultButton == QMessageBox::NoButton ? QString() : answerOf(defaultButton) });
    box.exec();
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    return answerOf(clicked == QMessageBox::NoButton ? escape : clicked);
}

// The result lines and, beside each, why it failed; read in place, so that a
// run over thousands of files opens its list at once.
class ResultModel : public QAbstractTableModel {
public:
    ResultModel(const QStringList& items, const QStringList& reasons, QObject* parent)
        : QAbstractTableModel(parent)
        , m_items(items)
        , m_reasons(reasons)
    {
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const QString reason = m_reasons.value(index.row());
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? m_items.at(index.row()) : reason;
        if (role == Qt::ToolTipRole && !reason.isEmpty())
            return plainToolTip(reason);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Result") : QStringLiteral("Reason");
    }

private:
    QStringList m_items;
    QStringList m_reasons;
};

// The results list: Ctrl+C and its context menu copy the selected lines, or
// all of them when none is selected, each with its reason after a tab.
class ResultView : public QTableView {
public:
    explicit ResultView(QWidget* parent)
        : QTableView(parent)
    {
        setContextMenuPolicy(Qt::DefaultContextMenu);
    }

    QString linesToCopy(bool all) const
    {
        QList<int> rows;
        if (!all && selectionModel()) {
            for (const QModelIndex& index : selectionModel()->selectedRows())
                rows.append(index.row());
            std::sort(rows.begin(), rows.end());
        }
        if (rows.isEmpty()) {
            for (int row = 0; row < model()->rowCount({}); ++row)
                rows.append(row);
        }
        QStringList lines;
        for (const int row : rows) {
            QString line = model()->index(row, 0).data().toString();
            const QString reason = model()->index(row, 1).data().toString();
            if (!reason.isEmpty())
                line += u'\t' + reason;
            lines.append(line);
        }
        return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
    }
    void copy(bool all) const { QGuiApplication::clipboard()->setText(linesToCopy(all)); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event == QKeySequence::Copy) {
            copy(false);
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        const bool any = selectionModel() && selectionModel()->hasSelection();
        QAction* copyLines = menu.addAction(any ? QStringLiteral("Copy") : QStringLiteral("Copy All"));
        copyLines->setShortcut(QKeySequence::Copy);
        connect(copyLines, &QAction::triggered, this, [this] { copy(false); });
        if (any)
            menu.addAction(QStringLiteral("Copy All"), this, [this] { copy(true); });
        menu.addAction(QStringLiteral("Select All"), this, &QAbstractItemView::selectAll);
        menu.exec(event->globalPos());
    }
};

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

QString QtHostUi::msgQuestion(const QString& title, const QString& text, DefaultAnswer defaultAnswer)
{
    return ask(m_window, QMessageBox::Question, QStringLiteral("question"), title, text,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
        defaultAnswer == DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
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
    caption->setTextFormat(Qt::PlainText);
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
    m_patternLine.clear();
    // Dismissed is not confirmed: nothing is searched, whatever the line held.
    if (dialog.exec() != QDialog::Accepted)
        return { QString() };
    m_patternLine = dialog.text();
    return PatternDialog::patternsOf(m_patternLine);
}

void QtHostUi::patternsMatched(bool matched)
{
    if (matched)
        PatternDialog::remember(m_patternLine);
    m_patternLine.clear();
}

void QtHostUi::view(const QStringList& items, const QString& title)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    // The title again inside: window titles get cut, and some desktops show none.
    auto* caption = new QLabel(title, &dialog);
    caption->setTextFormat(Qt::PlainText);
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

void QtHostUi::viewResults(const QStringList& items, const QStringList& reasons, const QString& title)
{
    QDialog dialog(m_window);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    // The title again inside: window titles get cut, and some desktops show none.
    auto* caption = new QLabel(title, &dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto* model = new ResultModel(items, reasons, &dialog);
    auto* list = new ResultView(&dialog);
    list->setObjectName(QStringLiteral("ResultList"));
    list->setModel(model);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().lineSpacing() + 2);
    list->horizontalHeader()->setStretchLastSection(true);
    list->resizeColumnToContents(0);
    const bool anyReason = std::any_of(reasons.begin(), reasons.end(), [](const QString& r) { return !r.isEmpty(); });
    list->setColumnHidden(1, !anyReason);
    list->setMinimumSize(list->fontMetrics().averageCharWidth() * 100, list->fontMetrics().lineSpacing() * 20);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(caption);
    layout->addWidget(list);
    layout->addWidget(buttons);

    // What the list shows, as the model gives it to the view.
    DialogScript::Shown shown { QStringLiteral("list"), dialog.windowTitle(), {} };
    QStringList lines;
    for (int row = 0; row < model->rowCount({}); ++row) {
        lines << model->index(row, 0).data().toString();
        shown.beside << (list->isColumnHidden(1) ? QString() : model->index(row, 1).data().toString());
    }
    shown.text = lines.join(u'\n');
    DialogScript::answer(&dialog, shown);
    dialog.exec();
}
