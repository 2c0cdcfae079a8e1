#include "host/qt/PatternDialog.h"

#include "host/qt/Settings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QString recentKey = QStringLiteral("import/recentPatterns");

// The last part of a pattern, after its last "/" or "\".
QString lastPart(const QString& pattern)
{
    const qsizetype slash = std::max(pattern.lastIndexOf(u'/'), pattern.lastIndexOf(u'\\'));
    return pattern.sliced(slash + 1);
}

} // namespace

PatternDialog::PatternDialog(const QString& value, const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(title, this);
    caption->setTextFormat(Qt::PlainText);
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    m_line = new QComboBox(this);
    m_line->setObjectName(QStringLiteral("PatternLine"));
    m_line->setEditable(true);
    m_line->setInsertPolicy(QComboBox::NoInsert);
    const QStringList used = recent();
    m_line->addItems(used);
    if (!used.contains(value))
        m_line->addItem(value);
    m_line->setEditText(used.value(0, value));
    m_line->setMinimumWidth(m_line->fontMetrics().averageCharWidth() * 60);
    m_line->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
    browse->setObjectName(QStringLiteral("BrowseButton"));
    browse->setAutoDefault(false);
    auto* menu = new QMenu(browse);
    menu->addAction(QStringLiteral("Folder…"), this, &PatternDialog::chooseFolder);
    menu->addAction(QStringLiteral("Files…"), this, &PatternDialog::chooseFiles);
    browse->setMenu(menu);
    row->addWidget(m_line, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString PatternDialog::text() const
{
    return m_line->currentText();
}

QStringList PatternDialog::patternsOf(const QString& line)
{
    if (!line.trimmed().startsWith(u'"'))
        return { line };
    QStringList names;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : quoted.globalMatch(line)) {
        if (!m.captured(1).isEmpty())
            names.append(m.captured(1));
    }
    return names;
}

QString PatternDialog::withFolder(const QString& line, const QString& folder)
{
    const QString wildcard = lastPart(patternsOf(line).value(0));
    const QString dir = QDir::toNativeSeparators(folder);
    if (!wildcard.contains(u'*') && !wildcard.contains(u'?'))
        return dir;
    return dir + QDir::separator() + wildcard;
}

QString PatternDialog::ofFiles(const QStringList& files)
{
    if (files.size() == 1)
        return QDir::toNativeSeparators(files.first());
    QStringList quoted;
    for (const QString& f : files)
        quoted.append(u'"' + QDir::toNativeSeparators(f) + u'"');
    return quoted.join(u' ');
}

QString PatternDialog::startFolder() const
{
    const QString first = patternsOf(text()).value(0);
    QFileInfo info(QString(first).replace(u'\\', u'/'));
    if (info.isDir())
        return info.absoluteFilePath();
    if (info.absoluteDir().exists())
        return info.absolutePath();
    return QDir::currentPath();
}

void PatternDialog::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a Folder"), startFolder());
    if (!folder.isEmpty())
        m_line->setEditText(withFolder(text(), folder));
}

void PatternDialog::chooseFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Choose Files"), startFolder());
    if (!files.isEmpty())
        m_line->setEditText(ofFiles(files));
}

QStringList PatternDialog::recent()
{
    return Settings::open()->value(recentKey).toStringList();
}

void PatternDialog::remember(const QString& pattern)
{
    if (pattern.trimmed().isEmpty())
        return;
    QStringList list = recent();
    list.removeAll(pattern);
    list.prepend(pattern);
    while (list.size() > maxRecent)
        list.removeLast();
    Settings::open()->setValue(recentKey, list);
}

void PatternDialog::setSettingsFile(const QString& path)
{
    Settings::setFile(path);
}
