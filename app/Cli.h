#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// `tilist` and its subcommands. Streams are passed in so tests can drive them.
class Cli {
public:
    // The command line as far as `tilist` itself reads it: its own options,
    // Qt's (for the form), and the subcommand with its arguments.
    struct Invocation {
        QString dir; // -C, or the current directory
        bool dirGiven = false; // -C
        // --from-menu: the form on the table it used last, not the current directory's.
        bool fromMenu = false;
        QString command; // empty: the form is wanted
        QStringList commandArgs;
        bool help = false;
        bool version = false;
        QString error; // a usage error, reported by run()

        bool wantsCommandLine() const { return !command.isEmpty() || help || version || !error.isEmpty(); }
    };
    static Invocation parse(const QStringList& args);

    Cli(QTextStream& out, QTextStream& err, QTextStream& in);

    // args as QCoreApplication::arguments() gives them, program name first.
    // Returns the exit status, as exitStatus() (app/ExitStatus.h) gives it
    // from the kind of what stopped the command.
    int run(const QStringList& args);
    int run(const Invocation& invocation);

    // Whether stderr is interactive (progress lines).
    void setInteractive(bool interactive) { m_interactive = interactive; }

private:
    QTextStream& m_out;
    QTextStream& m_err;
    QTextStream& m_in;
    bool m_interactive = false;
};
