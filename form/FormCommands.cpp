/*
 * Carries out the form's commands on the table, the files and the printer. Import and emptying
 * first refuse a read-only table, while moving, printing and copying check the position or the
 * record count. An export goes through chooseExportFile, which records the file type in
 * m_exportFilter, then exportFormat, which reads it, then FormExport::run. m_busy is raised while
 * the table is emptied or exported, so that isBusy can hold other work back. The save, print and
 * page setup dialogs give way to the functions set in their place.
 */
#include "form/FormCommands.h"

#include "export/TableRecordSource.h"
#include "form/DocumentCopy.h"
#include "form/DocumentPrinter.h"
#include "form/FormPage.h"
#include "form/HelpWindow.h"
#include "form/ImportRunner.h"
#include "form/TitleList.h"
#include "host/qt/DialogScript.h"
#include "host/qt/QtHostUi.h"
#include "table/TIList.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The program sets the whole version, with what git describe says of the build.
QString version()
{
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? QStringLiteral(TILIST_VERSION) : set;
}

} // namespace

// The window is the Qt parent. Table, host, runner and page are kept as references, so they must
// outlive the commands.
FormCommands::FormCommands(
    QMainWindow& window, TIList& table, QtHostUi& ui, ImportRunner& runner, FormPage& page, QString workingDirectory)
    : QObject(&window)
    , m_window(window)
    , m_table(table)
    , m_ui(ui)
    , m_runner(runner)
    , m_page(page)
    , m_workingDirectory(std::move(workingDirectory))
{
}

// Damage to the table is named before the folder's reason. The reason goes in brackets, and is
// dropped when it would only repeat the title: "TILIST.DB is read-only (reason), so nothing can be
// imported."
QString FormCommands::readOnlyText(const QString& consequence) const
{
    const QString title = QStringLiteral("TILIST.DB is read-only");
    // A table cut short is read-only for what it lacks.
    QString why = m_table.damage();
    if (why.isEmpty())
        why = TIList::readOnlyReason(QFileInfo(m_table.path()).absolutePath());
    const QString detail = why.isEmpty() || why == title ? QString() : QStringLiteral(" (") + why + u')';
    return title + detail + QStringLiteral(", so ") + consequence + u'.';
}

void FormCommands::importTIs()
{
    if (m_table.isReadOnly()) {
        m_ui.msgStop(QStringLiteral("Import TI's"), readOnlyText(QStringLiteral("nothing can be imported")));
        return;
    }
    m_runner.pushButton();
}

// Refuses in the same words as importTIs, so a drop and the menu item answer alike.
void FormCommands::importPaths(const QStringList& paths)
{
    if (m_table.isReadOnly()) {
        m_ui.msgStop(QStringLiteral("Import TI's"), readOnlyText(QStringLiteral("nothing can be imported")));
        return;
    }
    m_runner.importPaths(paths);
}

void FormCommands::emptyTable()
{
    if (m_table.isReadOnly()) {
        m_ui.msgStop(QStringLiteral("DELETE TILIST.DB"), readOnlyText(QStringLiteral("it cannot be emptied")));
        return;
    }
    // Raised before the question, because the table must stay as it is while the user decides, and
    // held until the table is back on its first record.
    m_busy = true;
    // No is the default: Enter on this question must not erase the table.
    const QString answer = m_ui.msgQuestion(QStringLiteral("DELETE TILIST.DB"),
        QStringLiteral("Do you want to delete all TI's from TILIST.DB?"), QtHostUi::DefaultAnswer::No);
    if (answer == u"Yes") {
        const Status emptied = m_table.empty();
        if (!emptied)
            m_ui.msgStop(QStringLiteral("DELETE TILIST.DB"),
                QStringLiteral("TILIST.DB could not be emptied: ") + emptied.error());
    }
    // Runs after No and after a failure too: the title list gets its source again and the table
    // goes home, whatever was answered.
    m_page.titleList()->setDataSource(QLatin1String(TitleList::titleSource));
    m_table.home();
    // Lowered before the signal, so that whoever handles emptied() finds the commands free again.
    m_busy = false;
    emit emptied();
}

void FormCommands::goFirst()
{
    m_table.home();
}

