#pragma once

#include "host/Result.h"

#include <QString>

namespace search {

// The directory the indexes are kept in, made for the user alone (0700):
// created when missing, its mode set when it is the user's own directory.
// A link, something that is not a directory, or another user's directory is
// refused with a reason; nothing is followed.
[[nodiscard]] Status makePrivateDirectory(const QString& dir);

// The index file and SQLite's files beside it (-wal, -shm, -journal) are
// plain files of their own. When one of these names is a link, a file with
// other hard links or something else that is not a regular file, all of them
// are removed (a link itself, never what it points to): true, the index is
// new. Fails for what cannot be removed, such as a directory.
[[nodiscard]] Result<bool> removeForeignIndexFiles(const QString& file);

// The index file and its side files, gone.
void removeIndexFiles(const QString& file);

} // namespace search
