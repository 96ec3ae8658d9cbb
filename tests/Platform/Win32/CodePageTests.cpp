/*
 * Checks conversions between GBK, UTF-8 and wide text, with Python's gbk codec in a child process
 * as the reference. Bytes cross the pipe as hex, which also keeps failure messages readable. The
 * Win32-style calls report failure by returning 0 and setting the last error, the ZV helpers by an
 * empty string and a bool, and the tests check both. The process code page can be set through
 * ZV_ACP, so two tests that expect GBK skip when it is present, and the UTF-8 setting is tested in
 * a child run of this same program.
 */
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The byte is taken as unsigned so that values from 0x80 up do not become negative indexes:
    // 0xD6 gives digits[13] and digits[6], which is d6.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // Writing the bound as i + 1 < size keeps an empty string out of the loop, where size() - 1
    // would wrap around. An odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Python's gbk codec encodes each text (sent as hex of UTF-8, one per line).
std::vector<std::string> PythonGbk(const std::vector<std::string>& texts) {
    std::string input;
    // Python's split() drops blank lines, so an empty text would yield no output line and shift
    // the results after it. Callers compare the sizes before they index.
    for (const auto& t : texts) input += ToHex(t) + "\n";
    const auto result =
        zvtest::RunProcess({zvtest::Python(), "-c",
                            "import sys\n"
                            "for line in sys.stdin.read().split():\n"
                            "    print(bytes.fromhex(line).decode('utf-8').encode('gbk').hex())\n"},
                           input);
    // ASSERT works only in functions returning void, so a failed child is just recorded here and
    // the callers stop at their size check.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) out.push_back(FromHex(line));
    return out;
}

// Entries must be non-empty and have a GBK form, since Python's encode raises an error otherwise
// and the whole batch fails. The order matters too: results are matched to texts by index.
const std::vector<std::string> kChineseTexts = {
    "加载设备厂家SDK失败,路径 : ",
    "关闭耗时[%d]\n",
    "错误码",
    "打开本地源录像文件失败,路径",
    "中文测试ABC123，。！？“”《》、",
    "·—～…々〆〇㈠ⅰ①",
    "龘齉鱻爨",  // rare ideographs in the GBK extension area
    "Vmsclient 客户端 v1.0",
};

