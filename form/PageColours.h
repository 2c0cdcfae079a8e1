#pragma once

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>

// The page's own colours, which no desktop theme changes: light grey with
// black text, as designed, and found words marked in a pair that stays
// readable on it. Everything off the page takes the desktop's palette.
namespace PageColours {

inline QColor grey()
{
    return QColor(192, 192, 192);
}
inline QColor text()
{
    return QColor(0, 0, 0);
}
inline QColor markBackground()
{
    return QColor(255, 230, 120);
}
inline QColor markText()
{
    return QColor(0, 0, 0);
}
// A selection as the design's era drew it: white on navy.
inline QColor highlight()
{
    return QColor(0, 0, 128);
}
inline QColor highlightedText()
{
    return QColor(255, 255, 255);
}

// WCAG 2 relative luminance of an sRGB colour.
inline double luminance(const QColor& c)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// From 1 (none) to 21 (black on white); text wants at least 4.5.
inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every role a page's object draws with, so that a dark theme leaves the page as it is.
inline QPalette palette(QPalette base)
{
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                 QPalette::Button, QPalette::Light, QPalette::Midlight })
            base.setColor(group, role, grey());
        for (const QPalette::ColorRole role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText })
            base.setColor(group, role, text());
        base.setColor(group, QPalette::Mid, grey().darker(130));
        base.setColor(group, QPalette::Dark, grey().darker(150));
        base.setColor(group, QPalette::Shadow, text());
        base.setColor(group, QPalette::PlaceholderText, QColor(80, 80, 80));
        base.setColor(group, QPalette::Highlight, highlight());
        base.setColor(group, QPalette::HighlightedText, highlightedText());
    }
    // Disabled buttons and fields grey out their text, still darker than the page.
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        base.setColor(QPalette::Disabled, role, grey());
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        base.setColor(QPalette::Disabled, role, QColor(96, 96, 96));
    return base;
}

} // namespace PageColours
