#pragma once

#include "form/FormCommands.h"
#include "form/FormPage.h"
#include "form/FormScreen.h"

#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DocumentsPanel;
class FindSource;
class FormMenus;
struct FindHit;
class HelpWindow;
class ImportCommand;
class ImportRunner;
class QAction;
class QtHostUi;
class StatusPosition;
class TableMenu;
class TIList;
struct TIRecord;

// The form: Page1 with all fields, the title list and the commands, Page2 with
// a larger view of the body, shown one at a time between the menu bar and the
// status line. Every field shows the table's current record and follows it.
//
// Every menu item and separator is a QAction named after its menu and command
// ("GoNext", "ViewZoomIn", "FileQuitSeparator"). The pages and their zoom are
// FormPage's, the menus FormMenus', and what the commands do FormCommands';
// the form runs a command only while the table is free.
class ViewerForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultInfoDelay = 5000; // ms
    static constexpr auto zoomSteps = FormPage::zoomSteps;

    ViewerForm(TIList& table, QString workingDirectory, QWidget* parent = nullptr);
    // On a given screen rather than the one the window opens on.
    ViewerForm(TIList& table, QString workingDirectory, const FormScreen& screen, QWidget* parent = nullptr);
    ~ViewerForm() override;

    // How long About and the right mouse button keep InfoBox up. Defined in
    // test builds only (tests/form/FormTesting.cpp).
    void setInfoDelay(int milliseconds);
    int infoDelay() const { return m_infoDelay; }

    QtHostUi& hostUi() { return *m_ui; }
    ImportCommand& importCommand();
    ImportRunner& importRunner() { return *m_runner; }
    // An import runs on its thread; the form keeps off the table meanwhile.
    bool isImporting() const;

    // Where the documents panel's search gets its hits; without one it only
    // lists. The source outlives the form or is set to nullptr before it goes.
    void setFindSource(FindSource* source);
    // The Documents dock, left of the page (View > Documents, F9).
    DocumentsPanel* documentsPanel() const { return m_documents; }

    // The form's commands, as its buttons run them.
    void moveToPage1();
    void moveToPage2();
    void importTIs();
    void about();
    void emptyTable();

    // The menu commands.
    void goFirst();
    void goPrevious();
    void goNext();
    void goLast();
    void goToTI();
    void openTitleList();
    void copy();
    void find();
    void findNext();
    void findPrevious();
    // Makes the hit's record current with the words marked in its memos.
    void showFound(const FindHit& hit, const QStringList& terms);
    void zoomIn();
    void zoomOut();
    void actualSize();
    // The page fills the window's space beside any docked panel, keeping
    // its proportions, until a zoom step is chosen.
    void zoomToFit();
    bool isFitting() const;
    void showKeyboardShortcuts();
    void aboutTIList();
    void exportDocuments();
    void printDocument();
    void copyDocument();
    // The documents chosen in the documents panel.
    void exportSelection();
    void copySelection();
    void pageSetup();
    // Help > Contents (F1): the user guide in its window, opened once.
    void showHelp();
    HelpWindow* helpWindow() const;
    // File > Open Table… and Recent Tables; their owner opens the table chosen.
    TableMenu* tableMenu() const;

    // The file and printer dialogs, replaceable so that tests can answer them.
    // The save chooser returns the path ("" to cancel) and sets the chosen filter,
    // starting from the suggested file name; the printer and page setups return
    // false to cancel.
    using SaveChooser = FormCommands::SaveChooser;
    using PrinterSetup = FormCommands::PrinterSetup;
    void setSaveChooser(SaveChooser chooser);
    void setPrinterSetup(PrinterSetup setup);
    void setPageSetup(PrinterSetup setup);

    double zoom() const;
    // Re-places the whole page at that zoom, which ends fitting.
    void setZoom(double zoom);

    // For the import run: the buttons, the title list, the documents panel's search and
    // every menu item are off while it holds the table, and the fields show
    // the copies of records it hands out.
    void setCommandsEnabled(bool enabled);
    void showRecord(const TIRecord& r);
    // The fields show the table's current record.
    void refresh();
    void reloadTitles();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Files and folders dropped on the form are imported: the two questions, then the run.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build();
    void showZoom();
    void describeForAccessibility();
    // Coalesces the table's notices: an import assigns many fields per document.
    void recordChanged();
    void updateActions();
    void updateZoomActions();
    void showPosition();
    void showInfo();
    void infoTimeUp();
    void mouseRightDown();
    void mouseRightUp();
    // Neither a run nor a command's question holds the table.
    bool tableFree() const;
    template <class Command> void whenTableFree(Command command);
    template <class Command> void whenNoRun(Command command);
    QWidget* copySource() const;
    void buildDocuments();
    // The screen has room for the panel beside the page at its design's size.
    bool roomForDocuments() const;
    void focusPage();

    TIList& m_table;
    QString m_workingDirectory;
    std::optional<FormScreen> m_givenScreen;
    QtHostUi* m_ui = nullptr;
    ImportRunner* m_runner = nullptr;
    FindSource* m_findSource = nullptr;
    DocumentsPanel* m_documents = nullptr;
    int m_subscription = 0;
    QMetaObject::Connection m_focusWatch;
    bool m_refreshPending = false;
    bool m_showingReadError = false;

    FormPage* m_page = nullptr;
    FormCommands* m_commands = nullptr;
    FormMenus* m_menus = nullptr;
    StatusPosition* m_position = nullptr;
    StatusPosition* m_zoomLevel = nullptr;

    int m_infoDelay = defaultInfoDelay;
    QTimer m_infoTimer;
    bool m_rightHeld = false;
};
