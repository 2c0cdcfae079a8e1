#pragma once

#include "table/TIRecord.h"

#include <QDate>
#include <QString>

#include <array>
#include <variant>

// The one mapping between a TIRecord and its fields' values as the table holds
// them: an empty alpha and a null date are blank; a memo is text, even empty,
// because a blank memo reads back as empty text (and both store a blank).
class TIRecordValues {
public:
    // Blank, text (alpha and memo), or a date.
    using Value = std::variant<std::monostate, QString, QDate>;
    using Values = std::array<Value, TIFieldCount>;

    static Values of(const TIRecord& record);
    // A blank or a value of the wrong kind is an empty field.
    static TIRecord recordOf(const Values& values);
};
