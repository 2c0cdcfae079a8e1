/*
 * Builds the window's menus once, from the constructor, and afterwards keeps their items in step
 * with the table, the search and the zoom. Triggering an item calls the matching ViewerForm
 * method. The actions are also gathered in m_actions, which setEnabled and takesKey go through.
 * setEnabled(true) enables items regardless of the table's state, so follow and followZoom have to
 * run after it to switch off those that do not apply.
 */
#include "form/FormMenus.h"

#include "form/DocumentsPanel.h"
#include "form/FormPage.h"
#include "form/TableMenu.h"
#include "form/ViewerForm.h"
#include "table/TIList.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>

#include <algorithm>
#include <cmath>

// build() reads the form's documents panel and the page's stack of pages, so both must exist
// before the menus are made.
FormMenus::FormMenus(ViewerForm& form, TIList& table, FormPage& page, QString workingDirectory)
    : QObject(&form)
    , m_form(form)
    , m_table(table)
    , m_page(page)
    , m_workingDirectory(std::move(workingDirectory))
{
    build();
}

// Tells whether a key belongs to a menu item now. A disabled item gives its key up: F3 is not
// taken while Find Next is off.
bool FormMenus::takesKey(const QKeySequence& pressed) const
{
    return std::any_of(m_actions.begin(), m_actions.end(),
        [&pressed](const QAction* a) { return a->isEnabled() && a->shortcuts().contains(pressed); });
}

// Reaches the items that follow() never touches, such as Import and Empty, so these stay as this
// call left them.
void FormMenus::setEnabled(bool enabled)
{
    for (QAction* a : m_actions)
        a->setEnabled(enabled);
}

// The form owns the action, and the menu merely shows it. A null command leaves the action
// unconnected, for the caller to connect.
QAction* FormMenus::addAction(
    QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys, void (ViewerForm::*command)())
{
    auto* action = new QAction(text, &m_form);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    // The page's buttons take no keys of their own: the window's keys are the menus'.
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    m_actions.push_back(action);
    if (command)
        connect(action, &QAction::triggered, &m_form, command);
    return action;
}

void FormMenus::build()
{
    QMenuBar* bar = m_form.menuBar();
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
    m_tableMenu = new TableMenu(file, m_workingDirectory, &m_form);
    // TableMenu makes these two itself, so they are added by hand; otherwise setEnabled and
    // takesKey would miss them. Disabling the submenu's own action closes off the whole list of
    // recent tables.
    m_actions.push_back(m_tableMenu->openAction());
    m_actions.push_back(m_tableMenu->recentMenu()->menuAction());
    separator(file, "FileExportSeparator");
    m_export = addAction(file, "FileExport", tr("&Export…"), Keys {}, &ViewerForm::exportDocuments);
    m_print = addAction(file, "FilePrint", tr("&Print…"), Keys { QKeySequence::Print }, &ViewerForm::printDocument);
    addAction(file, "FilePageSetup", tr("Page Set&up…"), Keys {}, &ViewerForm::pageSetup);
    separator(file, "FileQuitSeparator");
    QAction* quit = addAction(file, "FileQuit", tr("&Quit"), Keys { Qt::CTRL | Qt::Key_Q }, nullptr);
    // On macOS the role lets Qt move the item to the application menu.
    quit->setMenuRole(QAction::QuitRole);
    // Connected apart, because close() belongs to QWidget and returns bool, which does not fit
    // addAction's command type.
    connect(quit, &QAction::triggered, &m_form, &QWidget::close);

    QMenu* edit = menu("EditMenu", tr("&Edit"));
    m_copy = addAction(edit, "EditCopy", tr("&Copy"), Keys { QKeySequence::Copy }, &ViewerForm::copy);
    m_copyDocument = addAction(edit, "EditCopyDocument", tr("Copy &Document"), Keys {}, &ViewerForm::copyDocument);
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
    // A group is exclusive by default, so checking one page's item unchecks the other's.
    auto* pages = new QActionGroup(&m_form);
    for (QAction* a : { m_page1Action, m_page2Action }) {
        a->setCheckable(true);
        pages->addAction(a);
    }
    m_page1Action->setChecked(true);
    // The pages may outlast the page object as the window goes.
    QStackedWidget* shown = m_page.pages();
    // Follows the page however it was changed, for instance by opening the title list. setChecked
    // does not emit triggered, so marking an item does not call moveToPage1 or moveToPage2 again.
    connect(shown, &QStackedWidget::currentChanged, this, [this, shown, page2 = m_page.page2()] {
        (shown->currentWidget() == page2 ? m_page2Action : m_page1Action)->setChecked(true);
    });

    QMenu* view = menu("ViewMenu", tr("&View"));
    // On a US keyboard plus needs Shift; Ctrl with the equals sign lets the same key work without
    // it.
    m_zoomIn = addAction(view, "ViewZoomIn", tr("Zoom &In"), Keys { Qt::CTRL | Qt::Key_Equal, QKeySequence::ZoomIn },
        &ViewerForm::zoomIn);
    m_zoomOut
        = addAction(view, "ViewZoomOut", tr("Zoom &Out"), Keys { Qt::CTRL | Qt::Key_Minus }, &ViewerForm::zoomOut);
    m_actualSize
        = addAction(view, "ViewActualSize", tr("&Actual Size"), Keys { Qt::CTRL | Qt::Key_0 }, &ViewerForm::actualSize);
    m_zoomToFit
        = addAction(view, "ViewZoomToFit", tr("Zoom to &Fit"), Keys { Qt::CTRL | Qt::Key_9 }, &ViewerForm::zoomToFit);
    // A click flips the mark by itself; followZoom sets it back to what the page is really doing.
    m_zoomToFit->setCheckable(true);
    separator(view, "ViewDocumentsSeparator");
    // The panel supplies this action, so it bypasses addAction: name, key, shortcut context and
    // entry in m_actions are set here one by one.
    QAction* documents = m_form.documentsPanel()->toggleViewAction();
    documents->setObjectName(QStringLiteral("ViewDocuments"));
    documents->setText(tr("&Documents"));
    documents->setShortcut(Qt::Key_F9);
    documents->setShortcutContext(Qt::WindowShortcut);
    view->addAction(documents);
    m_actions.push_back(documents);

    QMenu* help = menu("HelpMenu", tr("&Help"));
    addAction(help, "HelpContents", tr("&Contents"), Keys { Qt::Key_F1 }, &ViewerForm::showHelp);
    addAction(help, "HelpShortcuts", tr("&Keyboard Shortcuts"), Keys {}, &ViewerForm::showKeyboardShortcuts);
    QAction* aboutAction = addAction(help, "HelpAbout", tr("&About TI List"), Keys {}, &ViewerForm::aboutTIList);
    aboutAction->setMenuRole(QAction::AboutRole);
}

