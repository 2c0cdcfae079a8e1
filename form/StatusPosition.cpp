#include "form/StatusPosition.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// Read as text, as a label would be: the widget draws its text itself.
class AccessibleStatusPosition : public QAccessibleWidget {
public:
    explicit AccessibleStatusPosition(StatusPosition* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        const auto* w = static_cast<const StatusPosition*>(widget());
        if (t == QAccessible::Name)
            return w->accessibleName().isEmpty() ? w->text() : w->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* accessibleStatusPosition(const QString& className, QObject* object)
{
    if (className == u"StatusPosition" && object && object->isWidgetType())
        return new AccessibleStatusPosition(static_cast<StatusPosition*>(object));
    return nullptr;
}

} // namespace

StatusPosition::StatusPosition(QWidget* parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleStatusPosition);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void StatusPosition::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QSize StatusPosition::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(m_text) + 2 * metrics.averageCharWidth(), metrics.height());
}

void StatusPosition::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
