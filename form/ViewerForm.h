#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>

class ImportCommand;
class ImportRunner;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QtHostUi;
class TIList;
class TitleList;
struct TIRecord;
class TwipScale;

// The form: Page1 with all fields, the title list and the commands, Page2 with
// a larger view of the body, shown one at a time above the status line. Every
// field shows the table's current record and follows it.
class ViewerForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int defaultInfoDelay = 5000; // ms

    ViewerForm(TIList& table, QString workingDirectory, QWidget* parent = nullptr);
    ~ViewerForm() override;

    // How long About and the right mouse button keep InfoBox up.
    void setInfoDelay(int milliseconds) { m_infoDelay = milliseconds; }
    int infoDelay() const { return m_infoDelay; }

    QtHostUi& hostUi() { return *m_ui; }
    ImportCommand& importCommand();
    ImportRunner& importRunner() { return *m_runner; }
    // An import runs on its thread; the form keeps off the table meanwhile.
    bool isImporting() const;

    // The form's commands, as its buttons run them.
    void moveToPage1();
    void moveToPage2();
    void importTIs();
    void about();
    void emptyTable();

    // For the import run: the commands are off while it holds the table, and
    // the fields show the copies of records it hands out.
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
    void buildPage1(const TwipScale& scale);
    void buildPage2(const TwipScale& scale);
    // Coalesces the table's notices: an import assigns many fields per document.
    void recordChanged();
    void showInfo();
    void infoTimeUp();
    void mouseRightDown();
    void mouseRightUp();

    TIList& m_table;
    QString m_workingDirectory;
    QtHostUi* m_ui = nullptr;
    ImportRunner* m_runner = nullptr;
    int m_subscription = 0;
    bool m_refreshPending = false;
    bool m_busy = false;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_page1 = nullptr;
    QWidget* m_page2 = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_title = nullptr;
    TitleList* m_titleList = nullptr;
    QLineEdit* m_product = nullptr;
    QLineEdit* m_version = nullptr;
    QLineEdit* m_os = nullptr;
    QLineEdit* m_pagesField = nullptr;
    QLineEdit* m_date = nullptr;
    QPlainTextEdit* m_prereqs = nullptr;
    QPlainTextEdit* m_purpose = nullptr;
    QPlainTextEdit* m_audience = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QFrame* m_infoBox = nullptr;
    QLineEdit* m_name1 = nullptr;
    QLineEdit* m_title1 = nullptr;
    QPlainTextEdit* m_text1 = nullptr;

    int m_infoDelay = defaultInfoDelay;
    QTimer m_infoTimer;
    bool m_rightHeld = false;
};
