#include "form/PageView.h"

PageView::PageView(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("PageView"));
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setWidgetResizable(false);
    // Around the page: the window's own colour, whatever the theme.
    viewport()->setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::NoFocus);
}

QSize PageView::sizeHint() const
{
    // A scroll area caps its hint at a few dozen lines; the page's is what counts.
    const int frame = 2 * frameWidth();
    return (widget() ? widget()->size() : QSize()) + QSize(frame, frame);
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    emit resized();
}
