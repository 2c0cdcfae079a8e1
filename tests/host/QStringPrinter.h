#pragma once

#include <QString>

#include <ostream>

// Readable test failures: gtest finds this through QString's namespace.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
