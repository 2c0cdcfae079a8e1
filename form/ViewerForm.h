#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>

class ImportCommand;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QtHostUi;
class TIList;
class TitleList;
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
    ImportCommand& importCommand() { return *m_import; }

    // The form's commands, as its buttons run them.
    void moveToPage1();
    void moveToPage2();
    void importTIs();
    void about();
    void emptyTable();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPage1(const TwipScale& scale);
    void buildPage2(const TwipScale& scale);
    void reloadTitles();
    // Coalesces the table's notices: an import assigns many fields per document.
    void recordChanged();
    void refresh();
    void showInfo();
    void infoTimeUp();
    void mouseRightDown();
    void mouseRightUp();
    // The stop box text of a command the read-only table cannot run.
    QString readOnlyText(const QString& consequence) const;

    TIList& m_table;
    QString m_workingDirectory;
    QtHostUi* m_ui = nullptr;
    std::unique_ptr<ImportCommand> m_import;
    int m_subscription = 0;
    bool m_refreshPending = false;
    bool m_busy = false;
    bool m_showingReadError = false;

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
