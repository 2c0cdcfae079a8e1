#pragma once

#include "table/TextColumn.h"

#include <QAbstractTableModel>

// The items of the title list, one row per record in table order: the title
// in the first column, the record's TI name in the second. A model over the
// table's columns rather than one item object per row, so that a table of
// 100,000 documents loads and opens its list without a pause.
class TitleListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn, NameColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // The list keeps these until it is loaded again, whatever the table does meanwhile.
    void setColumns(const TextColumn& titles, const TextColumn& names);
    const TextColumn& titles() const { return m_titles; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    TextColumn m_titles;
    TextColumn m_names;
};
