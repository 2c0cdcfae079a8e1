#include "form/ViewerForm.h"

#include "form/DocumentsPanel.h"
#include "form/FormCommands.h"
#include "form/FormMenus.h"
#include "form/FormPage.h"
#include "form/HelpWindow.h"
#include "form/ImportRunner.h"
#include "form/StatusPosition.h"
#include "form/TableMenu.h"
#include "form/TitleList.h"
#include "form/TwipScale.h"
#include "host/qt/QtHostUi.h"
#include "import/ImportCommand.h"
#include "table/TIList.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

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
    m_commands = new FormCommands(*this, m_table, *m_ui, *m_runner, *m_page, m_workingDirectory);
    connect(m_commands, &FormCommands::emptied, this, &ViewerForm::updateActions);
    connect(m_runner, &ImportRunner::tableTaken, this, [this] { setCommandsEnabled(false); });
    connect(m_runner, &ImportRunner::tableReleased, this, [this] {
        setCommandsEnabled(true);
        refresh();
    });
    connect(m_runner, &ImportRunner::recordCopied, this, &ViewerForm::showRecord);
    connect(m_runner, &ImportRunner::recordsStored, this,
        [this](const std::vector<std::pair<int64_t, TIRecord>>& records) { m_documents->arrived(records); });
    connect(m_runner, &ImportRunner::titlesChanged, this, &ViewerForm::reloadTitles);
    connect(m_runner, &ImportRunner::closeWanted, this, &QWidget::close);
    setAcceptDrops(true);

    m_infoTimer.setSingleShot(true);
    m_infoTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait early
    connect(&m_infoTimer, &QTimer::timeout, this, &ViewerForm::infoTimeUp);

    buildDocuments();
    m_menus = new FormMenus(*this, m_table, *m_page, m_workingDirectory);
    updateActions();
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { updateActions(); });

    m_page->sizeWindow();
    describeForAccessibility();
    m_page->restoreWindow();

    m_subscription = m_table.subscribe([this] { recordChanged(); });
    // The list's open event.
    reloadTitles();
    refresh();
}

void ViewerForm::buildDocuments()
{
    DocumentsPanel::Form form;
    form.show = [this](const FindHit& hit, const QStringList& terms) { showFound(hit, terms); };
    form.focusPage = [this] { focusPage(); };
    form.copy = [this] { copySelection(); };
    form.exportSelection = [this] { exportSelection(); };
    form.print = [this] { printDocument(); };
    m_documents = new DocumentsPanel(m_table, std::move(form), this);
    addDockWidget(Qt::LeftDockWidgetArea, m_documents);
    // At the first start where there is room; afterwards as the window was
    // left, before the first zoom is chosen for the window with or without it.
    const QSettings settings(QStringLiteral("TI List"), QStringLiteral("TI List"));
    if (settings.contains(QStringLiteral("window/geometry")))
        restoreState(settings.value(QStringLiteral("window/state")).toByteArray());
    else if (!roomForDocuments())
        m_documents->hide();
    // Shown or hidden by the user: the window grows or shrinks by the panel, the page keeps its size.
    connect(m_documents->toggleViewAction(), &QAction::triggered, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (isMaximized() || isFullScreen())
                return;
            layout()->invalidate();
            layout()->activate();
            const QRect available = (m_givenScreen ? *m_givenScreen : FormScreen::of(screen())).available;
            QSize wanted = sizeHint();
            if (!available.isEmpty())
                wanted = wanted.boundedTo(available.size() - (frameGeometry().size() - geometry().size()));
            resize(wanted);
        });
    });
}

bool ViewerForm::roomForDocuments() const
{
    const FormScreen s = m_givenScreen ? *m_givenScreen : FormScreen::of(screen());
    if (s.available.isEmpty())
        return false;
    const TwipScale page(s.dpiX, s.dpiY, 1.0);
    // The window's frame is not known yet: room for a usual one.
    const int frame = 16;
    return s.available.width() >= page.x(8970) + m_documents->sizeHint().width() + frame;
}

void ViewerForm::focusPage()
{
    const bool second = m_page->pages()->currentWidget() == m_page->page2();
    if (auto* field = findChild<QLineEdit*>(second ? QStringLiteral("TIName1") : QStringLiteral("TIName")))
        field->setFocus(Qt::ShortcutFocusReason);
}

void ViewerForm::setFindSource(FindSource* source)
{
    m_findSource = source;
    m_documents->setSource(source);
    updateActions();
}

void ViewerForm::find()
{
    whenTableFree([this] { m_documents->open(); });
}

void ViewerForm::findNext()
{
    whenTableFree([this] { m_documents->showNextHit(); });
}

void ViewerForm::findPrevious()
{
    whenTableFree([this] { m_documents->showPreviousHit(); });
}

void ViewerForm::exportSelection()
{
    whenTableFree([this] { m_commands->exportDocuments(m_documents->selectedPositions()); });
}

void ViewerForm::copySelection()
{
    whenTableFree([this] { m_commands->copyDocuments(m_documents->selectedPositions()); });
}

