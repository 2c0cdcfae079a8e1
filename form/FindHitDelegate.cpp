#include "form/FindHitDelegate.h"

#include "form/PageColours.h"

#include <QApplication>
#include <QPainter>

void FindHitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row that is no hit is one line of text.
    if (!index.data(SnippetRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString title = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect area = opt.rect.adjusted(4, 2, -4, -2);
    const QFontMetrics plain(opt.font);
    QFont boldFont = opt.font;
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const bool selected = opt.state & QStyle::State_Selected;
    const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->setPen(text);
    // First line: name, then the title.
    const QString name = index.data(NameRole).toString();
    QRect line(area.left(), area.top(), area.width(), plain.lineSpacing());
    painter->setFont(boldFont);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, name);
    const int titleLeft = name.isEmpty() ? 0 : bold.horizontalAdvance(name) + plain.averageCharWidth() * 2;
    painter->setFont(opt.font);
    painter->drawText(line.adjusted(titleLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
        plain.elidedText(title, Qt::ElideRight, std::max(0, line.width() - titleLeft)));

    // Second line: the snippet, its matched words marked, cut where the row ends.
    line.translate(0, plain.lineSpacing());
    const QString snippet = index.data(SnippetRole).toString();
    QList<std::pair<qsizetype, qsizetype>> marks;
    for (const QVariant& v : index.data(MarksRole).toList()) {
        const QPoint p = v.toPoint();
        if (p.x() >= 0 && p.y() > 0 && p.x() + p.y() <= snippet.size())
            marks.append({ p.x(), p.y() });
    }
    std::sort(marks.begin(), marks.end());
    int x = line.left();
    qsizetype at = 0;
    // A first mark past the first third of the row starts the line a few words
    // before it: the marked words are what the snippet is for.
    if (!marks.isEmpty() && plain.horizontalAdvance(snippet.left(marks.first().first)) > line.width() / 3) {
        qsizetype from = marks.first().first;
        const qsizetype earliest = std::max<qsizetype>(0, from - 16);
        while (from > earliest && !snippet.at(from - 1).isSpace())
            --from;
        while (from > earliest && snippet.at(from - 1).isSpace())
            --from;
        while (from > earliest && !snippet.at(from - 1).isSpace())
            --from;
        at = from;
        const QString ellipsis(QChar(0x2026));
        painter->drawText(
            QRect(x, line.top(), line.width(), line.height()), Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
        x += plain.horizontalAdvance(ellipsis);
    }
    auto draw = [&](qsizetype from, qsizetype length, bool marked) {
        if (length <= 0 || x >= line.right())
            return;
        const QFontMetrics& m = marked ? bold : plain;
        QString piece = snippet.mid(from, length);
        piece.replace(u'\n', u' ');
        const int room = line.right() - x;
        if (m.horizontalAdvance(piece) > room)
            piece = m.elidedText(piece, Qt::ElideRight, room);
        const int width = m.horizontalAdvance(piece);
        const QRect box(x, line.top(), width, line.height());
        if (marked) {
            // Either the palette's own pair or the page's mark, never the theme's text on the mark.
            painter->fillRect(box, selected ? opt.palette.color(QPalette::Base) : PageColours::markBackground());
            painter->setPen(selected ? opt.palette.color(QPalette::Text) : PageColours::markText());
        }
        painter->setFont(marked ? boldFont : opt.font);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, piece);
        painter->setPen(text);
        x += width;
    };
    for (const auto& [start, length] : marks) {
        if (start < at)
            continue;
        draw(at, start - at, false);
        draw(start, length, true);
        at = start + length;
    }
    draw(at, snippet.size() - at, false);
    painter->restore();
}

QSize FindHitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.data(SnippetRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    return QSize(metrics.averageCharWidth() * 60, metrics.lineSpacing() * 2 + 4);
}
