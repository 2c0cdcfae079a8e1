#include "form/TitleListModel.h"

void TitleListModel::setTitles(const TextColumn& titles)
{
    beginResetModel();
    m_titles = titles; // shared until the table changes its list
    endResetModel();
}

int TitleListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant TitleListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_titles.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_titles.at(index.row());
    return {};
}
