#pragma once

#include "app/CliCommand.h"
#include "import/ImportCommand.h"

class TIList;

// What `tilist import` does once TILIST.DB is open: the run, the totals and
// result lines on stdout, each failed document's reason on stderr. Exit
// status 1 when nothing matched, a document failed, the run ended early or
// the table could not be written out to disk.
int importInto(
    CliContext& context, TIList& table, const QStringList& patterns, const ImportOptions& options, bool verbose);
