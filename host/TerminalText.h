#pragma once

#include <QString>
#include <QStringView>

class QTextStream;

// Text from documents, file names and the table, made fit to show. A control
// character in it is shown, not obeyed: ESC as "\e", LF as "\n", CR as "\r",
// any other C0 control, DEL and C1 control (U+0080..U+009F, which is also
// what a byte the code page leaves undefined decodes to) as "\xNN", NN its
// code point in lower-case hex. TAB is kept. A backslash stays as it is:
// what is shown is for reading, not for parsing back.
namespace host {

enum class Controls {
    // LF and CR alone: a name inside a line, wherever the line goes, keeps it one line.
    LineBreaks,
    // Every control but TAB and line ends (LF, and CR before LF): text of many lines on a terminal.
    Terminal,
    // Every control but TAB: one line on a terminal.
    TerminalLine,
};

QString escapeControls(const QString& text, Controls which);
QString escapeControls(QStringView text, Controls which);
// JSON text for a terminal: DEL and C1 controls, which JSON leaves as they are,
// written as "\u00NN" instead. The value the text stands for is the same.
QString escapeJsonControls(const QString& json);

// Whether the stream writes to a terminal.
bool isTerminal(const QTextStream& stream);

} // namespace host
