#pragma once

#include <QStyledItemDelegate>

// Draws a find hit on two lines: the TI name and title, then the snippet with
// the matched words in bold on the highlight colour.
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