// Positions count from 1, so at 1, or at 0 with no current record, nothing moves.
void FormCommands::goPrevious()
{
    if (m_table.currentPosition() > 1)
        m_table.moveToRecord(m_table.currentPosition() - 1);
}

// With 5 records, position 4 moves to 5 and position 5 stays. Position 0 in a table that holds
// records moves to 1.
void FormCommands::goNext()
{
    if (m_table.currentPosition() < m_table.recordCount())
        m_table.moveToRecord(m_table.currentPosition() + 1);
}

void FormCommands::goLast()
{
    // An empty table has no last record, and 0 is not a position to move to.
    if (m_table.recordCount() > 0)
        m_table.moveToRecord(m_table.recordCount());
}

void FormCommands::goToTI()
{
    if (m_table.recordCount() == 0)
        return;
    QString typed;
    // The answer comes back in typed. Text that tiNameOf turns into an empty name ends the command
    // without a message.
    m_ui.view(typed, QStringLiteral("Go to TI (name or number)"));
    const QString name = tiNameOf(typed);
    if (name.isEmpty())
        return;
    if (!m_table.locate(QStringLiteral("tiname"), name))
        m_ui.msgStop(QStringLiteral("Go to TI"), QStringLiteral("%1 is not in TILIST.DB.").arg(name));
}

void FormCommands::openTitleList()
{
    m_page.pages()->setCurrentWidget(m_page.page1());
    m_page.titleList()->openList();
}

void FormCommands::zoomIn()
{
    // Finds the first step clearly above the present zoom. The small margin absorbs rounding: a
    // zoom held as 0.9999999999 must not find a step of 1.0 again and appear stuck. Past the
    // largest step nothing happens.
    const auto next = std::upper_bound(FormPage::zoomSteps.begin(), FormPage::zoomSteps.end(), m_page.zoom() + 1e-9);
    if (next != FormPage::zoomSteps.end())
        m_page.setZoom(*next);
}

void FormCommands::zoomOut()
{
    // Finds the first step not below the present zoom, then takes the one before it. A zoom
    // between two steps, as fitting may leave it, drops to the lower of them; at the smallest step
    // there is none before, so nothing changes.
    const auto below = std::lower_bound(FormPage::zoomSteps.begin(), FormPage::zoomSteps.end(), m_page.zoom() - 1e-9);
    if (below != FormPage::zoomSteps.begin())
        m_page.setZoom(*(below - 1));
}

void FormCommands::actualSize()
{
    m_page.setZoom(1.0);
}

