#include "common/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvo {
namespace {

TEST(JsonDepth, CountsOpenArraysAndObjectsOutsideStrings) {
    struct Case {
        std::string text;
        size_t bound;
        bool within;
    } cases[] = {
        {"", 0, true},
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {"{\"a\":[{}]}", 3, true},
        {"{\"a\":[{}]}", 2, false},
        {"[][][]", 1, true},  // siblings do not add up
        {"\"[[[[\"", 1, true},
        {"[\"\\\"[[[\"]", 1, true},  // an escaped quote does not end the string
        {"]]]][", 1, true},          // stray closers never go below zero
        {std::string(33, '['), kMaxJsonDepth, false},
        {std::string(32, '['), kMaxJsonDepth, true},
    };
    for (const Case& c : cases) EXPECT_EQ(json_depth_within(c.text, c.bound), c.within) << c.text;
}

}  // namespace
}  // namespace trelvo
