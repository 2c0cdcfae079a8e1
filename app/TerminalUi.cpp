#include "app/TerminalUi.h"

#include "host/TerminalText.h"

namespace {

// What a stream is shown: one line for each text, its controls escaped on a terminal.
host::Controls shownOn(const QTextStream& stream)
{
    return host::isTerminal(stream) ? host::Controls::TerminalLine : host::Controls::LineBreaks;
}

} // namespace

TerminalUi::TerminalUi(QTextStream& out, QTextStream& err, QTextStream& in)
    : m_out(out)
    , m_err(err)
    , m_in(in)
    , m_outShown(shownOn(out))
    , m_errShown(shownOn(err))
{
}

void TerminalUi::message(const QString& text)
{
    if (m_verbose) {
        endProgress();
        m_err << host::escapeControls(text, m_errShown) << '\n';
        m_err.flush();
    }
}

QString TerminalUi::msgQuestion(const QString&, const QString& text)
{
    endProgress();
    m_err << host::escapeControls(text, m_errShown) << " [y/n] ";
    m_err.flush();
    const QString answer = m_in.readLine().trimmed().toLower();
    return answer.startsWith(u'y') ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString TerminalUi::msgYesNoCancel(const QString&, const QString& text)
{
    endProgress();
    for (;;) {
        m_err << host::escapeControls(text, m_errShown) << " [y/n/c] ";
        m_err.flush();
        QString answer;
        // End of input cancels rather than importing unasked.
        if (!m_in.readLineInto(&answer))
            return QStringLiteral("Cancel");
        answer = answer.trimmed().toLower();
        if (answer == u"y" || answer == u"yes")
            return QStringLiteral("Yes");
        if (answer == u"n" || answer == u"no")
            return QStringLiteral("No");
        if (answer == u"c" || answer == u"cancel")
            return QStringLiteral("Cancel");
    }
}

void TerminalUi::msgStop(const QString&, const QString& text)
{
    endProgress();
    m_err << host::escapeControls(text, m_errShown) << '\n';
    m_err.flush();
}

void TerminalUi::view(QString&, const QString&)
{
    // The pattern comes from the command line; nothing to edit here.
}

void TerminalUi::view(const QStringList& items, const QString& title)
{
    endProgress();
    m_out << host::escapeControls(title, m_outShown) << '\n';
    for (const QString& item : items)
        m_out << host::escapeControls(item, m_outShown) << '\n';
    m_out.flush();
}

void TerminalUi::setProgress(const QString& line)
{
    m_progress = line;
    drawProgress(false);
}

void TerminalUi::drawProgress(bool force)
{
    if (!m_progressLine || m_verbose)
        return;
    if (!force && m_sinceDraw.isValid() && m_sinceDraw.elapsed() < 100)
        return;
    m_sinceDraw.start();
    // Redrawn in place: nothing in it may move the cursor.
    QString line = host::escapeControls(m_progress, host::Controls::TerminalLine);
    constexpr qsizetype width = 100;
    if (line.size() > width)
        line = line.left(width - 3) + QStringLiteral("...");
    const qsizetype pad = std::max<qsizetype>(0, m_drawnWidth - line.size());
    m_err << '\r' << line << QString(pad, u' ');
    m_err.flush();
    m_drawnWidth = line.size();
}

void TerminalUi::endProgress()
{
    if (m_drawnWidth == 0)
        return;
    // Two more for the "^C" a terminal echoes after the line on Ctrl+C.
    m_err << '\r' << QString(m_drawnWidth + 2, u' ') << '\r';
    m_err.flush();
    m_drawnWidth = 0;
}
