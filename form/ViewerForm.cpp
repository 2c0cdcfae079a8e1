#include "form/ViewerForm.h"

#include "form/DocumentCopy.h"
#include "form/DocumentPrinter.h"
#include "form/FindPanel.h"
#include "form/FocusFrame.h"
#include "form/FormExport.h"
#include "form/FormPage.h"
#include "form/HelpWindow.h"
#include "form/ImportRunner.h"
#include "form/PageAccessibility.h"
#include "form/PageColours.h"
#include "form/StatusPosition.h"
#include "form/TableMenu.h"
#include "form/TitleList.h"
#include "form/TwipScale.h"
#include "host/qt/DialogScript.h"
#include "host/qt/QtHostUi.h"
#include "import/ImportCommand.h"
#include "table/TIList.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// How to start, where there is nothing to show; a read-only table cannot be
// imported into.
QString emptyTableText(bool readOnly)
{
    return readOnly ? QStringLiteral("No TI's in TILIST.DB (read-only)")
                    : QStringLiteral("No TI's in TILIST.DB: Import TI's (Ctrl+I) or drop files here");
}

} // namespace

ViewerForm::ViewerForm(TIList& table, QString workingDirectory, QWidget* parent)
    : QMainWindow(parent)
    , m_table(table)
    , m_workingDirectory(std::move(workingDirectory))
{
    build();
}

ViewerForm::ViewerForm(TIList& table, QString workingDirectory, const FormScreen& screen, QWidget* parent)
    : QMainWindow(parent)
    , m_table(table)
    , m_workingDirectory(std::move(workingDirectory))
    , m_givenScreen(screen)
{
    build();
}

ViewerForm::~ViewerForm()
{
    // The fields give up the focus as they go, after this form is gone.
    disconnect(m_focusWatch);
    m_page->dropFocusFrame();
    // A run still going ends first: it reads the table's observers.
    delete m_runner;
    m_runner = nullptr;
    m_table.unsubscribe(m_subscription);
}

void ViewerForm::build()
{
    setObjectName(QStringLiteral("TIListForm"));
    setWindowTitle(QStringLiteral("TI List — ") + m_table.path()
        + (m_table.isReadOnly() ? QStringLiteral(" (read-only)") : QString()));

    m_page = new FormPage(*this, m_table, m_givenScreen, this);
    const FormPage::Buttons& buttons = m_page->buttons();
    connect(buttons.page2, &QPushButton::clicked, this, &ViewerForm::moveToPage2);
    connect(buttons.import, &QPushButton::clicked, this, &ViewerForm::importTIs);
    connect(buttons.about, &QPushButton::clicked, this, &ViewerForm::about);
    connect(buttons.empty, &QPushButton::clicked, this, &ViewerForm::emptyTable);
    connect(buttons.page1, &QPushButton::clicked, this, &ViewerForm::moveToPage1);
    connect(m_page, &FormPage::zoomChanged, this, [this] {
        updateZoomActions();
        showZoom();
    });
    m_zoomLevel = new StatusPosition;
    m_zoomLevel->setObjectName(QStringLiteral("ZoomLevel"));
    statusBar()->addPermanentWidget(m_zoomLevel);
    m_position = new StatusPosition;
    m_position->setObjectName(QStringLiteral("PositionLabel"));
    statusBar()->addPermanentWidget(m_position);

    m_ui = new QtHostUi(this, statusBar());
    m_ui->setParent(this);
    m_runner = new ImportRunner(*this, m_table, *m_ui, statusBar(), m_workingDirectory);
    connect(m_runner, &ImportRunner::tableTaken, this, [this] { setCommandsEnabled(false); });
    connect(m_runner, &ImportRunner::tableReleased, this, [this] {
        setCommandsEnabled(true);
        refresh();
    });
    connect(m_runner, &ImportRunner::recordCopied, this, &ViewerForm::showRecord);
    connect(m_runner, &ImportRunner::titlesChanged, this, &ViewerForm::reloadTitles);
    connect(m_runner, &ImportRunner::closeWanted, this, &QWidget::close);
    setAcceptDrops(true);

    m_infoTimer.setSingleShot(true);
    m_infoTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait early
    connect(&m_infoTimer, &QTimer::timeout, this, &ViewerForm::infoTimeUp);

    buildMenus();
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { updateActions(); });

    m_page->sizeWindow();
    describeForAccessibility();
    m_page->restoreWindow();

    m_subscription = m_table.subscribe([this] { recordChanged(); });
    // The list's open event.
    reloadTitles();
    refresh();
}

