/*
 * Tests that mailto builds a percent-encoded URL from recipient, subject and body.
 */
#include "core/Mailto.h"

#include <gtest/gtest.h>

TEST(Mailto, EncodesRecipientAndQuery)
{
    struct Case
    {
        QString to, subject, body;
        const char *expected;
    };
    // Empty parts are left out and subject comes before body. Spaces become %20, the body's &, =,
    // +, ? and # are escaped, and non-ASCII text goes as UTF-8 bytes.
    const Case cases[] = {
        { "ana@example.com", "", "", "mailto:ana@example.com" },
        { "ana@example.com", "Follow up", "", "mailto:ana@example.com?subject=Follow%20up" },
        { "ana@example.com", "", "a&b=c+d?e#f", "mailto:ana@example.com?body=a%26b%3Dc%2Bd%3Fe%23f" },
        { "ana@example.com", "Hi", "line one\nline two",
            "mailto:ana@example.com?subject=Hi&body=line%20one%0Aline%20two" },
        { "a b@example.com", "", "", "mailto:a%20b@example.com" },
        { "", "Über", "", "mailto:?subject=%C3%9Cber" },
    };
    for (const auto &c : cases) {
        const auto url = mailto(c.to, c.subject, c.body);
        ASSERT_TRUE(url.has_value()) << c.expected;
        EXPECT_EQ(url->toEncoded(), QByteArray(c.expected));
    }
}
