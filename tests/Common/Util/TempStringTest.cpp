#include <gtest/gtest.h>

#include <string>

#include "ZVTempString.h"

namespace {

// The text is held in the object itself while it fits the inline buffer.
bool IsInline(const ZVTempString& s) {
    const char* p = s.c_str();
    const char* self = reinterpret_cast<const char*>(&s);
    return p >= self && p < self + sizeof(s);
}

TEST(ZVTempString, BuffersGrowWithHeadroom) {
    ZVTempString s(std::string(127, 'a').c_str());
    EXPECT_TRUE(IsInline(s));
    EXPECT_EQ(s.size(), 127);

    s = std::string(128, 'b').c_str();
    EXPECT_FALSE(IsInline(s));
    EXPECT_EQ(s.length(), 128);
    const char* heap = s.c_str();
    // 128 + 128 bytes: texts up to 255 bytes stay in that buffer, 256 needs a new one.
    s += std::string(127, 'c').c_str();
    EXPECT_EQ(s.c_str(), heap);
    EXPECT_EQ(s.size(), 255);
    s += "d";
    EXPECT_NE(s.c_str(), heap);
    EXPECT_EQ(std::string(s.c_str()), std::string(128, 'b') + std::string(127, 'c') + "d");

    // Never shrinks: emptied, the heap buffer stays.
    ZVTempString big(std::string(300, 'x').c_str());
    const char* before = big.c_str();
    big.clear();
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(big.size(), 0);
    EXPECT_STREQ(big.c_str(), "");
    EXPECT_EQ(big.c_str(), before);
    big = "short";
    EXPECT_EQ(big.c_str(), before);
    EXPECT_STREQ(big(), "short");
}

TEST(ZVTempString, AssignAndAppend) {
    ZVTempString empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_STREQ(ZVTempString(nullptr).c_str(), "");

    ZVTempString s("abc");
    s += nullptr;
    EXPECT_STREQ(s.c_str(), "abc");
    s += "def";
    EXPECT_STREQ(s.c_str(), "abcdef");
    s += ZVTempString("g");
    EXPECT_STREQ(s.c_str(), "abcdefg");

    ZVTempString copy(s);
    EXPECT_STREQ(copy.c_str(), "abcdefg");
    EXPECT_NE(copy.c_str(), s.c_str());
    ZVTempString sum = copy + ZVTempString("!");
    EXPECT_STREQ(sum.c_str(), "abcdefg!");
    EXPECT_STREQ(copy.c_str(), "abcdefg");

    s = nullptr;
    EXPECT_TRUE(s.empty());
    s = "x";
    s = s;
    EXPECT_STREQ(s.c_str(), "x");
    s = s.c_str();
    EXPECT_STREQ(s.c_str(), "x");
    copy = ZVTempString();
    EXPECT_TRUE(copy.empty());
    ZVTempString heap(std::string(200, 'h').c_str());
    heap = ZVTempString("small");
    EXPECT_STREQ(heap.c_str(), "small");
}

TEST(ZVTempString, AppendingItsOwnText) {
    // Inline, then doubling across a reallocation (100 -> 200 bytes).
    ZVTempString s(std::string(100, 'a').c_str());
    s += s;
    EXPECT_EQ(std::string(s.c_str()), std::string(200, 'a'));
    // Heap buffer of 228: 200 -> 400 needs a new one.
    s += s;
    EXPECT_EQ(std::string(s.c_str()), std::string(400, 'a'));

    // A tail of its own text, with and without a reallocation.
    ZVTempString t("0123456789");
    t += t.c_str() + 5;
    EXPECT_STREQ(t.c_str(), "012345678956789");
    ZVTempString u(std::string(120, 'x').c_str());
    u += "yz";
    u += u.c_str() + 2;
    EXPECT_EQ(std::string(u.c_str()), std::string(120, 'x') + "yz" + std::string(118, 'x') + "yz");
    // Assigning a tail of its own text.
    t = t.c_str() + 10;
    EXPECT_STREQ(t.c_str(), "56789");
}

TEST(ZVTempString, Comparisons) {
    ZVTempString a("a"), hi("\x80"), ab("ab"), a2("a");
    EXPECT_TRUE(a < hi);
    EXPECT_FALSE(hi < a);
    EXPECT_TRUE(hi > a);
    EXPECT_FALSE(a > hi);
    EXPECT_TRUE(a < ab);  // a proper prefix is the smaller
    EXPECT_TRUE(ab > a);
    EXPECT_FALSE(a < a2);
    EXPECT_FALSE(a > a2);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a != a2);
    EXPECT_TRUE(a != ab);
    EXPECT_TRUE(ZVTempString() == ZVTempString(""));
}

TEST(ZVTempString, Indexing) {
    ZVTempString one("z");
    const ZVTempString& c = one;
    EXPECT_EQ(one[0], 'z');
    EXPECT_EQ(c[0], 'z');
    EXPECT_EXIT(one[1], testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(c[-1], testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(ZVTempString()[0], testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