void FormCommands::showKeyboardShortcuts()
{
    QDialog dialog(&m_window);
    dialog.setWindowTitle(tr("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTreeWidget(&dialog);
    table->setObjectName(QStringLiteral("ShortcutList"));
    table->setColumnCount(2);
    table->setHeaderLabels({ tr("Command"), tr("Keys") });
    table->setRootIsDecorated(false);
    QStringList lines;
    // Each row goes to the tree on screen and, with a tab between command and keys, to the plain
    // lines given to DialogScript.
    auto row = [&](const QString& command, const QString& keys) {
        new QTreeWidgetItem(table, { command, keys });
        lines << command + u'\t' + keys;
    };
    // From the menus themselves, so that the list never differs from them.
    for (QAction* top : m_window.menuBar()->actions()) {
        // Entries on the bar that open no menu are passed over, as are separators and items
        // without keys below.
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
            // Strips the mnemonic and the ellipsis: "&File" and "&Import TI's…" become "File ›
            // Import TI's". Alternative keys share one cell, parted by commas.
            row(menuName + QStringLiteral(" › ") + a->text().remove(u'&').remove(u'…'),
                keys.join(QStringLiteral(", ")));
        }
    }
    // These keys belong to no menu action, so the loop above cannot find them. They also ensure
    // that row 0 exists for the size hint below.
    row(tr("Title list: previous / next record"), tr("Up, Down"));
    row(tr("Title list: first / last record"), tr("Home, End"));
    row(tr("Show the about box"), tr("Right mouse button on the form"));
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
    // Wide enough for both columns with 40 pixels to spare, and two rows taller than the list: 30
    // entries get the height of 32.
    table->setMinimumSize(table->columnWidth(0) + table->columnWidth(1) + 40,
        table->sizeHintForRow(0) * (table->topLevelItemCount() + 2));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Must come before exec(), which does not return until the dialog is closed.
    DialogScript::answer(&dialog, { QStringLiteral("list"), dialog.windowTitle(), lines.join(u'\n') });
    dialog.exec();
}

void FormCommands::exportDocuments()
{
    if (m_table.recordCount() == 0)
        return;
    // All documents is the choice without asking when there is no stored current record, since the
    // question would offer a document that cannot be exported.
    FormExport::Scope scope = FormExport::Scope::AllDocuments;
    if (m_table.currentPosition() >= 1 && !m_table.hasPendingRecord()) {
        QMessageBox box(QMessageBox::Question, tr("Export"), tr("Export the current document or all documents?"),
            QMessageBox::NoButton, &m_window);
        QPushButton* current = box.addButton(tr("Current Document"), QMessageBox::AcceptRole);
        box.addButton(tr("All Documents"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(current);
        box.setEscapeButton(cancel);
        DialogScript::answer(&box, { QStringLiteral("question"), box.windowTitle(), box.text() });
        box.exec();
        // A box closed without a button counts as cancelled, not as All Documents.
        if (box.clickedButton() == cancel || !box.clickedButton())
            return;
        if (box.clickedButton() == current)
            scope = FormExport::Scope::CurrentDocument;
    }
    const QString path
        = chooseExportFile(scope, scope == FormExport::Scope::CurrentDocument ? m_table.current().TIName : QString());
    ExportFormat format {};
    if (path.isEmpty() || !exportFormat(path, format))
        return;
    // keepRepainting runs in the middle of the export, so the table is marked as taken until the
    // export returns. The result is told after the mark is lifted.
    m_busy = true;
    const Status exported
        = FormExport::run(m_table, scope, format, path, [this](int64_t, int64_t) { m_ui.keepRepainting(); });
    m_busy = false;
    if (!exported)
        m_ui.msgStop(tr("Export"), exported.error());
    else
        m_ui.message(tr("Exported to %1").arg(path));
}

void FormCommands::printDocument()
{
    if (m_table.hasPendingRecord() || m_table.currentPosition() < 1)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_table.current().TIName);
    // Set before the dialog opens, so that it starts from this layout and the user can still
    // change it.
    printer.setPageLayout(DocumentPrinter::pageLayoutFor(printer));
    bool accepted = false;
    if (m_setUpPrinter) {
        accepted = m_setUpPrinter(printer);
    } else {
        QPrintDialog dialog(&printer, &m_window);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;
    DocumentPrinter documentPrinter(printer);
    if (!documentPrinter.print(m_table.current()))
        m_ui.msgStop(tr("Print"), documentPrinter.errorString());
}

bool FormCommands::exportFormat(const QString& path, ExportFormat& format)
{
    // Call after chooseExportFile, which has just set m_exportFilter. format is left as it was
    // when false is returned.
    const std::optional<ExportFormat> chosen = FormExport::formatFor(m_exportFilter, path);
    if (!chosen) {
        m_ui.msgStop(tr("Export"), tr("%1: choose a file type to export to.").arg(path));
        return false;
    }
    format = *chosen;
    return true;
}

void FormCommands::exportDocuments(const std::vector<int64_t>& positions)
{
    if (positions.empty())
        return;
    QString tiName;
    // A single record lends its name to the suggestion: position 3 reads names.at(2). When the
    // position is out of range or the name is empty, the dialog suggests the name for all
    // documents. The scope matters to the dialog alone; the export goes by positions.
    if (positions.size() == 1) {
        const TextColumn& names = m_table.names();
        if (positions.front() >= 1 && positions.front() <= names.size())
            tiName = names.at(qsizetype(positions.front() - 1));
    }
    const QString path = chooseExportFile(
        tiName.isEmpty() ? FormExport::Scope::AllDocuments : FormExport::Scope::CurrentDocument, tiName);
    ExportFormat format {};
    if (path.isEmpty() || !exportFormat(path, format))
        return;
    m_busy = true;
    const Status exported
        = FormExport::run(m_table, positions, format, path, [this](int64_t, int64_t) { m_ui.keepRepainting(); });
    m_busy = false;
    if (!exported)
        m_ui.msgStop(tr("Export"), exported.error());
    else
        m_ui.message(tr("Exported to %1").arg(path));
}

void FormCommands::copyDocuments(const std::vector<int64_t>& positions)
{
    // The current record is already in memory, so the table file need not be opened for it.
    if (positions.size() == 1 && positions.front() == m_table.currentPosition()) {
        copyDocument();
        return;
    }
    if (positions.empty())
        return;
    // Read beside the current record, which stays as it is.
    auto source = TableRecordSource::open(m_table.path());
    if (!source) {
        m_ui.msgStop(tr("Copy Document"), source.error());
        return;
    }
    QStringList documents;
    // Positions count from 1 and the source from 0. The clipboard is set after the loop, so one
    // unreadable record leaves its former contents in place instead of half a selection.
    for (const int64_t p : positions) {
        const Result<TIRecord> record = (*source)->record(p - 1);
        if (!record) {
            m_ui.msgStop(tr("Copy Document"), record.error());
            return;
        }
        documents << DocumentCopy::text(*record);
    }
    QGuiApplication::clipboard()->setText(documents.join(u'\n'));
}

QString FormCommands::chooseExportFile(FormExport::Scope scope, const QString& tiName)
{
    const QStringList filters = FormExport::nameFilters();
    // The first call finds m_exportFilter empty and starts with the first file type; later calls
    // start with the type used last.
    if (!filters.contains(m_exportFilter))
        m_exportFilter = filters.value(0);
    const QString suggested = FormExport::suggestedName(scope, tiName, m_exportFilter);
    QString filter = m_exportFilter;
    const QString chosen = m_chooseSaveFile ? m_chooseSaveFile(filters, &filter, suggested)
                                            : FormExport::chooseFile(&m_window, m_workingDirectory, suggested, &filter);
    if (chosen.isEmpty())
        return {};
    // Kept once a file was chosen, even if replacing it is then refused. A cancelled dialog leaves
    // the former type.
    m_exportFilter = filter;
    // "all" typed for CSV becomes "all.csv" here. When the name is unchanged there is no second
    // question.
    const QString path = FormExport::withExtension(chosen, filter);
    // The dialog asked about the name as typed; the file written is another.
    if (path != chosen && QFileInfo::exists(path)
        && m_ui.msgQuestion(tr("Export"),
               tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
               QtHostUi::DefaultAnswer::No)
            != u"Yes")
        return {};
    return path;
}

void FormCommands::pageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(DocumentPrinter::pageLayoutFor(printer));
    bool accepted = false;
    if (m_setUpPage) {
        accepted = m_setUpPage(printer);
    } else {
        QPageSetupDialog dialog(&printer, &m_window);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // The layout is handed to DocumentPrinter, where printDocument asks for its own; a cancelled
    // dialog changes nothing.
    if (accepted)
        DocumentPrinter::setChosenPageLayout(printer.pageLayout());
}

void FormCommands::showHelp()
{
    // The window is made on first use and shown again afterwards. When no guide is found the
    // pointer stays null, so the next call searches again. Raising and activating bring forward a
    // window that is already open behind others.
    if (!m_helpWindow) {
        const QString guide = HelpWindow::findGuide(QCoreApplication::applicationDirPath());
        if (guide.isEmpty()) {
            m_ui.msgStop(tr("TI List Help"),
                tr("The user guide is not installed: %1 is in none of\n%2")
                    .arg(QLatin1String(HelpWindow::guideName),
                        HelpWindow::guideCandidates(QCoreApplication::applicationDirPath()).join(u'\n')));
            return;
        }
        m_helpWindow = new HelpWindow(guide, &m_window);
    }
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void FormCommands::copyDocument()
{
    // A pending record is not stored yet and position 0 is no record; in both cases the clipboard
    // keeps what it has.
    if (m_table.hasPendingRecord() || m_table.currentPosition() < 1)
        return;
    DocumentCopy::copy(m_table.current());
}

void FormCommands::aboutTIList()
{
    const QString title = tr("About TI List");
    const QString text = tr("TI List %1\n\nKeeps TI documents, the technical information text files, in the table "
                            "TILIST.DB and shows them one at a time.\n\nBuilt with Qt %2.")
                             .arg(version(), QString::fromLatin1(qVersion()));
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, &m_window);
    DialogScript::answer(&box, { QStringLiteral("about"), box.windowTitle(), box.text() });
    box.exec();
}
