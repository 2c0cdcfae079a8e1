#pragma once

#include <QStyledItemDelegate>

// Draws an entry of the title list as two columns: the TI name, then the
// title, cut off with an ellipsis where the list ends. The names line up, and
// two equal titles are told apart by them.
class TitleListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the titles start: room for the longest TI name in that face.
    static int nameWidth(const QFontMetrics& metrics);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
