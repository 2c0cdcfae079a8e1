#pragma once

#include "table/TextColumn.h"

#include <QAbstractListModel>

// The items of the title list, one row per record in table order. A model
// over the titles rather than one item object per row, so that a table of
// 100,000 documents loads and opens its list without a pause.
class TitleListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // The list keeps these until it is loaded again, whatever the table does meanwhile.
    void setTitles(const TextColumn& titles);
    const TextColumn& titles() const { return m_titles; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    TextColumn m_titles;
};
