/*
 * Checks that ParseHttpServerText splits a server text into host, path and https flag, with path /
 * and plain http when no scheme or path is given. It also checks that IsWebUrl accepts only http
 * and https addresses, in any case, and turns down other schemes, file paths, blanks and a scheme
 * without a host.
 */
#include "net/HttpServerText.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpServerText, SchemeHostAndPath)
{
    const THttpServerText full = ParseHttpServerText("https://reports.example.org/upload/form.php");
    EXPECT_EQ(full.host, "reports.example.org");
    EXPECT_EQ(full.path, "/upload/form.php");
    EXPECT_TRUE(full.https);
    const THttpServerText bare = ParseHttpServerText("reports.example.org");
    EXPECT_EQ(bare.host, "reports.example.org");
    EXPECT_EQ(bare.path, "/");
    EXPECT_FALSE(bare.https);
    EXPECT_EQ(ParseHttpServerText("host/a").path, "/a");
    EXPECT_TRUE(ParseHttpServerText("HTTPS://host").https);
    // Only a leading scheme decides https. The same text later in the path does not count.
    EXPECT_FALSE(ParseHttpServerText("http://host/https://").https);
}

TEST(HttpServerText, OnlyWebAddressesAreOpened)
{
    EXPECT_TRUE(IsWebUrl("http://example.org/thanks"));
    EXPECT_TRUE(IsWebUrl("HTTPS://example.org/"));
    EXPECT_FALSE(IsWebUrl("file:///C:/Windows/system32/calc.exe"));
    EXPECT_FALSE(IsWebUrl("C:\\evil.exe"));
    EXPECT_FALSE(IsWebUrl("javascript:alert(1)"));
    EXPECT_FALSE(IsWebUrl("http://example.org/a b"));
    EXPECT_FALSE(IsWebUrl("http:/"));
}

} // namespace