QAction* ViewerForm::addAction(
    QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys, void (ViewerForm::*command)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    // The page's buttons take no keys of their own: the window's keys are the menus'.
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    m_actions.push_back(action);
    if (command)
        connect(action, &QAction::triggered, this, command);
    return action;
}

void ViewerForm::buildMenus()
{
    QMenuBar* bar = menuBar();
    auto menu = [bar](const char* name, const QString& title) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto separator = [](QMenu* m, const char* name) { m->addSeparator()->setObjectName(QLatin1String(name)); };
    using Keys = QList<QKeySequence>;

    QMenu* file = menu("FileMenu", tr("&File"));
    addAction(file, "FileImport", tr("&Import TI's…"), Keys { Qt::CTRL | Qt::Key_I }, &ViewerForm::importTIs);
    separator(file, "FileTableSeparator");
    m_tableMenu = new TableMenu(file, m_workingDirectory, this);
    m_actions.push_back(m_tableMenu->openAction());
    m_actions.push_back(m_tableMenu->recentMenu()->menuAction());
    separator(file, "FileExportSeparator");
    m_export = addAction(file, "FileExport", tr("&Export…"), Keys {}, &ViewerForm::exportDocuments);
    m_print = addAction(file, "FilePrint", tr("&Print…"), Keys { QKeySequence::Print }, &ViewerForm::printDocument);
    addAction(file, "FilePageSetup", tr("Page Set&up…"), Keys {}, &ViewerForm::pageSetup);
    separator(file, "FileQuitSeparator");
    QAction* quit = addAction(file, "FileQuit", tr("&Quit"), Keys { Qt::CTRL | Qt::Key_Q }, nullptr);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menu("EditMenu", tr("&Edit"));
    m_copy = addAction(edit, "EditCopy", tr("&Copy"), Keys { QKeySequence::Copy }, &ViewerForm::copy);
    m_copyDocument
        = addAction(edit, "EditCopyDocument", tr("Copy &Document"), Keys {}, &ViewerForm::copyDocument);
    separator(edit, "EditFindSeparator");
    m_find = addAction(edit, "EditFind", tr("&Find…"), Keys { Qt::CTRL | Qt::Key_F }, &ViewerForm::find);
    m_findNext = addAction(edit, "EditFindNext", tr("Find &Next"), Keys { Qt::Key_F3 }, &ViewerForm::findNext);
    m_findPrevious = addAction(
        edit, "EditFindPrevious", tr("Find Pre&vious"), Keys { Qt::SHIFT | Qt::Key_F3 }, &ViewerForm::findPrevious);
    separator(edit, "EditEmptySeparator");
    addAction(edit, "EditEmpty", tr("&Empty TI.DB…"), Keys {}, &ViewerForm::emptyTable);

    QMenu* go = menu("GoMenu", tr("&Go"));
    m_first = addAction(go, "GoFirst", tr("&First"), Keys { Qt::CTRL | Qt::Key_Home }, &ViewerForm::goFirst);
    m_previous = addAction(
        go, "GoPrevious", tr("&Previous"), Keys { Qt::Key_PageUp, Qt::ALT | Qt::Key_Left }, &ViewerForm::goPrevious);
    m_next
        = addAction(go, "GoNext", tr("&Next"), Keys { Qt::Key_PageDown, Qt::ALT | Qt::Key_Right }, &ViewerForm::goNext);
    m_last = addAction(go, "GoLast", tr("&Last"), Keys { Qt::CTRL | Qt::Key_End }, &ViewerForm::goLast);
    separator(go, "GoToSeparator");
    m_goTo = addAction(go, "GoToTI", tr("&Go to TI…"), Keys { Qt::CTRL | Qt::Key_G }, &ViewerForm::goToTI);
    m_titleListAction = addAction(
        go, "GoTitleList", tr("&Title List"), Keys { Qt::Key_F4, Qt::ALT | Qt::Key_Down }, &ViewerForm::openTitleList);
    separator(go, "GoPageSeparator");
    m_page1Action = addAction(go, "GoPage1", tr("Page &1"), Keys { Qt::CTRL | Qt::Key_1 }, &ViewerForm::moveToPage1);
    m_page2Action = addAction(go, "GoPage2", tr("Page &2"), Keys { Qt::CTRL | Qt::Key_2 }, &ViewerForm::moveToPage2);
    auto* pages = new QActionGroup(this);
    for (QAction* a : { m_page1Action, m_page2Action }) {
        a->setCheckable(true);
        pages->addAction(a);
    }
    m_page1Action->setChecked(true);
    connect(m_page->pages(), &QStackedWidget::currentChanged, this, [this] {
        (m_page->pages()->currentWidget() == m_page->page2() ? m_page2Action : m_page1Action)->setChecked(true);
    });

    QMenu* view = menu("ViewMenu", tr("&View"));
    m_zoomIn = addAction(view, "ViewZoomIn", tr("Zoom &In"), Keys { Qt::CTRL | Qt::Key_Equal, QKeySequence::ZoomIn },
        &ViewerForm::zoomIn);
    m_zoomOut
        = addAction(view, "ViewZoomOut", tr("Zoom &Out"), Keys { Qt::CTRL | Qt::Key_Minus }, &ViewerForm::zoomOut);
    m_actualSize
        = addAction(view, "ViewActualSize", tr("&Actual Size"), Keys { Qt::CTRL | Qt::Key_0 }, &ViewerForm::actualSize);
    m_zoomToFit
        = addAction(view, "ViewZoomToFit", tr("Zoom to &Fit"), Keys { Qt::CTRL | Qt::Key_9 }, &ViewerForm::zoomToFit);
    m_zoomToFit->setCheckable(true);

    QMenu* help = menu("HelpMenu", tr("&Help"));
    addAction(help, "HelpContents", tr("&Contents"), Keys { Qt::Key_F1 }, &ViewerForm::showHelp);
    addAction(help, "HelpShortcuts", tr("&Keyboard Shortcuts"), Keys {}, &ViewerForm::showKeyboardShortcuts);
    QAction* aboutAction = addAction(help, "HelpAbout", tr("&About TI List"), Keys {}, &ViewerForm::aboutTIList);
    aboutAction->setMenuRole(QAction::AboutRole);

    updateActions();
}

