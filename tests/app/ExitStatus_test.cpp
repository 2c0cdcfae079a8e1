#include "app/ExitStatus.h"
#include "tests/ErrorKindPrinter.h"

#include <gtest/gtest.h>

namespace {

// 1: what was asked for is not there, or was refused; 2: bad usage, or a
// table or file that cannot be used. Scripts tell the two apart.
TEST(ExitStatus, FollowsFromTheKind)
{
    const struct {
        ErrorKind kind;
        int status;
    } cases[] = {
        { ErrorKind::NotFound, 1 },
        { ErrorKind::Refused, 1 },
        { ErrorKind::Usage, 2 },
        { ErrorKind::Busy, 2 },
        { ErrorKind::Damaged, 2 },
        { ErrorKind::IO, 2 },
        { ErrorKind::FileSizeLimit, 2 },
        { ErrorKind::NotAFile, 2 },
        { ErrorKind::Exists, 2 },
        { ErrorKind::Other, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitStatus(c.kind), c.status) << testing::PrintToString(c.kind);
}

} // namespace
