#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

// What a subcommand of `tilist` works with. Each command parses its own
// arguments, so that its options live beside it.
struct CliContext {
    QTextStream& out;
    QTextStream& err;
    QTextStream& in;
    QString dir; // -C, or the current directory
    bool interactive = false; // stderr is a terminal: progress lines are wanted

    // "tilist: message" on stderr, on one line, control characters shown
    // escaped on a terminal.
    void error(const QString& message) const;
};

// args: "tilist NAME" first, then the command's own arguments.
using CliCommandRun = int (*)(CliContext& context, const QStringList& args);

struct CliCommandInfo {
    const char* name;
    const char* synopsis; // the arguments, as the help shows them
    const char* summary;
    CliCommandRun run;
};

// Parses a command's arguments. An exit status when the command should stop
// here: 0 after --help, 2 after a usage error (already reported).
std::optional<int> parseCommandLine(CliContext& context, QCommandLineParser& parser, const QStringList& args);

// TILIST.DB in the context's directory, into path. An exit status when there
// is none (already reported): every command that reads the table says it alike.
std::optional<int> findTable(const CliContext& context, QString& path);

// The commands, each in its own file.
int runDump(CliContext& context, const QStringList& args);
int runList(CliContext& context, const QStringList& args);
int runEmpty(CliContext& context, const QStringList& args);
int runImport(CliContext& context, const QStringList& args);
int runShow(CliContext& context, const QStringList& args);
int runExport(CliContext& context, const QStringList& args);
int runSearch(CliContext& context, const QStringList& args);
