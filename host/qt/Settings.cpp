#include "host/qt/Settings.h"

namespace {

QString& settingsFile()
{
    static QString file;
    return file;
}

} // namespace

std::unique_ptr<QSettings> Settings::open()
{
    if (!settingsFile().isEmpty())
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("TI List"), QStringLiteral("TI List"));
}

void Settings::setFile(const QString& path)
{
    settingsFile() = path;
}
