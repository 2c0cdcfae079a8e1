#include "form/RecentTables.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

QString& settingsFile()
{
    static QString file;
    return file;
}

std::unique_ptr<QSettings> settings()
{
    if (!settingsFile().isEmpty())
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("TI List"), QStringLiteral("TI List"));
}

const QString recentKey = QStringLiteral("tables/recent");

} // namespace

QStringList RecentTables::list()
{
    QStringList folders = settings()->value(recentKey).toStringList();
    folders.removeAll(QString());
    return folders.mid(0, maxRecent);
}

void RecentTables::remember(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList folders = list();
    folders.removeAll(clean);
    folders.prepend(clean);
    settings()->setValue(recentKey, folders.mid(0, maxRecent));
}

void RecentTables::setSettingsFile(const QString& path)
{
    settingsFile() = path;
}

QString RecentTables::menuFolder(QString* error)
{
    const QStringList recent = list();
    if (!recent.isEmpty() && QFileInfo(recent.first()).isDir())
        return recent.first();
    // Without a documents folder (no HOME, say) the home folder stands in, as
    // Qt does; never the folder the launcher happened to be in.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    const QString folder = QDir(documents).filePath(QStringLiteral("TI List"));
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), made);
    if (made || !QFileInfo(folder).isDir()) {
        if (error) {
            const QString why = made ? QString::fromLocal8Bit(made.message().c_str()) : QStringLiteral("not a folder");
            *error = QStringLiteral("%1 cannot be created: %2").arg(folder, why);
        }
        return {};
    }
    return folder;
}