void ViewerForm::setFindSource(FindSource* source)
{
    delete m_findPanel;
    m_findPanel = nullptr;
    m_findSource = source;
    if (source) {
        m_findPanel = new FindPanel(
            *source, [this](const FindHit& hit, const QStringList& terms) { showFound(hit, terms); }, this);
    }
    updateActions();
}

void ViewerForm::find()
{
    if (m_findPanel && !m_busy && !isImporting())
        m_findPanel->open();
}

void ViewerForm::findNext()
{
    if (m_findPanel && !m_busy && !isImporting())
        m_findPanel->showNextHit();
}

void ViewerForm::findPrevious()
{
    if (m_findPanel && !m_busy && !isImporting())
        m_findPanel->showPreviousHit();
}

void ViewerForm::showFound(const FindHit& hit, const QStringList& terms)
{
    if (m_busy || isImporting())
        return;
    // The index says where; the name says which, should the table have moved on.
    const bool there = hit.position >= 1 && hit.position <= m_table.recordCount()
        && m_table.names().at(qsizetype(hit.position - 1)) == hit.name;
    if (!(there ? m_table.moveToRecord(hit.position) : m_table.locate(QStringLiteral("tiname"), hit.name)))
        return;
    m_page->setMarked(m_table.currentPosition(), terms);
    refresh();
}

void ViewerForm::moveToPage1()
{
    m_page->pages()->setCurrentWidget(m_page->page1());
}

void ViewerForm::moveToPage2()
{
    m_page->pages()->setCurrentWidget(m_page->page2());
}

QString ViewerForm::readOnlyText(const QString& consequence) const
{
    const QString title = QStringLiteral("TILIST.DB is read-only");
    // A table cut short is read-only for what it lacks.
    QString why = m_table.damage();
    if (why.isEmpty())
        why = TIList::readOnlyReason(QFileInfo(m_table.path()).absolutePath());
    const QString detail = why.isEmpty() || why == title ? QString() : QStringLiteral(" (") + why + u')';
    return title + detail + QStringLiteral(", so ") + consequence + u'.';
}

ImportCommand& ViewerForm::importCommand()
{
    return m_runner->command();
}

bool ViewerForm::isImporting() const
{
    return m_runner && m_runner->holdsTable();
}

