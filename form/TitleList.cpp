#include "form/TitleList.h"

#include "table/TIList.h"
#include "form/FocusFrame.h"
#include "form/TitleListDelegate.h"
#include "form/TitleListModel.h"

#include <QKeyEvent>
#include <QListView>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWheelEvent>

TitleList::TitleList(TIList& table, QWidget* field)
    : QComboBox(field)
    , m_table(table)
    , m_model(new TitleListModel(this))
{
    setObjectName(QStringLiteral("TiTitleList"));
    // Sizing to the contents would measure every title.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(0);
    setMaxVisibleItems(16);
    setModel(m_model);
    // A list view of uniform rows lays out 100,000 entries without measuring
    // them; the delegate draws each as name and title.
    auto* list = new QListView(this);
    list->setObjectName(QStringLiteral("TiTitleListView"));
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideRight);
    setView(list);
    setItemDelegate(new TitleListDelegate(this));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QComboBox::activated, this, &TitleList::action);
}

bool TitleList::setDataSource(const QString& source)
{
    m_dataSource = source;
    if (source.compare(QLatin1String(titleSource), Qt::CaseInsensitive) != 0) {
        m_model->setColumns({}, {});
        return false;
    }
    m_model->setColumns(m_table.titles(), m_table.names());
    followCurrentRecord();
    return true;
}

void TitleList::followCurrentRecord()
{
    const int64_t position = m_table.currentPosition();
    const int row = position >= 1 && position <= count() ? int(position - 1) : -1;
    if (currentIndex() != row)
        setCurrentIndex(row);
}

void TitleList::openList()
{
    // As a click does: the focus first, which puts the form into edit mode.
    setFocus(Qt::ShortcutFocusReason);
    showPopup();
}

void TitleList::showPopup()
{
    // Open at the current record's entry.
    followCurrentRecord();
    QWidget* field = parentWidget();
    QAbstractItemView* list = view();
    list->setFont(field->font());
    list->setMinimumWidth(field->width());
    // A menu-like popup has no scroll bar, and the box turns one off when its
    // style is that kind at the time the view is set: 16 of 100,000 entries
    // in sight need one.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QComboBox::showPopup();
    // Drop down under the whole field, not under the arrow alone; above it
    // when the screen left no room below.
    if (QWidget* popup = list->window(); popup != window()) {
        QRect r = popup->geometry();
        const QPoint below = field->mapToGlobal(QPoint(0, field->height()));
        r.moveLeft(below.x());
        if (r.top() >= mapToGlobal(QPoint(0, 0)).y())
            r.moveTop(below.y());
        popup->setGeometry(r);
    }
}

void TitleList::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton button;
    button.initFrom(this);
    button.features = QStyleOptionButton::None;
    painter.drawPrimitive(QStyle::PE_PanelButtonBevel, button);
    QStyleOption arrow;
    arrow.initFrom(this);
    const int side = qMin(width(), height()) / 2;
    arrow.rect = QRect(0, 0, side + 2, side).translated((width() - side - 2) / 2, (height() - side) / 2);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
    // The focus within the arrow's own bevel, which moves nothing.
    if (hasFocus()) {
        painter.setPen(QPen(FocusFrame::colour(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void TitleList::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // The list can't take a selection outside edit mode.
    m_table.edit();
}

void TitleList::keyPressEvent(QKeyEvent* event)
{
    // Up and Down go from the record shown, whatever moved to it.
    followCurrentRecord();
    QComboBox::keyPressEvent(event);
}

void TitleList::wheelEvent(QWheelEvent* event)
{
    // Scrolling over the arrow would move between records unasked.
    event->ignore();
}

void TitleList::action(int chosen)
{
    // The default handling has run: the combo box holds the choice. The
    // position decides, not the title: two records may share one.
    if (chosen < 0)
        return;
    if (int64_t(chosen) + 1 != m_table.currentPosition()) {
        m_table.moveToRecord(int64_t(chosen) + 1);
        m_table.endedit();
    }
}
