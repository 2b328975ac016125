/*
 * Tests SharedApp::fromLine on single JSON lines: the app's id and name come from data.app, the
 * name falls back to the id, the capture number comes from the top-level id (0 when absent), and
 * the time must carry fractional seconds. Lines lacking such a time, with an empty id, a
 * non-object app or broken JSON give nullopt.
 */
#include "core/SharedApp.h"

#include "core/IsoTime.h"

#include <gtest/gtest.h>

TEST(SharedApp, FromCaptureLine)
{
    // Built with the same parser that fromLine uses, so the comparison does not depend on how
    // fractions become a double.
    const double at = *IsoTime::parseFractional(QStringLiteral("2026-12-16T11:00:00.250Z"));
    struct Case
    {
        const char *what;
        QByteArray line;
        std::optional<SharedApp> app;
    };
    const std::vector<Case> cases = {
        { "complete",
            R"({"type":"shared_content_changed","id":3,"time":"2026-12-16T11:00:00.250Z","data":{"app":{"id":"com.acme.slides","name":"Slides"}}})",
            SharedApp { "com.acme.slides", "Slides", 3, at } },
        { "no name: the id stands in",
            R"({"type":"shared_content_changed","id":3,"time":"2026-12-16T11:00:00.250Z","data":{"app":{"id":"com.acme.slides"}}})",
            SharedApp { "com.acme.slides", "com.acme.slides", 3, at } },
        { "no top-level id: capture 0",
            R"({"type":"shared_content_changed","time":"2026-12-16T11:00:00.250Z","data":{"app":{"id":"x","name":"X"}}})",
            SharedApp { "x", "X", 0, at } },
        { "time without fractions",
            R"({"type":"shared_content_changed","id":3,"time":"2026-12-16T11:00:00Z","data":{"app":{"id":"x"}}})",
            std::nullopt },
        { "time missing", R"({"type":"shared_content_changed","id":3,"data":{"app":{"id":"x"}}})", std::nullopt },
        { "empty app id",
            R"({"type":"shared_content_changed","id":3,"time":"2026-12-16T11:00:00.250Z","data":{"app":{"id":""}}})",
            std::nullopt },
        { "app not an object",
            R"({"type":"shared_content_changed","time":"2026-12-16T11:00:00.250Z","data":{"app":"x"}})", std::nullopt },
        { "not JSON", R"("shared_content_changed" but broken)", std::nullopt },
    };
    for (const Case &c : cases) {
        // Puts the case's description on any failure from the next check.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SharedApp::fromLine(c.line), c.app);
    }
}
