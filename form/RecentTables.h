#pragma once

#include <QString>
#include <QStringList>

// The folders whose TILIST.DB the form opened last, newest first, at most ten,
// kept with QSettings. The first is the table a start from the menu opens.
class RecentTables {
public:
    static constexpr int maxRecent = 10;

    static QStringList list();
    // Newest first; a folder opened again moves to the front.
    static void remember(const QString& folder);
    // Where they are kept instead of the user's settings (tests).
    static void setSettingsFile(const QString& path);

    // The folder a start from the desktop menu works in: the last one used
    // while it is still there, else "TI List" in the user's documents folder,
    // made when missing. "" with why when that cannot be made.
    static QString menuFolder(QString* error = nullptr);
};
