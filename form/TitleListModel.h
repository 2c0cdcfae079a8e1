#pragma once

#include "table/TextColumn.h"

#include <QAbstractListModel>

// The items of the title list, one row per record in table order: the title,
// and the record's TI name under NameRole. A model over the table's columns
// rather than one item object per row, so that a table of 100,000 documents
// loads and opens its list without a pause.
class TitleListModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int NameRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    // The list keeps these until it is loaded again, whatever the table does meanwhile.
    void setColumns(const TextColumn& titles, const TextColumn& names);
    const TextColumn& titles() const { return m_titles; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    TextColumn m_titles;
    TextColumn m_names;
};
