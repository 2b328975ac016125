/*
 * Tests Ids' string checks for a path component, a command argument and a UUID, each with accepted
 * and rejected samples.
 */
#include "core/Ids.h"

#include <gtest/gtest.h>

TEST(Ids, PathComponentsRefuseDotsAndSeparators)
{
    // "..." passes while "." and ".." fail, so a name made only of dots is not refused as such.
    for (const char *id : { "a", "-a", "call-1", "A.b_c-9", "..." })
        EXPECT_TRUE(Ids::isPathComponent(QString::fromUtf8(id))) << id;
    for (const char *id : { "", ".", "..", "a/b", "a b", "a\n", "é" })
        EXPECT_FALSE(Ids::isPathComponent(QString::fromUtf8(id))) << id;
}

TEST(Ids, ArgumentsNeverLookLikeOptions)
{
    // "." passes as an argument though not as a path component, and a leading dash fails here
    // though "-a" is a valid path component.
    for (const char *id : { "a", ".", "agent-1", "A.b_c-9" })
        EXPECT_TRUE(Ids::isArgument(QString::fromUtf8(id))) << id;
    for (const char *id : { "", "-a", "--version", "a b", "a\n", "a'b" })
        EXPECT_FALSE(Ids::isArgument(QString::fromUtf8(id))) << id;
}

TEST(Ids, UuidShapeIsExact)
{
    EXPECT_TRUE(Ids::isUuid(QStringLiteral("0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f")));
    EXPECT_TRUE(Ids::isUuid(QStringLiteral("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    for (const char *id : { "", "0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1", "0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f\n",
             "0f8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1fa", "0f8e4a523c1d4b7a9e2f6a5b4c3d2e1f",
             "gf8e4a52-3c1d-4b7a-9e2f-6a5b4c3d2e1f" })
        EXPECT_FALSE(Ids::isUuid(QString::fromUtf8(id))) << id;
}
