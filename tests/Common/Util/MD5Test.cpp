/*
 * Checks an MD5 implementation against fixed texts with known digests and against the md5sum
 * program. Two helpers reduce input to lowercase hex: one hashes it in a single call, the other
 * feeds the same bytes through init, update and final in pieces, and both must give the same
 * expected digest. The random inputs are written to files that one md5sum process hashes together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZVMD5.h"
#include "zv_test_support.h"

namespace {

// The high nibble goes first, so byte 0xd4 becomes "d4", the order md5sum prints.
std::string Hex(const unsigned char digest[16]) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += d[digest[i] >> 4];
        out += d[digest[i] & 15];
    }
    return out;
}

// The piece size must not be zero, or the loop would never advance. The last piece is cut to what
// remains: 65 bytes in pieces of 64 give updates of 64 and 1. Empty data makes no update at all.
std::string Pieces(const std::string& data, size_t piece) {
    ZVMD5Context ctx;
    ZVMD5Init(&ctx);
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = std::min(piece, data.size() - at);
        ZVMD5Update(&ctx, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<unsigned>(n));
    }
    unsigned char digest[16];
    ZVMD5Final(digest, &ctx);
    return Hex(digest);
}

std::string OneShot(const std::string& data) {
    unsigned char digest[16];
    // Bytes the call failed to write would show up as "aa" rather than as random stack contents.
    memset(digest, 0xAA, sizeof digest);
    ZVMD5Sum(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()), digest);
    return Hex(digest);
}

// Byte by byte, then one below, exactly at and one above MD5's 64-byte block.
const size_t kPieces[] = {1, 63, 64, 65};

TEST(ZVMD5, Rfc1321Suite) {
    struct {
        const char* text;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite) {
        EXPECT_EQ(OneShot(c.text), c.digest) << c.text;
        for (size_t piece : kPieces) EXPECT_EQ(Pieces(c.text, piece), c.digest) << c.text << " in " << piece;
    }
}

TEST(ZVMD5, FinalWipesTheContext) {
    ZVMD5Context ctx;
    ZVMD5Init(&ctx);
    ZVMD5Update(&ctx, reinterpret_cast<const unsigned char*>("secret"), 6);
    unsigned char digest[16];
    ZVMD5Final(digest, &ctx);
    ZVMD5Context zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&ctx, &zero, sizeof ctx), 0);
    // The wiped context can be initialised again.
    ZVMD5Init(&ctx);
    ZVMD5Final(digest, &ctx);
    // With no update in between this is the empty message's digest; anything left over from
    // "secret" would change it.
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ZVMD5, MatchesMd5sumOnFiles) {
    // 55 bytes plus the 0x80 marker and the 8-byte length fill one block exactly, while 56 spill
    // into a second; 119 and 120 repeat that edge one block later.
    const size_t sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4103, 65536, 100003, 204800};
    zvtest::TempDir dir;
    std::mt19937 rng(1321);
    std::vector<std::string> argv{"md5sum"};
    std::vector<std::string> data;
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        std::string path = dir.File("f" + std::to_string(size));
        zvtest::WriteFile(path, bytes);
        argv.push_back(path);
        data.push_back(bytes);
    }
    zvtest::ProcessResult r = zvtest::RunProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream out(r.out);
    for (size_t i = 0; i < data.size(); ++i) {
        std::string expected, name;
        // md5sum prints digest and name per file in argument order, so line i belongs to data[i].
        ASSERT_TRUE(out >> expected >> name);
        SCOPED_TRACE(name);
        EXPECT_EQ(OneShot(data[i]), expected);
        for (size_t piece : kPieces) EXPECT_EQ(Pieces(data[i], piece), expected) << "pieces of " << piece;
    }
}

}  // namespace
