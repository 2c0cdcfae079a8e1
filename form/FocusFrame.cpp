#include "form/FocusFrame.h"

#include "form/PageColours.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

FocusFrame::FocusFrame(QObject* parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

QColor FocusFrame::colour()
{
    return PageColours::highlight();
}

void FocusFrame::addField(QWidget* field)
{
    m_fields.push_back(field);
    if (QWidget* page = field->parentWidget())
        page->installEventFilter(this);
    if (field->hasFocus())
        focusChanged(field);
}

void FocusFrame::setWidth(int pixels)
{
    if (pixels == m_width)
        return;
    update(m_shown);
    m_width = pixels;
    update(m_shown);
}

QRect FocusFrame::ring(const QWidget* field) const
{
    return field->geometry().adjusted(-m_width, -m_width, m_width, m_width);
}

void FocusFrame::update(QWidget* field) const
{
    if (field && field->parentWidget())
        field->parentWidget()->update(ring(field));
}

void FocusFrame::focusChanged(QWidget* now)
{
    QWidget* shown = std::find(m_fields.begin(), m_fields.end(), now) != m_fields.end() ? now : nullptr;
    if (shown == m_shown)
        return;
    update(m_shown);
    m_shown = shown;
    update(m_shown);
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A field's move or resize (a zoom) is a repaint of its page, which draws the ring anew.
    if (event->type() == QEvent::Paint && m_shown && m_shown->parentWidget() == watched && m_shown->isVisible()) {
        // The page has painted its background; the ring goes on it, beside the field.
        QPainter painter(static_cast<QWidget*>(watched));
        const QRect r = ring(m_shown);
        QPainterPath outer;
        outer.addRect(r);
        QPainterPath inner;
        inner.addRect(m_shown->geometry());
        painter.fillPath(outer.subtracted(inner), colour());
    }
    return false;
}
