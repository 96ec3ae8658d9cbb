// The NodeId splitter: what it returns and which outputs it writes.
#include <gtest/gtest.h>

#include <array>

#include "VideoSDKMgt/VideoSDKMgt.h"

namespace {

constexpr int U = -7;  // an output the parse did not write

struct Case {
    const char* text;
    bool complete;
    std::array<int, 5> fields;  // starting from -7 in every output
};

const Case kCases[] = {
    // A field of '#' only keeps its preset; a run of '_' is one separator.
    {"1_#_200_3_101", true, {1, U, 200, 3, 101}},
    {"1__2_3_4_5", true, {1, 2, 3, 4, 5}},
    {"1_2__#___3_4", true, {1, 2, U, 3, 4}},
    {"1___2_3_4_5", true, {1, 2, 3, 4, 5}},
    // '#' is skipped inside a number too.
    {"1_2_3_4_1#01", true, {1, 2, 3, 4, 101}},
    {"12_#3_#_4#_#", false, {12, 3, U, 4, U}},
    // Too few or too many fields, an empty last field.
    {"1_2_3_4", false, {1, 2, 3, U, U}},
    {"1_2_3_4_5_6", false, {1, 2, 3, 4, U}},
    {"1_2_3_4_", false, {1, 2, 3, 4, U}},
    {"1_2_3_4_#", false, {1, 2, 3, 4, U}},
    // Not starting with a digit: nothing written.
    {"x_1_2_3_4", false, {U, U, U, U, U}},
    {"#1_2_3_4_5", false, {U, U, U, U, U}},
    {"_1_2_3_4_5", false, {U, U, U, U, U}},
    {"", false, {U, U, U, U, U}},
    // Any other character ends the parse with what was stored before it.
    {"1_2_3x_4_5", false, {1, 2, U, U, U}},
    {"1_2 _3_4_5", false, {1, U, U, U, U}},
    {"1_2_\xb0\xa1_4_5", false, {1, 2, U, U, U}},
    {"1_2_3_4_5\x80", false, {1, 2, 3, 4, U}},
    {"1_2_3_4_-5", false, {1, 2, 3, 4, U}},
    // A field above INT_MAX is refused where it overflows.
    {"2147483647_0_2147483647_1_101", true, {2147483647, 0, 2147483647, 1, 101}},
    {"2147483648_1_1_1_101", false, {U, U, U, U, U}},
    {"1_2_3_99999999999_101", false, {1, 2, 3, U, U}},
    {"1_2_3_4_2147483648", false, {1, 2, 3, 4, U}},
    {"00000000000000000000001_2_3_4_5", true, {1, 2, 3, 4, 5}},
};

TEST(ParseNodeID, Table) {
    for (const Case& c : kCases) {
        std::array<int, 5> out;
        out.fill(U);
        const bool complete = ParseNodeID(c.text, &out[0], &out[1], &out[2], &out[3], &out[4]);
        EXPECT_EQ(complete, c.complete) << c.text;
        EXPECT_EQ(out, c.fields) << c.text;
    }
}

TEST(ParseNodeID, NullTextAndNullOutputs) {
    int a = U;
    EXPECT_FALSE(ParseNodeID(nullptr, &a, &a, &a, &a, &a));
    EXPECT_EQ(a, U);
    // Outputs the caller does not want may be null.
    int type = U;
    EXPECT_TRUE(ParseNodeID("1_2_3_4_5", nullptr, nullptr, nullptr, nullptr, &type));
    EXPECT_EQ(type, 5);
}

}  // namespace
