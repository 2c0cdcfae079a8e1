#pragma once

#include <QRect>
#include <QtMath>

// Form coordinates are in twips, 1440 to the inch; widgets are placed in
// pixels at the screen's logical resolution, times the view's zoom. Font
// sizes go through the same zoom, so that the page scales as one.
class TwipScale {
public:
    static constexpr double twipsPerInch = 1440.0;

    explicit TwipScale(double dpiX = 96.0, double dpiY = 96.0, double zoom = 1.0, double fontZoom = 1.0)
        : m_pxX(dpiX * zoom / twipsPerInch)
        , m_pxY(dpiY * zoom / twipsPerInch)
        , m_fontZoom(fontZoom)
    {
    }

    int x(int twips) const { return qRound(twips * m_pxX); }
    int y(int twips) const { return qRound(twips * m_pxY); }
    QRect rect(int left, int top, int width, int height) const { return QRect(x(left), y(top), x(width), y(height)); }
    QRect rect(const QRect& twips) const { return rect(twips.x(), twips.y(), twips.width(), twips.height()); }
    double points(double designPoints) const { return designPoints * m_fontZoom; }

private:
    double m_pxX;
    double m_pxY;
    double m_fontZoom;
};
