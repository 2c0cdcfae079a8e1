#pragma once

#include "paradox/Table.h"
#include "table/TIRecord.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <vector>

// Records as JSON, the same for `list --json`, `dump` and the JSON Lines
// export: one key per field, named as the table names it.
namespace recordjson {

// null for a blank value, text, numbers, logicals, ISO dates; hex for raw bytes.
QJsonValue value(const paradox::Value& v);
QJsonObject record(const QStringList& fieldNames, const std::vector<paradox::Value>& values);
// A TI record as the table stores it: an empty alpha or a blank date is blank,
// a memo is text (as a blank memo reads).
std::vector<paradox::Value> tiValues(const TIRecord& record);
// The names of the TI list's fields, table order.
QStringList tiFieldNames();

} // namespace recordjson