void ViewerForm::importTIs()
{
    // The run goes on its own thread; a second press meanwhile starts nothing.
    if (m_busy || isImporting())
        return;
    if (m_table.isReadOnly()) {
        m_ui->msgStop(QStringLiteral("Import TI's"), readOnlyText(QStringLiteral("nothing can be imported")));
        return;
    }
    m_runner->pushButton();
}

void ViewerForm::setCommandsEnabled(bool enabled)
{
    for (const char* name : { "Page2Button", "ImportButton", "AboutButton", "EmptyButton", "Page1Button" }) {
        if (auto* b = findChild<QPushButton*>(QLatin1String(name)))
            b->setEnabled(enabled);
    }
    m_page->titleList()->setEnabled(enabled);
    if (m_findPanel)
        m_findPanel->setEnabled(enabled);
    // The run's Cancel is in the status line (and Esc), not in a menu.
    if (!enabled) {
        for (QAction* a : m_actions)
            a->setEnabled(false);
        // The position would read the table the run is writing.
        m_position->hide();
        return;
    }
    for (QAction* a : m_actions)
        a->setEnabled(true);
    updateActions();
    updateZoomActions();
    showPosition();
}

void ViewerForm::emptyTable()
{
    if (m_busy || isImporting())
        return;
    if (m_table.isReadOnly()) {
        m_ui->msgStop(QStringLiteral("DELETE TILIST.DB"), readOnlyText(QStringLiteral("it cannot be emptied")));
        return;
    }
    m_busy = true;
    // No is the default: Enter on this question must not erase the table.
    const QString answer = m_ui->msgQuestion(QStringLiteral("DELETE TILIST.DB"),
        QStringLiteral("Do you want to delete all TI's from TILIST.DB?"), QtHostUi::DefaultAnswer::No);
    if (answer == u"Yes") {
        const Status emptied = m_table.empty();
        if (!emptied)
            m_ui->msgStop(QStringLiteral("DELETE TILIST.DB"),
                QStringLiteral("TILIST.DB could not be emptied: ") + emptied.error());
    }
    reloadTitles();
    m_table.home();
    m_busy = false;
    updateActions();
}

void ViewerForm::goFirst()
{
    if (!m_busy && !isImporting())
        m_table.home();
}

void ViewerForm::goPrevious()
{
    if (!m_busy && !isImporting() && m_table.currentPosition() > 1)
        m_table.moveToRecord(m_table.currentPosition() - 1);
}

void ViewerForm::goNext()
{
    if (!m_busy && !isImporting() && m_table.currentPosition() < m_table.recordCount())
        m_table.moveToRecord(m_table.currentPosition() + 1);
}

void ViewerForm::goLast()
{
    if (!m_busy && !isImporting() && m_table.recordCount() > 0)
        m_table.moveToRecord(m_table.recordCount());
}

void ViewerForm::goToTI()
{
    if (m_busy || isImporting() || m_table.recordCount() == 0)
        return;
    QString typed;
    m_ui->view(typed, QStringLiteral("Go to TI (name or number)"));
    const QString name = tiNameOf(typed);
    if (name.isEmpty())
        return;
    if (!m_table.locate(QStringLiteral("tiname"), name))
        m_ui->msgStop(QStringLiteral("Go to TI"), QStringLiteral("%1 is not in TILIST.DB.").arg(name));
}

void ViewerForm::openTitleList()
{
    if (m_busy || isImporting())
        return;
    moveToPage1();
    m_page->titleList()->openList();
}

QWidget* ViewerForm::copySource() const
{
    QWidget* w = focusWidget();
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return w;
    return nullptr;
}

void ViewerForm::copy()
{
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(copySource()))
        text = line->hasSelectedText() ? line->selectedText() : line->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(copySource()))
        text = memo->textCursor().hasSelection() ? memo->textCursor().selection().toPlainText() : memo->toPlainText();
    else
        return;
    QGuiApplication::clipboard()->setText(text);
}

void ViewerForm::zoomIn()
{
    if (isImporting())
        return;
    const auto next = std::upper_bound(zoomSteps.begin(), zoomSteps.end(), m_page->zoom() + 1e-9);
    if (next != zoomSteps.end())
        m_page->setZoom(*next);
}

void ViewerForm::zoomOut()
{
    if (isImporting())
        return;
    const auto below = std::lower_bound(zoomSteps.begin(), zoomSteps.end(), m_page->zoom() - 1e-9);
    if (below != zoomSteps.begin())
        m_page->setZoom(*(below - 1));
}