TEST(CodePage, GbkMatchesPythonBothWays) {
    const auto expected = PythonGbk(kChineseTexts);
    ASSERT_EQ(expected.size(), kChineseTexts.size());
    for (size_t i = 0; i < kChineseTexts.size(); ++i) {
        const std::string& utf8 = kChineseTexts[i];
        // Starts opposite to the expected value, so the first check shows that the call really
        // wrote it.
        bool ok = false;
        EXPECT_EQ(ToHex(ZVConvertCodePage(utf8, CP_UTF8, CP_GBK, &ok)), ToHex(expected[i])) << utf8;
        EXPECT_TRUE(ok);
        EXPECT_EQ(ZVConvertCodePage(expected[i], CP_GBK, CP_UTF8, &ok), utf8);
        EXPECT_TRUE(ok);

        // Through wide text with the Win32 calls.
        const std::wstring wide = ZVUtf8ToWide(utf8);
        // First call of the usual pair: a null buffer of size 0 asks for the length. With an
        // explicit input length no terminator is counted, so 错误码, 6 bytes in GBK, gives 3.
        const int chars = MultiByteToWideChar(CP_GBK, 0, expected[i].data(),
                                              static_cast<int>(expected[i].size()), nullptr, 0);
        // This has to be an ASSERT, as chars sizes the buffer for the second call.
        ASSERT_EQ(chars, static_cast<int>(wide.size())) << utf8;
        std::wstring decoded(chars, L'\0');
        ASSERT_EQ(MultiByteToWideChar(CP_GBK, 0, expected[i].data(), static_cast<int>(expected[i].size()),
                                      decoded.data(), chars),
                  chars);
        EXPECT_EQ(decoded, wide);
        const int bytes = WideCharToMultiByte(CP_GBK, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                              0, nullptr, nullptr);
        ASSERT_EQ(bytes, static_cast<int>(expected[i].size()));
        std::string encoded(bytes, '\0');
        // Preset to TRUE so that the check below proves the call cleared it.
        BOOL usedDefault = TRUE;
        ASSERT_EQ(WideCharToMultiByte(CP_GBK, 0, wide.data(), static_cast<int>(wide.size()), encoded.data(),
                                      bytes, nullptr, &usedDefault),
                  bytes);
        EXPECT_EQ(encoded, expected[i]);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage, WholeGbkTableMatchesPython) {
    // Every two-byte code Python's codec knows: code, its character, and the character encoded back.
    const auto result =
        zvtest::RunProcess({zvtest::Python(), "-c",
                            "out = []\n"
                            "for a in range(0x81, 0xff):\n"
                            "    for b in range(0x40, 0xff):\n"
                            "        try:\n"
                            "            ch = bytes([a, b]).decode('gbk')\n"
                            "        except UnicodeDecodeError:\n"
                            "            continue\n"
                            "        out.append('%02x%02x %x %s' % (a, b, ord(ch), ch.encode('gbk').hex()))\n"
                            "print('\\n'.join(out))\n"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    int count = 0, mismatches = 0;
    // A line reads like d6d0 4e2d d6d0 for 中. The third field is Python's own encoding of the
    // character, so if two codes share a character, the way back is still compared with the code
    // Python picks.
    for (std::string code, cp, back; lines >> code >> cp >> back;) {
        ++count;
        const std::string bytes = FromHex(code);
        wchar_t wide[4] = {};
        const int n = MultiByteToWideChar(CP_GBK, 0, bytes.data(), 2, wide, 4);
        if (n != 1 || static_cast<unsigned long>(wide[0]) != std::stoul(cp, nullptr, 16)) {
            // Decode and encode failures share one counter, and only the first nine are printed;
            // the rest are just counted, so a broken table does not flood the log.
            if (++mismatches < 10)
                ADD_FAILURE() << "decode " << code << " gave " << n << " U+" << std::hex
                              << static_cast<unsigned long>(wide[0]);
            // The wide value is wrong or absent here, so encoding it would only report the same
            // fault twice.
            continue;
        }
        char encoded[4] = {};
        const int m = WideCharToMultiByte(CP_GBK, 0, wide, 1, encoded, 4, nullptr, nullptr);
        // The sign of m is tested first because a negative count would turn into a huge
        // string_view length.
        if (m <= 0 || ToHex(std::string_view(encoded, m)) != back) {
            if (++mismatches < 10)
                ADD_FAILURE() << "encode U+" << cp << " gave "
                              << ToHex(std::string_view(encoded, m > 0 ? m : 0));
        }
    }
    // Guards against a short or empty listing, which would otherwise pass with no mismatches.
    EXPECT_GT(count, 20000);
    EXPECT_EQ(mismatches, 0);
}

TEST(CodePage, InvalidInputIsRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        UINT codePage;
    };
    // One bad sequence refuses the whole input, even after good text: d6 d0 b9 begins with a
    // complete 中, yet nothing of it is returned. In the surrogate case ed a0 80 would decode to
    // U+D800.
    const Case cases[] = {
        {"GBK lead byte at the end", "\xd6\xd0\xb9", CP_GBK},
        {"GBK bad trail byte", std::string("\x81\x20", 2), CP_GBK},
        {"GBK 0xFF", "\xff\xa1", CP_GBK},
        {"GBK trail 0x7F", "\xb0\x7f", CP_GBK},
        {"UTF-8 overlong", "\xc0\xaf", CP_UTF8},
        {"UTF-8 surrogate", "\xed\xa0\x80", CP_UTF8},
        {"UTF-8 above U+10FFFF", "\xf4\x90\x80\x80", CP_UTF8},
        {"UTF-8 five bytes", "\xf8\x88\x80\x80\x80", CP_UTF8},
        {"UTF-8 cut short", "\xe4\xb8", CP_UTF8},
        {"UTF-8 lone continuation", "a\x80", CP_UTF8},
    };
    for (const Case& c : cases) {
        // The last error stays until it is overwritten, so it is cleared to keep the previous
        // case's code from satisfying this one.
        SetLastError(ERROR_SUCCESS);
        wchar_t out[16];
        // Flags of 0 are as strict here as MB_ERR_INVALID_CHARS below: bad bytes give 0 instead of
        // a replacement character.
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), out, 16), 0)
            << c.what;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.what;
        // Asking only for the size checks the input as well, so a caller learns of bad bytes
        // before allocating.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), nullptr, 0),
                  0)
            << c.what;
        bool ok = true;
        const UINT other = c.codePage == CP_UTF8 ? CP_GBK : CP_UTF8;
        EXPECT_EQ(ZVConvertCodePage(c.bytes, c.codePage, other, &ok), "") << c.what;
        EXPECT_FALSE(ok) << c.what;
        ok = true;
        EXPECT_EQ(ZVConvertCodePage(c.bytes, c.codePage, c.codePage, &ok), "")
            << c.what;  // same page still checks
        EXPECT_FALSE(ok) << c.what;
    }

    // Text GBK cannot hold, and wide values that are no characters.
    const std::wstring wideCases[] = {L"a\U0001F600b", std::wstring(1, static_cast<wchar_t>(0xD800)),
                                      std::wstring(1, static_cast<wchar_t>(0x110000))};
    // wchar_t is wide enough here for a whole code point, so 0x110000 can be stored and has to be
    // refused by its value. A character without a GBK form makes the call fail, even when only the
    // size is asked for; no default character is put in its place.
    for (const std::wstring& w : wideCases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                      nullptr),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        bool ok = true;
        EXPECT_EQ(ZVWideToAnsi(w, &ok), "");
        EXPECT_FALSE(ok);
    }
    bool ok = true;
    // UTF-8 can express every Unicode character, so this refusal rests only on the value lying
    // past U+10FFFF.
    EXPECT_EQ(ZVWideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000)), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(ZVUtf8ToAnsi("\xf0\x9f\x98\x80", &ok), "");  // valid UTF-8, no GBK form
    EXPECT_FALSE(ok);
}

