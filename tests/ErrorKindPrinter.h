#pragma once

#include "host/Result.h"

#include <ostream>

// An ErrorKind by its name in GoogleTest's messages.
inline void PrintTo(ErrorKind kind, std::ostream* os)
{
    switch (kind) {
    case ErrorKind::Other:
        *os << "Other";
        return;
    case ErrorKind::Usage:
        *os << "Usage";
        return;
    case ErrorKind::NotFound:
        *os << "NotFound";
        return;
    case ErrorKind::Busy:
        *os << "Busy";
        return;
    case ErrorKind::Damaged:
        *os << "Damaged";
        return;
    case ErrorKind::IO:
        *os << "IO";
        return;
    case ErrorKind::FileSizeLimit:
        *os << "FileSizeLimit";
        return;
    case ErrorKind::NotAFile:
        *os << "NotAFile";
        return;
    case ErrorKind::Exists:
        *os << "Exists";
        return;
    case ErrorKind::Refused:
        *os << "Refused";
        return;
    }
    *os << "ErrorKind(" << int(kind) << ')';
}