void ViewerForm::showFound(const FindHit& hit, const QStringList& terms)
{
    if (!tableFree())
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

ImportCommand& ViewerForm::importCommand()
{
    return m_runner->command();
}

bool ViewerForm::isImporting() const
{
    return m_runner && m_runner->holdsTable();
}

bool ViewerForm::tableFree() const
{
    return !(m_commands && m_commands->isBusy()) && !isImporting();
}

// Every command that reaches the table comes through here, from a menu, a
// key, a button or a drop: while a run holds the table, or another command
// waits on its question, it does nothing.
template <class Command> void ViewerForm::whenTableFree(Command command)
{
    if (tableFree())
        command();
}

// The page's zoom stays while a run holds the table, not while a question waits.
template <class Command> void ViewerForm::whenNoRun(Command command)
{
    if (!isImporting())
        command();
}

void ViewerForm::importTIs()
{
    // The run goes on its own thread; a second press meanwhile starts nothing.
    whenTableFree([this] { m_commands->importTIs(); });
}

void ViewerForm::emptyTable()
{
    whenTableFree([this] { m_commands->emptyTable(); });
}

void ViewerForm::goFirst()
{
    whenTableFree([this] { m_commands->goFirst(); });
}

void ViewerForm::goPrevious()
{
    whenTableFree([this] { m_commands->goPrevious(); });
}

void ViewerForm::goNext()
{
    whenTableFree([this] { m_commands->goNext(); });
}

void ViewerForm::goLast()
{
    whenTableFree([this] { m_commands->goLast(); });
}

void ViewerForm::goToTI()
{
    whenTableFree([this] { m_commands->goToTI(); });
}

void ViewerForm::openTitleList()
{
    whenTableFree([this] { m_commands->openTitleList(); });
}

void ViewerForm::exportDocuments()
{
    whenTableFree([this] { m_commands->exportDocuments(); });
}

void ViewerForm::printDocument()
{
    whenTableFree([this] { m_commands->printDocument(); });
}

void ViewerForm::pageSetup()
{
    whenTableFree([this] { m_commands->pageSetup(); });
}

void ViewerForm::copyDocument()
{
    whenNoRun([this] { m_commands->copyDocument(); });
}

void ViewerForm::zoomIn()
{
    whenNoRun([this] { m_commands->zoomIn(); });
}

void ViewerForm::zoomOut()
{
    whenNoRun([this] { m_commands->zoomOut(); });
}

void ViewerForm::actualSize()
{
    whenNoRun([this] { m_commands->actualSize(); });
}

void ViewerForm::showHelp()
{
    m_commands->showHelp();
}

void ViewerForm::showKeyboardShortcuts()
{
    m_commands->showKeyboardShortcuts();
}

void ViewerForm::aboutTIList()
{
    m_commands->aboutTIList();
}

HelpWindow* ViewerForm::helpWindow() const
{
    return m_commands->helpWindow();
}

void ViewerForm::setSaveChooser(SaveChooser chooser)
{
    m_commands->setSaveChooser(std::move(chooser));
}

void ViewerForm::setPrinterSetup(PrinterSetup setup)
{
    m_commands->setPrinterSetup(std::move(setup));
}

void ViewerForm::setPageSetup(PrinterSetup setup)
{
    m_commands->setPageSetup(std::move(setup));
}

void ViewerForm::setCommandsEnabled(bool enabled)
{
    for (const char* name : { "Page2Button", "ImportButton", "AboutButton", "EmptyButton", "Page1Button" }) {
        if (auto* b = findChild<QPushButton*>(QLatin1String(name)))
            b->setEnabled(enabled);
    }
    m_page->titleList()->setEnabled(enabled);
    m_documents->setBusy(!enabled);
    // The run's Cancel is in the status line (and Esc), not in a menu.
    if (!enabled) {
        m_menus->setEnabled(false);
        // The position would read the table the run is writing.
        m_position->hide();
        return;
    }
    m_menus->setEnabled(true);
    updateActions();
    updateZoomActions();
    showPosition();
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

void ViewerForm::updateActions()
{
    // The focus moves during a run too; the items stay off till it ends.
    if (!m_menus || isImporting())
        return;
    m_menus->follow(copySource() != nullptr, m_findSource != nullptr);
}

void ViewerForm::updateZoomActions()
{
    if (m_menus)
        m_menus->followZoom();
}

TableMenu* ViewerForm::tableMenu() const
{
    return m_menus->tableMenu();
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

bool ViewerForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // A field would keep Ctrl+Home, Ctrl+End and Ctrl+C for its own
        // cursor; on this form they are the menus' keys.
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (m_menus && m_menus->takesKey(pressed)) {
            event->ignore();
            return true;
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
    if (m_commands->isBusy() || !m_runner->mayClose()) {
        event->ignore();
        return;
    }
    m_page->saveWindow();
    m_documents->saveSettings();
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
    if (tableFree() && !droppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void ViewerForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    whenTableFree([&] {
        event->acceptProposedAction();
        m_commands->importPaths(paths);
    });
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

void ViewerForm::showPosition()
{
    if (!tableFree())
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
    m_documents->followTable();
    m_documents->follow(m_table.hasPendingRecord() ? 0 : m_table.currentPosition());
    if (m_page->markedPosition() != 0)
        m_page->markFound();
    showPosition();
}