void ViewerForm::actualSize()
{
    if (!isImporting())
        m_page->setZoom(1.0);
}

void ViewerForm::setZoom(double zoom)
{
    m_page->setZoom(zoom);
}

double ViewerForm::zoom() const
{
    return m_page->zoom();
}

bool ViewerForm::isFitting() const
{
    return m_page->isFitting();
}

void ViewerForm::zoomToFit()
{
    m_page->zoomToFit();
}

void ViewerForm::showZoom()
{
    const QString percent = QLocale().toString(qRound(m_page->zoom() * 100)) + u'%';
    m_zoomLevel->setText(m_page->isFitting() ? tr("Zoom %1 (fit)").arg(percent) : tr("Zoom %1").arg(percent));
}

void ViewerForm::describeForAccessibility()
{
    m_page->describe();
    m_position->setAccessibleDescription(tr("The document shown and its place in the table"));
    m_zoomLevel->setAccessibleDescription(tr("The page's zoom"));
    // The status bar reads out its message; a new one is a change of its name.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this] {
        QAccessibleEvent changed(statusBar(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    });
}

void ViewerForm::showRecord(const TIRecord& r)
{
    m_page->showRecord(r);
}

void ViewerForm::about()
{
    showInfo();
    m_infoTimer.start(m_infoDelay);
}

void ViewerForm::showInfo()
{
    m_page->infoBox()->show();
    m_page->infoBox()->raise();
}

void ViewerForm::infoTimeUp()
{
    // A held right button keeps the box up until it is let go.
    if (!m_rightHeld)
        m_page->infoBox()->hide();
}

void ViewerForm::mouseRightDown()
{
    m_rightHeld = true;
    showInfo();
    m_infoTimer.start(m_infoDelay);
}

void ViewerForm::mouseRightUp()
{
    m_rightHeld = false;
    if (!m_infoTimer.isActive())
        m_page->infoBox()->hide();
}

void ViewerForm::showKeyboardShortcuts()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTreeWidget(&dialog);
    table->setObjectName(QStringLiteral("ShortcutList"));
    table->setColumnCount(2);
    table->setHeaderLabels({ tr("Command"), tr("Keys") });
    table->setRootIsDecorated(false);
    QStringList lines;
    auto row = [&](const QString& command, const QString& keys) {
        new QTreeWidgetItem(table, { command, keys });
        lines << command + u'\t' + keys;
    };
    // From the menus themselves, so that the list never differs from them.
    for (QAction* top : menuBar()->actions()) {
        QMenu* m = top->menu();
        if (!m)
            continue;
        const QString menuName = m->title().remove(u'&');
        for (QAction* a : m->actions()) {
            if (a->isSeparator() || a->shortcuts().isEmpty())
                continue;
            QStringList keys;
            for (const QKeySequence& k : a->shortcuts())
                keys << k.toString(QKeySequence::NativeText);
            row(menuName + QStringLiteral(" › ") + a->text().remove(u'&').remove(u'…'),
                keys.join(QStringLiteral(", ")));
        }
    }
    row(tr("Title list: previous / next record"), tr("Up, Down"));
    row(tr("Title list: first / last record"), tr("Home, End"));
    row(tr("Show the about box"), tr("Right mouse button on the form"));
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
    table->setMinimumSize(table->columnWidth(0) + table->columnWidth(1) + 40,
        table->sizeHintForRow(0) * (table->topLevelItemCount() + 2));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(table);
    layout->addWidget(buttons);
    DialogScript::answer(&dialog, { QStringLiteral("list"), dialog.windowTitle(), lines.join(u'\n') });
    dialog.exec();
}

