/*
 * Checks that HashName gives the published FNV-1a 64-bit results as 16 lower-case hex digits, and
 * that Fnv1a64 gives the same value as a number.
 */
#include <gtest/gtest.h>

#include "platform/Hash.h"

namespace {

TEST(HashTest, IsTheStandardFnv1a) {
    // The published FNV-1a 64-bit test vectors.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"", "cbf29ce484222325"}, {"a", "af63dc4c8601ec8c"}, {"foobar", "85944171f73967e8"}};
    for (const auto& c : cases) EXPECT_EQ(platform::HashName(c.text), c.name) << c.text;
    EXPECT_EQ(platform::Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
