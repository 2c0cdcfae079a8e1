#include "form/TitleListModel.h"

#include "host/qt/PlainToolTip.h"

void TitleListModel::setColumns(const TextColumn& titles, const TextColumn& names)
{
    beginResetModel();
    // Shared until the table changes its lists.
    m_titles = titles;
    m_names = names;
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
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_titles.at(index.row());
    case NameRole:
        return m_names.at(index.row());
    case Qt::AccessibleTextRole:
        // A screen reader says which document, not only its title.
        return QString(m_names.at(index.row()) + QStringLiteral(" — ") + m_titles.at(index.row()));
    case Qt::ToolTipRole:
        // The whole title, where the list cuts it off.
        return plainToolTip(m_names.at(index.row()) + QStringLiteral(" — ") + m_titles.at(index.row()));
    default:
        return {};
    }
}
