#pragma once

#include "form/FindSource.h"
#include "host/Result.h"
#include "table/TextColumn.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class TIListReader;
struct TIRecord;

// The rows of the documents panel: every record's short fields, read once in
// one pass over the table, and the rows shown, which are
// either all records that pass the filters or the hits of a query. Rows are
// indexes into the records, so that sorting and filtering move integers only.
class DocumentsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        NameColumn,
        TitleColumn,
        ProductColumn,
        VersionColumn,
        OSColumn,
        DateColumn,
        PagesColumn,
        ColumnCount
    };

    // A value of Product or OS and the records that have it.
    struct Value {
        QString text;
        int count = 0;
    };

    // Repeated texts kept once: an id per distinct value.
    struct Values {
        std::vector<Value> values;
        QHash<QString, int> ids;
        int idOf(const QString& text);
    };
    struct Doc {
        // Name and title in Records::text: no string of its own for each.
        uint32_t nameAt = 0;
        uint32_t nameSize = 0;
        uint32_t titleAt = 0;
        uint32_t titleSize = 0;
        int64_t number = 0; // the name's digits; names sort by them
        int64_t day = 0; // Julian day; 0: blank
        int product = 0;
        int version = 0;
        int system = 0;
        int pages = 0;
    };
    // The short fields of every record, read in one pass over the table,
    // never its memos. Read on any thread: it touches nothing else.
    struct Records {
        std::vector<Doc> docs;
        Values products;
        Values systems;
        Values versions;
        Values pages;
        std::vector<int> titleRank; // of each record: titles in sorting order, equal ones alike; 0 is blank

        QString text; // every name and title, one after the other

        Records();
        [[nodiscard]] Status read(const TIListReader& table);
        void add(const TIRecord& record);
        QStringView name(const Doc& d) const { return QStringView(text).sliced(d.nameAt, d.nameSize); }
        QStringView title(const Doc& d) const { return QStringView(text).sliced(d.titleAt, d.titleSize); }
        void rankTitles();
        // The same ranks as rankTitles() makes, on any thread.
        static std::vector<int> titleRanks(const QString& text, const std::vector<Doc>& docs);
    };

    explicit DocumentsModel(QObject* parent = nullptr);

    // The records read; the rows are all of them, in table order or sorted
    // as before, and no filter.
    void setRecords(Records records);
    // Ranks made elsewhere, as Records::titleRanks makes them, of the records
    // set; taken while no record was added since.
    void setTitleRanks(std::vector<int> ranks);
    // Until the records are read: every record's name and title in table
    // order, each read when its row is drawn. Not sorted, not filtered.
    void showQuick(const TextColumn& names, const TextColumn& titles);
    bool isQuick() const { return m_quick; }
    // Records an import stored meanwhile, with their 1-based positions, shown
    // after the others; those that do not follow the records held are left
    // for the next read.
    void append(const std::vector<std::pair<int64_t, TIRecord>>& records);
    int64_t recordCount() const { return int64_t(m_records.docs.size()); }

    // The values with their counts, most frequent first; an id is an index here.
    const std::vector<Value>& products() const { return m_records.products.values; }
    const std::vector<Value>& systems() const { return m_records.systems.values; }
    // -1: any. The rows follow when all records are shown.
    void setFilters(int product, int system);
    bool passes(int64_t position) const;
    bool isFiltered() const { return m_product >= 0 || m_system >= 0; }
    // Records that pass the filters.
    int64_t passingCount() const;

    // Every record that passes the filters.
    void showAll();
    // The hits of a query, best first (or sorted); more of them as they are loaded.
    void showHits(const FindAnswer& answer);
    void addHits(const FindAnswer& answer);
    bool showsHits() const { return m_showsHits; }
    int64_t hitTotal() const { return m_hitTotal; }
    const QStringList& terms() const { return m_terms; }

    // 1-based positions, as moveToRecord counts; 0 for a row an import added.
    int64_t positionAt(int row) const;
    QString nameAt(int row) const;
    // The row of the record at position, -1 when it is not shown.
    int rowOf(int64_t position) const;
    int rowOfName(const QString& name) const;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // -1: table order, or the ranking of the hits. Blanks go last either way.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Hit {
        QString snippet;
        QVariantList marks;
    };

    void setRows(std::vector<int> rows);
    void sortRows(std::vector<int>& rows);
    // A rank for each distinct value of a column, in sorting order; 0 is blank.
    std::vector<int> ranks(const Values& values, bool numeric) const;
    void indexRows() const;
    QString text(const Doc& d, int column) const;

    Records m_records;
    bool m_quick = false;
    TextColumn m_quickNames;
    TextColumn m_quickTitles;
    int m_product = -1;
    int m_system = -1;

    std::vector<int> m_rows; // indexes into m_docs
    std::vector<int> m_ranked; // the hits in ranking order
    QHash<int, Hit> m_hits;
    bool m_showsHits = false;
    int64_t m_hitTotal = 0;
    QStringList m_terms;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    mutable std::vector<int> m_rowOf; // of each record, -1 when not shown
    mutable bool m_rowOfValid = false;
};
