/*
 * Turns a field's raw type code into a fixed lower-case word through a single switch, keeping no
 * state and having no failure result.
 */
#include "paradox/Table.h"

namespace paradox {

QString fieldTypeName(std::uint8_t type)
{
    // FieldType has a fixed underlying type, so casting a code without an enumerator, such as
    // 0x07, is well defined: it matches no case and leaves the switch.
    switch (static_cast<FieldType>(type)) {
    case FieldType::Alpha:
        return QStringLiteral("alpha");
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::Short:
        return QStringLiteral("short");
    case FieldType::Long:
        return QStringLiteral("long");
    case FieldType::Currency:
        return QStringLiteral("currency");
    case FieldType::Number:
        return QStringLiteral("number");
    case FieldType::Logical:
        return QStringLiteral("logical");
    case FieldType::Memo:
        return QStringLiteral("memo");
    case FieldType::Blob:
        return QStringLiteral("blob");
    case FieldType::FmtMemo:
        return QStringLiteral("fmtmemo");
    case FieldType::Ole:
        return QStringLiteral("ole");
    case FieldType::Graphic:
        return QStringLiteral("graphic");
    case FieldType::Time:
        return QStringLiteral("time");
    case FieldType::Timestamp:
        return QStringLiteral("timestamp");
    case FieldType::AutoInc:
        return QStringLiteral("autoinc");
    case FieldType::Bcd:
        return QStringLiteral("bcd");
    // Listed although it only breaks: with no default label, compilers can warn when a new
    // enumerator lacks a case.
    case FieldType::Bytes:
        break;
    }
    // Reached by 0x18 and by unlisted codes alike, so the word alone can't tell them apart.
    return QStringLiteral("bytes");
}

} // namespace paradox
