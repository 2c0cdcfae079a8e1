#pragma once

#include "host/Result.h"
#include "paradox/Table.h"
#include "table/TIRecordValues.h"

#include <QHash>
#include <QString>

#include <vector>

// The engine's side of the TI list, shared by the reader and the form's cursor
// (which writes through the same table).
namespace tilist {

// The structure of a TI list table, as a new one is created.
std::vector<paradox::FieldDef> tiDefinition();
// The one structure rule: the TI fields in order, with their types and sizes.
// Fails naming every difference.
Status acceptTIList(const QString& name, const paradox::TableInfo& info);

TIRecordValues::Values valuesOf(const std::vector<paradox::Value>& values);
std::vector<paradox::Value> engineValues(const TIRecordValues::Values& values);

} // namespace tilist

class TIListReaderImpl {
public:
    explicit TIListReaderImpl(paradox::Table t, QString p)
        : table(std::move(t))
        , path(std::move(p))
    {
    }

    paradox::Table table;
    QString path; // absolute
    std::vector<paradox::RecordRef> refs;
    // TIName → 1-based position (0 is no entry yet), built on the first find.
    QHash<QString, int64_t> byName;
    bool indexed = false;

    TIRecord read(paradox::RecordRef ref, QString& error) const;
    // A table whose names could not all be read has no index: a name not
    // found might still be there, and is tried again at the next find.
    Status ensureIndex();
    // A record stored after the others.
    void added(paradox::RecordRef ref, const QString& name);
    void emptied();
};
