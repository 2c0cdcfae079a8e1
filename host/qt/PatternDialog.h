#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;

// The pattern dialog: an editable line that starts with the pattern used
// last, or the given one the first time; beside it a drop-down of the
// patterns used last (newest first, at most ten, kept with QSettings) and the
// given one; Browse… to choose a folder or files, which fills in the line.
// Several files show as quoted names. OK and Cancel.
class PatternDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int maxRecent = 10;

    PatternDialog(const QString& value, const QString& title, QWidget* parent = nullptr);

    QString text() const;
    // The patterns a line holds: the line itself, or each of its "quoted" names.
    static QStringList patternsOf(const QString& line);
    // The line after choosing a folder: the folder with the wildcard the line had.
    static QString withFolder(const QString& line, const QString& folder);
    // The line after choosing files.
    static QString ofFiles(const QStringList& files);

    static QStringList recent();
    // Newest first; a pattern used again moves to the front. Told of the
    // lines whose search matched, so that the first is the one to start from.
    static void remember(const QString& pattern);
    // Where the recent patterns are kept instead of the user's settings (tests).
    static void setSettingsFile(const QString& path);

private:
    void chooseFolder();
    void chooseFiles();
    QString startFolder() const;

    QComboBox* m_line;
};
