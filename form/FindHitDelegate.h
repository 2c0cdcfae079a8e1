#pragma once

#include <QStyledItemDelegate>

// Draws a find hit on two lines: the TI name (when the row has one) and the
// title, then the snippet with the matched words in bold on the highlight
// colour. A row without a snippet is drawn as any other.
class FindHitDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SnippetRole, // QString
        MarksRole, // QVariantList of QPoint(start, length) in the snippet
        PositionRole, // qlonglong, 1-based
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
