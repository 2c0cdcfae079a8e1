#pragma once

#include "table/TIRecord.h"
#include "table/TIRecordValues.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// Records as JSON, the same for `list --json` and the JSON Lines export: one
// key per field, named as the table names it.
namespace recordjson {

// null for a blank value, text, ISO dates.
QJsonValue value(const TIRecordValues::Value& v);
// A TI record as the table holds it (TIRecordValues).
QJsonObject record(const QStringList& fieldNames, const TIRecord& record);
// The names of the TI list's fields, table order.
QStringList tiFieldNames();

} // namespace recordjson
