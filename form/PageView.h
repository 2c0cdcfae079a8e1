#pragma once

#include <QScrollArea>

// Where the pages are shown: centred in the window's space, with room around
// them in the desktop's colour, and scrolled when a zoom makes them larger
// than the window. Its size hint is the page's, however large.
class PageView : public QScrollArea {
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The space a page may fill without scroll bars.
    QSize space() const { return maximumViewportSize(); }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
