#include "host/SafeWrite.h"
#include "tests/ErrorKindPrinter.h"
#include "tests/host/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What lies at the name decides the kind: the rule's refusal, or the system's failure.
TEST(SafeWrite, ARefusalAndAFailureHaveTheirKinds)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("new"));
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(from, link));
    const Status overLink = host::replace(from, link);
    ASSERT_FALSE(overLink.ok());
    EXPECT_EQ(overLink.error(), QStringLiteral("is a symbolic link"));
    EXPECT_EQ(overLink.kind(), ErrorKind::NotAFile);

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const Status overDirectory = host::replace(from, dir.filePath(QStringLiteral("sub")));
    ASSERT_FALSE(overDirectory.ok());
    EXPECT_EQ(overDirectory.kind(), ErrorKind::NotAFile);

    auto nowhere = host::createTemporaryFile(dir.filePath(QStringLiteral("missing/out.csv")), u"part");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), QStringLiteral("No such file or directory"));
    EXPECT_EQ(nowhere.kind(), ErrorKind::IO);
    EXPECT_TRUE(QFile::exists(from));
}

} // namespace
