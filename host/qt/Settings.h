#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// What the program remembers between sessions (the patterns used, the last
// answers), kept with QSettings.
class Settings {
public:
    static std::unique_ptr<QSettings> open();
    // Where it is kept instead of the user's settings (tests); "" for those.
    static void setFile(const QString& path);
};
