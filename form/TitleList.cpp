#include "form/TitleList.h"

#include "table/TIList.h"
#include "form/TitleListModel.h"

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
    auto* list = new QListView(this);
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideRight);
    setView(list);
    connect(this, &QComboBox::activated, this, &TitleList::action);
}

bool TitleList::setDataSource(const QString& source)
{
    m_dataSource = source;
    if (source.compare(QLatin1String(titleSource), Qt::CaseInsensitive) != 0) {
        m_model->setTitles({});
        return false;
    }
    m_model->setTitles(m_table.titles());
    return true;
}

void TitleList::showPopup()
{
    // Open at the current record's entry.
    const int64_t position = m_table.currentPosition();
    if (position >= 1 && position <= count())
        setCurrentIndex(int(position - 1));
    QWidget* field = parentWidget();
    view()->setMinimumWidth(field->width());
    QComboBox::showPopup();
    // Drop down under the whole field, not under the arrow alone; above it
    // when the screen left no room below.
    if (QWidget* popup = view()->window(); popup != window()) {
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
}

void TitleList::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // The list can't take a selection outside edit mode.
    m_table.edit();
}

void TitleList::wheelEvent(QWheelEvent* event)
{
    // Scrolling over the arrow would move between records unasked.
    event->ignore();
}

void TitleList::action(int chosen)
{
    // The default handling has run: the combo box holds the choice.
    if (chosen < 0)
        return;
    const QString value = itemText(chosen);
    QString s;
    m_table.dmGet(QStringLiteral("TIList"), QStringLiteral("TITitle"), s);
    if (s != value) {
        m_table.moveToRecord(int64_t(chosen) + 1);
        m_table.endedit();
    }
}