void FormMenus::follow(bool copyable, bool findable)
{
    const int64_t position = m_table.currentPosition();
    const int64_t count = m_table.recordCount();
    // True when the current record is in the table: not pending, and at a position from 1 up. At 1
    // of 5, First and Previous are off while Next and Last are on; at 5 of 5 it is the reverse.
    // With a pending record all four are off.
    const bool stored = !m_table.hasPendingRecord() && position >= 1;
    m_first->setEnabled(stored && position > 1);
    m_previous->setEnabled(stored && position > 1);
    m_next->setEnabled(stored && position < count);
    m_last->setEnabled(stored && position < count);
    // Going to a TI or opening the title list needs records but no current one.
    m_goTo->setEnabled(count > 0);
    m_titleListAction->setEnabled(count > 0);
    m_copy->setEnabled(copyable);
    // Export asks for records alone, since without a stored current record it exports all
    // documents. Print and Copy Document need that record.
    m_export->setEnabled(count > 0);
    m_print->setEnabled(stored);
    m_copyDocument->setEnabled(stored);
    // Find shows the panel, which lists and filters without a search too.
    m_find->setEnabled(true);
    m_findNext->setEnabled(findable);
    m_findPrevious->setEnabled(findable);
}

void FormMenus::followZoom()
{
    // Zooming in stops where the window would no longer fit the screen.
    const auto next = std::upper_bound(FormPage::zoomSteps.begin(), FormPage::zoomSteps.end(), m_page.zoom() + 1e-9);
    // The test for the end comes first, as there is no step to read there. The margins match those
    // in FormCommands, so an enabled item finds a step to go to.
    m_zoomIn->setEnabled(next != FormPage::zoomSteps.end() && m_page.fits(*next));
    m_zoomOut->setEnabled(m_page.zoom() > FormPage::zoomSteps.front() + 1e-9);
    // Compared with a margin, because a zoom reached by calculation may miss 1.0 by a rounding
    // error.
    m_actualSize->setEnabled(std::abs(m_page.zoom() - 1.0) > 1e-9);
    m_zoomToFit->setChecked(m_page.isFitting());
}