void ViewerForm::exportDocuments()
{
    if (m_busy || isImporting() || m_table.recordCount() == 0)
        return;
    FormExport::Scope scope = FormExport::Scope::AllDocuments;
    if (m_table.currentPosition() >= 1 && !m_table.hasPendingRecord()) {
        QMessageBox box(QMessageBox::Question, tr("Export"), tr("Export the current document or all documents?"),
            QMessageBox::NoButton, this);
        QPushButton* current = box.addButton(tr("Current Document"), QMessageBox::AcceptRole);
        box.addButton(tr("All Documents"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(current);
        box.setEscapeButton(cancel);
        DialogScript::answer(&box, { QStringLiteral("question"), box.windowTitle(), box.text() });
        box.exec();
        if (box.clickedButton() == cancel || !box.clickedButton())
            return;
        if (box.clickedButton() == current)
            scope = FormExport::Scope::CurrentDocument;
    }
    const QString path = chooseExportFile(scope);
    if (path.isEmpty())
        return;
    const QString filter = m_exportFilter;
    const std::optional<ExportFormat> format = FormExport::formatFor(filter, path);
    if (!format) {
        m_ui->msgStop(tr("Export"), tr("%1: choose a file type to export to.").arg(path));
        return;
    }
    m_busy = true;
    const Status exported
        = FormExport::run(m_table, scope, *format, path, [this](int64_t, int64_t) { m_ui->keepRepainting(); });
    m_busy = false;
    if (!exported)
        m_ui->msgStop(tr("Export"), exported.error());
    else
        m_ui->message(tr("Exported to %1").arg(path));
}

void ViewerForm::printDocument()
{
    if (m_busy || isImporting() || m_table.hasPendingRecord() || m_table.currentPosition() < 1)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_table.current().TIName);
    printer.setPageLayout(DocumentPrinter::pageLayoutFor(printer));
    bool accepted = false;
    if (m_setUpPrinter) {
        accepted = m_setUpPrinter(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;
    DocumentPrinter documentPrinter(printer);
    if (!documentPrinter.print(m_table.current()))
        m_ui->msgStop(tr("Print"), documentPrinter.errorString());
}

QString ViewerForm::chooseExportFile(FormExport::Scope scope)
{
    const QStringList filters = FormExport::nameFilters();
    if (!filters.contains(m_exportFilter))
        m_exportFilter = filters.value(0);
    const QString tiName = scope == FormExport::Scope::CurrentDocument ? m_table.current().TIName : QString();
    const QString suggested = FormExport::suggestedName(scope, tiName, m_exportFilter);
    QString filter = m_exportFilter;
    const QString chosen = m_chooseSaveFile ? m_chooseSaveFile(filters, &filter, suggested)
                                            : FormExport::chooseFile(this, m_workingDirectory, suggested, &filter);
    if (chosen.isEmpty())
        return {};
    m_exportFilter = filter;
    const QString path = FormExport::withExtension(chosen, filter);
    // The dialog asked about the name as typed; the file written is another.
    if (path != chosen && QFileInfo::exists(path)
        && m_ui->msgQuestion(tr("Export"),
               tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
               QtHostUi::DefaultAnswer::No)
            != u"Yes")
        return {};
    return path;
}

void ViewerForm::pageSetup()
{
    if (m_busy || isImporting())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(DocumentPrinter::pageLayoutFor(printer));
    bool accepted = false;
    if (m_setUpPage) {
        accepted = m_setUpPage(printer);
    } else {
        QPageSetupDialog dialog(&printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted)
        DocumentPrinter::setChosenPageLayout(printer.pageLayout());
}

void ViewerForm::showHelp()
{
    if (!m_helpWindow) {
        const QString guide = HelpWindow::findGuide(QCoreApplication::applicationDirPath());
        if (guide.isEmpty()) {
            m_ui->msgStop(tr("TI List Help"),
                tr("The user guide is not installed: %1 is in none of\n%2")
                    .arg(QLatin1String(HelpWindow::guideName),
                        HelpWindow::guideCandidates(QCoreApplication::applicationDirPath()).join(u'\n')));
            return;
        }
        m_helpWindow = new HelpWindow(guide, this);
    }
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void ViewerForm::copyDocument()
{
    if (isImporting() || m_table.hasPendingRecord() || m_table.currentPosition() < 1)
        return;
    DocumentCopy::copy(m_table.current());
}

namespace {

// The program sets the whole version, with what git describe says of the build.
QString version()
{
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? QStringLiteral(TILIST_VERSION) : set;
}

} // namespace

void ViewerForm::aboutTIList()
{
    const QString title = tr("About TI List");
    const QString text = tr("TI List %1\n\nKeeps TI documents, the technical information text files, in the table "
                            "TILIST.DB and shows them one at a time.\n\nBuilt with Qt %2.")
                             .arg(version(), QString::fromLatin1(qVersion()));
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    DialogScript::answer(&box, { QStringLiteral("about"), box.windowTitle(), box.text() });
    box.exec();
}

bool ViewerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // A field would keep Ctrl+Home, Ctrl+End and Ctrl+C for its own
        // cursor; on this form they are the menus' keys.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* a : m_actions) {
            if (a->isEnabled() && a->shortcuts().contains(pressed)) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
    if (!m_page || (watched != m_page->page1() && watched != m_page->page2()))
        return QMainWindow::eventFilter(watched, event);
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // A press that an object passed on is still that object's.
        if (static_cast<QWidget*>(watched)->childAt(mouse->position().toPoint()))
            return false;
        mouseRightDown();
        return true;
    }
    if (!m_rightHeld)
        return false;
    mouseRightUp();
    return true;
}

void ViewerForm::closeEvent(QCloseEvent* event)
{
    if (m_busy || !m_runner->mayClose()) {
        event->ignore();
        return;
    }
    m_page->saveWindow();
    QMainWindow::closeEvent(event);
}

namespace {

QStringList droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

void ViewerForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_busy && !isImporting() && !droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ViewerForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (m_busy || isImporting() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    if (m_table.isReadOnly()) {
        m_ui->msgStop(QStringLiteral("Import TI's"), readOnlyText(QStringLiteral("nothing can be imported")));
        return;
    }
    m_runner->importPaths(paths);
}

void ViewerForm::reloadTitles()
{
    m_page->titleList()->setDataSource(QLatin1String(TitleList::titleSource));
}

void ViewerForm::recordChanged()
{
    // Told on the run's thread while an import holds the table: the run hands
    // out copies instead.
    if (isImporting())
        return;
    // Cheap enough for every notice; the fields wait for the event loop.
    m_page->titleList()->followCurrentRecord();
    updateActions();
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void ViewerForm::updateActions()
{
    // The focus moves during a run too; the items stay off till it ends.
    if (!m_first || isImporting())
        return;
    const int64_t position = m_table.currentPosition();
    const int64_t count = m_table.recordCount();
    const bool stored = !m_table.hasPendingRecord() && position >= 1;
    m_first->setEnabled(stored && position > 1);
    m_previous->setEnabled(stored && position > 1);
    m_next->setEnabled(stored && position < count);
    m_last->setEnabled(stored && position < count);
    m_goTo->setEnabled(count > 0);
    m_titleListAction->setEnabled(count > 0);
    m_copy->setEnabled(copySource() != nullptr);
    m_export->setEnabled(count > 0);
    m_print->setEnabled(stored);
    m_copyDocument->setEnabled(stored);
    m_find->setEnabled(m_findSource != nullptr);
    m_findNext->setEnabled(m_findSource != nullptr);
    m_findPrevious->setEnabled(m_findSource != nullptr);
}

void ViewerForm::updateZoomActions()
{
    // Zooming in stops where the window would no longer fit the screen.
    const auto next = std::upper_bound(zoomSteps.begin(), zoomSteps.end(), m_page->zoom() + 1e-9);
    m_zoomIn->setEnabled(next != zoomSteps.end() && m_page->fits(*next));
    m_zoomOut->setEnabled(m_page->zoom() > zoomSteps.front() + 1e-9);
    m_actualSize->setEnabled(std::abs(m_page->zoom() - 1.0) > 1e-9);
    m_zoomToFit->setChecked(m_page->isFitting());
}

void ViewerForm::showPosition()
{
    if (m_busy || isImporting())
        return;
    const int64_t position = m_table.currentPosition();
    const int64_t count = m_table.recordCount();
    const QLocale locale;
    if (position < 1 || position > count)
        m_position->setText(count ? QString() : emptyTableText(m_table.isReadOnly()));
    else
        m_position->setText(QStringLiteral("%1 · %2 of %3")
                                .arg(m_table.current().TIName, locale.toString(qlonglong(position)),
                                    locale.toString(qlonglong(count))));
    m_position->show();
}

void ViewerForm::refresh()
{
    m_refreshPending = false;
    if (isImporting())
        return;
    const TIRecord& r = m_table.current();
    showRecord(r);
    // What could not be read is said, and taken back once a whole record shows.
    if (const QString error = m_table.currentError(); !error.isEmpty()) {
        m_ui->message({ r.TIName, error });
        m_showingReadError = true;
    } else if (m_showingReadError) {
        m_ui->message(QString());
        m_showingReadError = false;
    }
    m_page->titleList()->followCurrentRecord();
    if (m_page->markedPosition() != 0)
        m_page->markFound();
    showPosition();
}