TEST(CodePage, Win32LengthAndBufferConventions) {
    const char* gbk = "\xd6\xd0\xce\xc4";  // 中文
    // -1 counts the terminator; a size of 0 asks for the size.
    EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, gbk, -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, gbk, 4, nullptr, 0), 2);
    // Filled with x so that the zero after the two characters has to come from the call; the
    // wstring built below relies on it to stop.
    wchar_t wide[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, gbk, -1, wide, 3), 3);
    EXPECT_EQ(std::wstring(wide), L"中文");

    SetLastError(ERROR_SUCCESS);
    // Room for both characters but not for the terminator counts as too small.
    EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, gbk, -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Two characters of 3 bytes each plus the terminator make 7, so small below is one byte short
    // and exact just fits.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"中文", -1, nullptr, 0, nullptr, nullptr), 7);
    char small[6];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"中文", -1, small, sizeof(small), nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char exact[7];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"中文", -1, exact, sizeof(exact), nullptr, nullptr), 7);
    EXPECT_STREQ(exact, "中文");

    // An explicit length carries embedded zeros through.
    const char withZero[] = {'a', '\0', 'b'};
    wchar_t three[3];
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, withZero, 3, three, 3), 3);
    // Both strings are built with a length, because construction from a plain pointer would stop
    // at the zero.
    EXPECT_EQ(std::wstring(three, 3), std::wstring(L"a\0b", 3));

    BOOL used = FALSE;
    struct BadCall {
        const char* what;
        // The call is wrapped so that it runs inside the loop, right after the last error is
        // cleared, and not while the table is being built.
        std::function<int()> call;
        DWORD error;
    };
    // Of the negative lengths, -1 means up to the terminator while -2 is an error. A length of 0
    // is an error too, unlike the empty text that the ZV helpers accept.
    const BadCall calls[] = {
        {"null input", [&] { return MultiByteToWideChar(CP_GBK, 0, nullptr, -1, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"zero length", [&] { return MultiByteToWideChar(CP_GBK, 0, gbk, 0, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"length -2", [&] { return MultiByteToWideChar(CP_GBK, 0, gbk, -2, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"null output with size", [&] { return MultiByteToWideChar(CP_GBK, 0, gbk, -1, nullptr, 8); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page", [&] { return MultiByteToWideChar(1252, 0, gbk, -1, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"unknown flags", [&] { return MultiByteToWideChar(CP_GBK, 0x1000, gbk, -1, nullptr, 0); },
         ERROR_INVALID_FLAGS},
        {"used-default flag with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, nullptr, 0, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"negative output size",
         [&] { return WideCharToMultiByte(CP_GBK, 0, L"a", -1, small, -1, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const BadCall& c : calls) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePage, AnsiHelpersUseTheProcessCodePage) {
    if (getenv("ZV_ACP")) GTEST_SKIP() << "ZV_ACP is set for this run";
    EXPECT_EQ(GetACP(), CP_GBK);
    const std::string gbk = "\xd6\xd0\xce\xc4";
    EXPECT_EQ(ZVUtf8ToAnsi("中文"), gbk);
    EXPECT_EQ(ZVAnsiToUtf8(gbk), "中文");
    EXPECT_EQ(ZVAnsiToWide(gbk), L"中文");
    EXPECT_EQ(ZVWideToAnsi(L"中文"), gbk);
    // CP_ACP stands for the process code page, so the 4 bytes are read as GBK and give 2
    // characters.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, gbk.data(), 4, nullptr, 0), 2);
    bool ok = false;
    EXPECT_EQ(ZVUtf8ToAnsi("", &ok), "");
    EXPECT_TRUE(ok);  // empty text is not a failure
}

// Runs in a child of this program with ZV_ACP=65001 (see Utf8ProcessCodePage).
TEST(CodePageChild, Utf8CodePage) {
    // An ordinary run of the whole program also reaches this test, but with a different code page,
    // so it does nothing unless the parent test has set the marker variable.
    if (!getenv("ZV_WIN32_ACP_CHILD")) GTEST_SKIP() << "runs only as a child";
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(ZVUtf8ToAnsi("中文"), "中文");
    EXPECT_STREQ(ZV_A("错误码"), "错误码");
    EXPECT_EQ(ZVAnsiToWide("中文"), L"中文");
    bool ok = true;
    // d6 announces a two-byte UTF-8 sequence, but d0 is not a continuation byte.
    EXPECT_EQ(ZVAnsiToUtf8("\xd6\xd0", &ok), "");  // GBK bytes are not UTF-8 text
    EXPECT_FALSE(ok);
}

TEST(CodePage, Utf8ProcessCodePage) {
    // The code page is picked through the environment and other tests in this process expect GBK,
    // so the UTF-8 setting gets a process of its own. On Linux /proc/self/exe leads back to the
    // running program wherever it was built.
    const auto result = zvtest::RunProcess({"/proc/self/exe", "--gtest_filter=CodePageChild.*"}, "",
                                           {"ZV_ACP=65001", "ZV_WIN32_ACP_CHILD=1"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // A skipped test, or a filter that matches nothing, also exits with 0, so the summary has to
    // show that one test really passed.
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

TEST(CodePage, CachedLiteralsAreStableAndShared) {
    if (getenv("ZV_ACP")) GTEST_SKIP() << "ZV_ACP is set for this run";
    const auto expected = PythonGbk(kChineseTexts);
    ASSERT_EQ(expected.size(), kChineseTexts.size());
    std::vector<const char*> first(kChineseTexts.size());
    for (size_t i = 0; i < kChineseTexts.size(); ++i) {
        // The returned pointers are kept without copying the text and compared again below, so
        // they must stay valid after later calls. The vector is complete before the threads start
        // and is only read from then on.
        first[i] = ZV_A(kChineseTexts[i].c_str());
        EXPECT_EQ(ToHex(first[i]), ToHex(expected[i]));
    }
    // Many threads, same texts (from other buffers): the same pointers come back.
    std::vector<std::thread> threads;
    // One slot per thread lets each count without a lock; the slots are read only after the joins.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (size_t i = 0; i < kChineseTexts.size(); ++i) {
                    // A fresh buffer each time means that equal pointers can only come from a
                    // lookup by content, not by the address passed in.
                    const std::string copy = kChineseTexts[i];
                    if (ZV_A(copy.c_str()) != first[i]) ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    // Null and unconvertible text both give an empty string instead of a null pointer.
    EXPECT_STREQ(ZV_A(nullptr), "");
    EXPECT_STREQ(ZV_A("\xc0\xaf"), "");
}

}  // namespace
