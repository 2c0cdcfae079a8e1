#pragma once

#include "paradox/Table.h"

#include <vector>

// The TI list's structure, as the tests build it.
inline std::vector<paradox::FieldDef> tiShape()
{
    using paradox::FieldType;
    auto f = [](const char* name, FieldType type, int width) {
        return paradox::FieldDef { QString::fromLatin1(name), std::uint8_t(type), width };
    };
    return { f("TIName", FieldType::Alpha, 8), f("TITitle", FieldType::Alpha, 80), f("TIProduct", FieldType::Alpha, 40),
        f("TIVersion", FieldType::Alpha, 10), f("TIOS", FieldType::Alpha, 10), f("TIDate", FieldType::Date, 4),
        f("TIPages", FieldType::Alpha, 3), f("TIAudience", FieldType::Memo, 50), f("TIPreReqs", FieldType::Memo, 50),
        f("TIPurpose", FieldType::Memo, 50), f("TIText", FieldType::Memo, 250) };
}

enum TiField { Name, Title, Product, Version, Os, Date, Pages, Audience, PreReqs, Purpose, Text };
