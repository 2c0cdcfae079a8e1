#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// `tilist` subcommands: dump, list, empty, import. Streams are passed in so
// tests can drive them.
class Cli {
public:
    Cli(QTextStream& out, QTextStream& err, QTextStream& in);

    // args as QCoreApplication::arguments() gives them, program name first.
    // Returns the exit status: 0 done, 1 refused or nothing done, 2 bad usage
    // or a table that cannot be read.
    int run(const QStringList& args);

    // True when args name a subcommand (or ask for help or the version), so
    // that no window is needed.
    static bool wantsCommandLine(const QStringList& args);
    // The directory given with -C, or the current one.
    static QString workingDirectory(const QStringList& args);
    // Whether the terminal's stderr is interactive (progress line).
    void setInteractive(bool interactive) { m_interactive = interactive; }

private:
    int dump(const QString& dir, const QStringList& args);
    int list(const QString& dir, bool json);
    int empty(const QString& dir, bool yes);
    int import(const QString& dir, const QStringList& patterns, bool strip, bool confirm, bool verbose);

    QTextStream& m_out;
    QTextStream& m_err;
    QTextStream& m_in;
    bool m_interactive = false;
};
