#pragma once

#include "form/FindSource.h"

#include <QDockWidget>
#include <QStringList>
#include <QTimer>

#include <thread>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class DocumentsModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class TIList;
struct TIRecord;

// Documents: every record in a list beside the page, with a search field on
// top and two filters, Product and OS. With an empty field it lists the
// records that pass the filters, in table order until a header is clicked;
// with a query, the hits among them, best first, a page at a time. The
// current row is the record the page shows; choosing a row shows it.
class DocumentsPanel : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int typingDelay = 150; // ms of quiet before the query runs

    // What the panel asks of the form.
    struct Form {
        // Makes the record current, with the words marked in its memos.
        std::function<void(const FindHit& hit, const QStringList& terms)> show;
        std::function<void()> focusPage;
        std::function<void()> copy;
        std::function<void()> exportSelection;
        std::function<void()> print;
    };

    DocumentsPanel(TIList& table, Form form, QWidget* parent = nullptr);
    ~DocumentsPanel() override;

    // Where queries are answered; none: the field only says so.
    void setSource(FindSource* source);

    // Shows the panel with the search field focused and its text selected.
    void open();
    void showNextHit();
    void showPreviousHit();
    // Runs the query now rather than after the typing delay.
    void query();

    // The records as the table holds them now, read on a thread of their own;
    // once they are in, the query is asked again, and the selection, sorting
    // and filters stay.
    void reload();
    // Reloads when the table holds another number of records than the list read.
    void followTable();
    // The page shows the record at position: its row becomes current.
    void follow(int64_t position);
    // Records an import stored, with their 1-based positions, while it holds the table.
    void arrived(const std::vector<std::pair<int64_t, TIRecord>>& records);
    // While an import holds the table: the list shows, nothing is asked of the table.
    void setBusy(bool busy);

    // The selected rows' records, 1-based, in the list's order.
    std::vector<int64_t> selectedPositions() const;
    DocumentsModel* model() const { return m_model; }
    QTableView* list() const { return m_list; }
    QLineEdit* field() const { return m_query; }
    // The records were read and are listed.
    bool isLoaded() const { return m_loaded; }
    // Column order, widths and hidden columns; restored when the panel is built.
    void saveSettings() const;

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void startReading(int generation);
    void loaded(int generation, const std::shared_ptr<void>& records, const QString& error);
    void fillFilters();
    void filtersChanged();
    void showRows();
    void showStatus();
    void loadMore();
    void choose(int row);
    void moveCurrent(int by);
    void sourceChanged();
    void contextMenu(const QPoint& at);
    void headerMenu(const QPoint& at);
    void restoreSettings();
    void setRowHeight();

    TIList& m_table;
    Form m_form;
    FindSource* m_source = nullptr;
    DocumentsModel* m_model = nullptr;
    QLineEdit* m_query = nullptr;
    QComboBox* m_productFilter = nullptr;
    QComboBox* m_osFilter = nullptr;
    QLabel* m_status = nullptr;
    QTableView* m_list = nullptr;
    QTimer m_typing;
    QString m_asked; // the text the rows are for
    QString m_message; // why the text found nothing
    int m_limit = 0; // hits asked for
    bool m_loaded = false;
    bool m_busy = false;
    bool m_following = false; // the current row moves with the page, not the page with it
    bool m_choosing = false; // a click or a key in the list is moving its current row
    int64_t m_followed = 0;
    QString m_loadError;
    int m_generation = 0; // of the last read asked for
    int m_started = 0; // generation of the last read begun
    bool m_reading = false;
    std::jthread m_reader; // last: ends before the rest goes
};
