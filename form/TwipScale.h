#pragma once

#include <QRect>
#include <QtMath>

// Form coordinates are in twips, 1440 to the inch; widgets are placed in
// pixels at the screen's logical resolution.
class TwipScale {
public:
    static constexpr double twipsPerInch = 1440.0;

    explicit TwipScale(double dpiX = 96.0, double dpiY = 96.0)
        : m_dpiX(dpiX)
        , m_dpiY(dpiY)
    {
    }

    int x(int twips) const { return qRound(twips * m_dpiX / twipsPerInch); }
    int y(int twips) const { return qRound(twips * m_dpiY / twipsPerInch); }
    QRect rect(int left, int top, int width, int height) const { return QRect(x(left), y(top), x(width), y(height)); }

private:
    double m_dpiX;
    double m_dpiY;
};
