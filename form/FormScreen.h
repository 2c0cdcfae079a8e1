#pragma once

#include <QRect>
#include <QScreen>

// What the form needs to know of the screen it opens on: its logical
// resolution, which the page's twips are converted at, and the area a window
// may take, which the first zoom has to fit.
struct FormScreen {
    double dpiX = 96.0;
    double dpiY = 96.0;
    QRect available;

    static FormScreen of(const QScreen* screen)
    {
        if (!screen)
            return {};
        return { screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY(), screen->availableGeometry() };
    }
};
