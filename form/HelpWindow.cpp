#include "form/HelpWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

QStringList HelpWindow::guideCandidates(const QString& binaryDir)
{
    // /usr/bin/tilist finds /usr/share/tilist; build/app/tilist and the tests
    // in build/tests/form find build/share/tilist.
    const QString relative = QStringLiteral("share/tilist/") + QLatin1String(guideName);
    QStringList candidates;
    QDir dir(binaryDir);
    for (int up = 0; up < 3; ++up) {
        if (!dir.cdUp())
            break;
        candidates << QDir::cleanPath(dir.filePath(relative));
    }
    return candidates;
}

QString HelpWindow::findGuide(const QString& binaryDir)
{
    for (const QString& candidate : guideCandidates(binaryDir)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

HelpWindow::HelpWindow(const QString& guideFile, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("TI List Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to the web go to the desktop's browser; the guide's own stay here.
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(QUrl::fromLocalFile(guideFile));
    layout->addWidget(m_browser);
    auto* close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Wide enough for the guide's pictures of the form, beside a scroll bar.
    const QFontMetrics metrics = fontMetrics();
    resize(std::max(720, metrics.averageCharWidth() * 100), metrics.height() * 42);
}
