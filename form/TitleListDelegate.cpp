#include "form/TitleListDelegate.h"

#include "form/TitleListModel.h"

#include <QApplication>
#include <QPainter>

int TitleListDelegate::nameWidth(const QFontMetrics& metrics)
{
    // TIName holds eight characters.
    return metrics.horizontalAdvance(QStringLiteral("TI000000")) + 2 * metrics.averageCharWidth();
}

void TitleListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString title = opt.text;
    const QString name = index.data(TitleListModel::NameRole).toString();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The row's background, selection and focus as the style draws them; the text is ours.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const int split = nameWidth(opt.fontMetrics);
    const QRect nameRect(text.left(), text.top(), std::min(split, text.width()), text.height());
    const QRect titleRect = text.adjusted(split, 0, 0, 0);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, role));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter->drawText(nameRect, flags, opt.fontMetrics.elidedText(name, Qt::ElideRight, nameRect.width()));
    if (titleRect.width() > 0)
        painter->drawText(titleRect, flags, opt.fontMetrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}
