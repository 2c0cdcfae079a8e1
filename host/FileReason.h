#pragma once

#include <QString>

#include <cstring>
#include <sys/stat.h>

// Why a file operation failed, in the words users see.
namespace host {

inline QString describe(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why what fstat describes is no file to read or write text in; empty when it is one.
inline QString notRegularFile(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("is a directory");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("is not a regular file");
    return {};
}

} // namespace host
