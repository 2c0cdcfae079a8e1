#include "form/ImportRunner.h"

#include "host/qt/QtHostUi.h"
#include "host/qt/Settings.h"
#include "import/ImportWorker.h"
#include "table/TIList.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

namespace {

const QString yes = QStringLiteral("Yes");
const QString stripKey = QStringLiteral("import/stripCRLF");

} // namespace

ImportRunner::ImportRunner(
    QWidget& window, TIList& table, QtHostUi& ui, QStatusBar* statusBar, QString workingDirectory)
    : QObject(&window)
    , m_window(window)
    , m_ui(ui)
    , m_worker(std::make_unique<ImportWorker>(table, ui, std::move(workingDirectory)))
    , m_statusBar(statusBar)
{
    m_worker->setReloadTitles([this] { emit titlesChanged(); });
    command().setLastStripAnswer(Settings::open()->value(stripKey, false).toBool());
    connect(m_worker.get(), &ImportWorker::finished, this, &ImportRunner::runEnded);

    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("ImportProgressText"));
    // It names the file or document being imported: never taken for markup.
    m_label->setTextFormat(Qt::PlainText);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("ImportProgress"));
    m_bar->setMaximumWidth(160);
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ImportRunner::cancel);
    if (m_statusBar) {
        m_statusBar->addPermanentWidget(m_label);
        m_statusBar->addPermanentWidget(m_bar);
        m_statusBar->addPermanentWidget(m_cancel);
    }
    for (QWidget* w : { static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_cancel) })
        w->hide();

    m_draw.setInterval(statusInterval);
    connect(&m_draw, &QTimer::timeout, this, &ImportRunner::drawProgress);
}

ImportRunner::~ImportRunner() = default;

ImportCommand& ImportRunner::command()
{
    return m_worker->command();
}

bool ImportRunner::isRunning() const
{
    return m_worker->isRunning();
}

void ImportRunner::setBeforeFile(std::function<void(qint64)> hook)
{
    m_worker->setBeforeFile(std::move(hook));
}

bool ImportRunner::pushButton()
{
    return start([](ImportCommand& command) { command.pushButton(); });
}

bool ImportRunner::importPaths(const QStringList& paths)
{
    return start([paths](ImportCommand& command) { command.runAsking(paths); });
}

bool ImportRunner::start(std::function<void(ImportCommand&)> job)
{
    if (isRunning())
        return false;
    m_holdsTable = true;
    m_closeWhenDone = false;
    emit tableTaken();
    // What the last run said of itself ("Stopped after …") is not this one's.
    m_ui.showStatus(QString());
    m_label->setText(QString());
    m_bar->setRange(0, 0);
    for (QWidget* w : { static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_cancel) })
        w->show();
    m_cancel->setEnabled(true);
    qApp->installEventFilter(this);
    m_lastRecordDraw = 0;
    m_draw.start();
    if (!m_worker->start(std::move(job))) {
        runEnded();
        return false;
    }
    return true;
}

void ImportRunner::cancel()
{
    if (!isRunning())
        return;
    m_worker->requestStop();
    m_cancel->setEnabled(false);
    m_label->setText(m_label->text() + QStringLiteral(" (stopping)"));
}

bool ImportRunner::mayClose()
{
    if (!isRunning())
        return true;
    if (m_closeWhenDone)
        return false;
    // The run's own dialogs wait while this one is up.
    m_worker->holdDialogs(true);
    const QString answer = m_ui.msgQuestion(QStringLiteral("Import Running"),
        QStringLiteral("An import is running. Stop it after the current document and close?"));
    if (answer == yes && isRunning()) {
        m_closeWhenDone = true;
        m_worker->skipResults();
        m_worker->requestStop();
        m_cancel->setEnabled(false);
    }
    m_worker->holdDialogs(false);
    // It may have ended while the question was up.
    return answer == yes && !isRunning();
}

bool ImportRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    // A dialog of the run has the key to itself.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &m_window)
        return false;
    cancel();
    return true;
}

void ImportRunner::drawProgress()
{
    if (const std::optional<QString> text = m_worker->takeMessage())
        m_ui.showStatus(*text);
    const ImportWorker::Progress p = m_worker->progress();
    if (p.fileNumber > 0) {
        const QLocale english(QLocale::English);
        QString text
            = QStringLiteral("Importing %1 of %2: %3")
                  .arg(english.toString(p.fileNumber), english.toString(p.fileCount),
                      p.name.isEmpty() ? QFileInfo(p.path).fileName() : p.name);
        if (m_worker->stopRequested())
            text += QStringLiteral(" (stopping)");
        if (m_label->text() != text)
            m_label->setText(text);
        if (m_bar->maximum() != int(qMin<qint64>(p.fileCount, INT_MAX)))
            m_bar->setRange(0, int(qMin<qint64>(p.fileCount, INT_MAX)));
        m_bar->setValue(int(qMin<qint64>(p.fileNumber, INT_MAX)));
    }
    drawStored();
    // Asking for a record is what lets the run copy the next one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastRecordDraw >= recordInterval) {
        m_lastRecordDraw = now;
        if (const std::optional<TIRecord> record = m_worker->takeRecord())
            emit recordCopied(*record);
    }
}

void ImportRunner::drawStored()
{
    const ImportWorker::Stored stored = m_worker->takeStored();
    if (!stored.empty())
        emit recordsStored(stored);
}

void ImportRunner::runEnded()
{
    m_draw.stop();
    drawStored();
    // The last status text of the run stays, unless the run did not get to its end.
    if (const std::optional<QString> text = m_worker->takeMessage())
        m_ui.showStatus(*text);
    const ImportCommand& run = command();
    if (run.stopped()) {
        const QLocale english(QLocale::English);
        m_ui.showStatus(QStringLiteral("Stopped after %1 of %2 files")
                            .arg(english.toString(run.fileCount()), english.toString(run.matchCount())));
    }
    Settings::open()->setValue(stripKey, run.state().stripCR == yes);
    for (QWidget* w : { static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_bar), static_cast<QWidget*>(m_cancel) })
        w->hide();
    qApp->removeEventFilter(this);
    m_holdsTable = false;
    emit tableReleased();
    emit runFinished();
    if (m_closeWhenDone)
        emit closeWanted();
}
