#pragma once

#include "form/FormExport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class FormPage;
class HelpWindow;
class ImportRunner;
class QMainWindow;
class QPrinter;
class QtHostUi;
class TIList;

// What the form's buttons and menu items do to the table, the files and the
// printer. The form runs each one only while the table is free (see
// ViewerForm::whenTableFree), so none of them asks for itself.
class FormCommands : public QObject {
    Q_OBJECT

public:
    // The save chooser returns the path ("" to cancel) and sets the chosen filter,
    // starting from the suggested file name; the printer and page setups return
    // false to cancel.
    using SaveChooser
        = std::function<QString(const QStringList& filters, QString* chosenFilter, const QString& suggestedName)>;
    using PrinterSetup = std::function<bool(QPrinter& printer)>;

    FormCommands(QMainWindow& window, TIList& table, QtHostUi& ui, ImportRunner& runner, FormPage& page,
        QString workingDirectory);

    // True while a command waits on its question or writes an export: the
    // table is its own meanwhile.
    bool isBusy() const { return m_busy; }

    void importTIs();
    // Files and folders dropped on the form.
    void importPaths(const QStringList& paths);
    void emptyTable();
    void goFirst();
    void goPrevious();
    void goNext();
    void goLast();
    void goToTI();
    void openTitleList();
    void zoomIn();
    void zoomOut();
    void actualSize();
    void exportDocuments();
    void printDocument();
    void copyDocument();
    // The records at positions (1-based), as the documents panel chose them.
    void exportDocuments(const std::vector<int64_t>& positions);
    void copyDocuments(const std::vector<int64_t>& positions);
    void pageSetup();
    void showHelp();
    void showKeyboardShortcuts();
    void aboutTIList();

    HelpWindow* helpWindow() const { return m_helpWindow; }
    void setSaveChooser(SaveChooser chooser) { m_chooseSaveFile = std::move(chooser); }
    void setPrinterSetup(PrinterSetup setup) { m_setUpPrinter = std::move(setup); }
    void setPageSetup(PrinterSetup setup) { m_setUpPage = std::move(setup); }

signals:
    // The table was emptied, or was not: the menus follow what it holds.
    void emptied();

private:
    // The stop box text of a command the read-only table cannot run.
    QString readOnlyText(const QString& consequence) const;
    // The save dialog's path, with the file type's extension; "" to cancel.
    QString chooseExportFile(FormExport::Scope scope, const QString& tiName);
    // The file type of path as chosen; false, having said why, when there is none.
    bool exportFormat(const QString& path, ExportFormat& format);

    QMainWindow& m_window;
    TIList& m_table;
    QtHostUi& m_ui;
    ImportRunner& m_runner;
    FormPage& m_page;
    QString m_workingDirectory;
    bool m_busy = false;
    SaveChooser m_chooseSaveFile;
    PrinterSetup m_setUpPrinter;
    PrinterSetup m_setUpPage;
    QString m_exportFilter; // the file type chosen last
    HelpWindow* m_helpWindow = nullptr;
};
