/*
 * Checks the ZVZov header parser and writer, the stream decoder and encoder built on the same
 * format, and the lookup of codecs by name. Header tests call the parse and write functions
 * directly, with a cursor that shows how much was consumed. Decoder tests cut streams into pieces
 * and compare what Drain returns, since a message must not depend on how its bytes were split.
 * Return values carry the outcome: 0 is success, 1 from the parser asks for more bytes, and
 * negative values are refusals. Some cases only exercise cleanup and rely on a leak checker to
 * judge it.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ZVZovCodec.h"

namespace {

using namespace std::string_literals;

// Spells a frame out by hand instead of calling ZVZovHeaderWrite, so the encoder is compared with
// an independent text. The kind and type words are inserted as given, and the length counts the
// body only: a body of "hi" gives Content-Length: 2.
std::string Frame(const char* kind, const char* type, const std::string& body) {
    return std::string("ZVZov: ") + kind + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One row of the parser table. The kind, type and length are compared only when result is 0; in
// the other rows they are placeholders.
struct HeaderCase {
    const char* name;
    std::string text;
    int result;
    uint32_t kind;
    uint32_t contentType;
    int32_t length;
};

// Fills up to the total with 'x' and adds no line end. For 255, the 16 bytes of the request line
// are followed by 239 of them.
std::string Padded(const std::string& head, size_t total) {
    std::string s = head;
    s.resize(total, 'x');
    return s;
}

// A well-formed header of exactly `total` bytes (at least 229), in lines of legal length.
std::string HeaderOfSize(size_t total) {
    std::string s = "ZVZov: REQUEST\r\n";
    s += "X-A: " + std::string(95, 'a') + "\r\n";
    s += "X-B: " + std::string(95, 'b') + "\r\n";
    // The text so far is 16 + 102 + 102 = 220 bytes, and this line adds 5 for its name and 4 for
    // the two line ends around its padding. A total of 256 therefore gets 27 'c' characters. A
    // total below 229 would make the unsigned subtraction wrap.
    s += "X-C: " + std::string(total - s.size() - 9, 'c') + "\r\n\r\n";
    return s;
}

TEST(ZVZovHeaderParse, Cases) {
    // A line of exactly n characters after the first line.
    auto lineOf = [](size_t n) { return "ZVZov: REQUEST\r\nX-Pad: " + std::string(n - 7, 'p') + "\r\n\r\n"; };
    // The rows pin each limit from both sides. 255 bytes without a terminator still ask for more,
    // while 256 are refused. A complete header of 256 bytes parses, but one of 257 does not. A
    // line may have 127 characters, not 128.
    const std::vector<HeaderCase> cases = {
        {"plain request", "ZVZov: REQUEST\r\nContent-Type: application/json\r\nContent-Length: 123\r\n\r\n",
         0, 0, 3, 123},
        {"lower-case prefix and kind", "zvzov: response\r\nContent-Length: 1\r\n\r\n", 0, 1, 0, 1},
        {"characters after the prefix", "ZVZovABC: RESPONSE\r\n\r\n", 0, 1, 0, 0},
        {"kind word only begins with RESPONSE", "ZVZov: ResponseX\r\n\r\n", 0, 1, 0, 0},
        {"any other kind word", "ZVZov: NOTIFY\r\n\r\n", 0, 0, 0, 0},
        {"no blank after the colon", "ZVZov:REQUEST\r\n\r\n", 0, 0, 0, 0},
        {"json with a parameter", "ZVZov: REQUEST\r\nContent-Type: application/json;charset=utf-8\r\n\r\n", 0,
         0, 3, 0},
        {"xml wins over json", "ZVZov: REQUEST\r\nContent-Type: application/xml-json\r\n\r\n", 0, 0, 2, 0},
        {"text", "ZVZov: REQUEST\r\nContent-Type: application/text\r\n\r\n", 0, 0, 1, 0},
        {"type tests are case-sensitive", "ZVZov: REQUEST\r\nContent-Type: application/JSON\r\n\r\n", 0, 0, 0,
         0},
        {"header names any case", "ZVZov: REQUEST\r\ncontent-type: x/xml\r\nCONTENT-LENGTH: 4\r\n\r\n", 0, 0,
         2, 4},
        {"negative length is 0", "ZVZov: REQUEST\r\nContent-Length: -5\r\n\r\n", 0, 0, 0, 0},
        {"letters after the digits", "ZVZov: REQUEST\r\nContent-Length: 12abc\r\n\r\n", 0, 0, 0, 12},
        {"no digits", "ZVZov: REQUEST\r\nContent-Length: abc\r\n\r\n", 0, 0, 0, 0},
        {"huge length saturates", "ZVZov: REQUEST\r\nContent-Length: 99999999999999999999\r\n\r\n", 0, 0, 0,
         INT32_MAX},
        // Every header starts from fresh values, never the previous frame's.
        {"no type and no length lines", "ZVZov: RESPONSE\r\nX-Other: 1\r\n\r\n", 0, 1, 0, 0},
        {"NUL inside the header", "ZVZov: REQUEST\r\n\0X: y\r\nContent-Length: 2\r\n\r\n"s, 0, 0, 0, 2},
        {"line of 127 characters", lineOf(127), 0, 0, 0, 0},
        {"header of 256 bytes", HeaderOfSize(256), 0, 0, 0, 0},
        {"fewer than 5 bytes", "ZVZo", 1, 0, 0, 0},
        {"255 bytes without terminator", Padded("ZVZov: REQUEST\r\n", 255), 1, 0, 0, 0},
        {"terminator not yet seen", "ZVZov: REQUEST\r\nContent-Length: 3\r\n\r", 1, 0, 0, 0},
        {"wrong prefix", "HTTP/1.1 200 OK\r\n\r\n", -1, 0, 0, 0},
        {"256 bytes without terminator", Padded("ZVZov: REQUEST\r\n", 256), -1, 0, 0, 0},
        {"terminator beyond 256 bytes", HeaderOfSize(257), -1, 0, 0, 0},
        {"line of 128 characters", lineOf(128), -1, 0, 0, 0},
        {"missing kind word", "ZVZov:\r\n\r\n", -1, 0, 0, 0},
        {"type without value", "ZVZov: REQUEST\r\nContent-Type:\r\n\r\n", -1, 0, 0, 0},
        {"length without value", "ZVZov: REQUEST\r\nContent-Length: \r\n\r\n", -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Values of an earlier frame in the record must not leak into this one.
        ZVZovHeader h{1, 3, 77, "stale"};
        const char* cursor = c.text.data();
        int r = ZVZovHeaderParse(static_cast<int>(c.text.size()), &h, &cursor);
        ASSERT_EQ(r, c.result);
        if (r != 0) {
            // Unless a whole header was parsed, the cursor must stay at the start, so that the
            // caller can try again from the same bytes.
            EXPECT_EQ(cursor, c.text.data());
            continue;
        }
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.contentType, c.contentType);
        EXPECT_EQ(h.length, c.length);
        // One past the blank line that ends the header: in "ZVZov:REQUEST\r\n\r\n" the search
        // gives 13 and end is 17. The text comparison below turns both sides into C strings, so in
        // the row with a NUL it covers only the part before it.
        size_t end = c.text.find("\r\n\r\n", 5) + 4;
        EXPECT_EQ(cursor, c.text.data() + end);
        // The header text ends with the CR before the final LF.
        EXPECT_EQ(std::string(h.headerText), c.text.substr(0, end - 1).c_str());
    }
}

// Every header the writer makes parses back to its values, and so does the same header with
// its prefix in lower case, which takes the general path of the parser instead of the quick one.
TEST(ZVZovHeaderWrite, EveryWrittenHeaderParsesBackOnBothPaths) {
    // Kind 7 and type 9 have no word of their own, so they test the fallback along with the
    // regular values.
    for (uint32_t kind : {0u, 1u, 7u}) {
        for (uint32_t type : {0u, 1u, 2u, 3u, 9u}) {
            for (int32_t length : {0, 1, 123, 104857600, INT32_MAX}) {
                ZVZovHeader h{kind, type, length, ""};
                // Writes the text into the record's own headerText and returns its length, which
                // includes the final blank line.
                const int n = ZVZovHeaderWrite(&h);
                ASSERT_GT(n, 0);
                std::string written(h.headerText, n);
                std::string lower = written;
                lower.replace(0, 5, "zvzov");
                for (const std::string& text : {written, lower}) {
                    SCOPED_TRACE(text);
                    // Odd starting values make a field that the parser forgot to set stand out.
                    ZVZovHeader out{5, 5, 5, "stale"};
                    const char* cursor = text.data();
                    ASSERT_EQ(ZVZovHeaderParse(n, &out, &cursor), 0);
                    EXPECT_EQ(cursor, text.data() + n);
                    // An unknown kind is written as REQUEST and an unknown type as
                    // application/binary, so 7 and 9 both come back as 0.
                    EXPECT_EQ(out.kind, kind == 1 ? 1u : 0u);
                    EXPECT_EQ(out.contentType, type <= 3 ? type : 0u);
                    EXPECT_EQ(out.length, length);
                    EXPECT_EQ(std::string(out.headerText), text.substr(0, n - 1));
                    // One byte short of the final LF: more bytes are needed.
                    cursor = text.data();
                    EXPECT_EQ(ZVZovHeaderParse(n - 1, &out, &cursor), 1);
                }
            }
        }
    }
    // A length past int32 in the written layout saturates as the general parser's does.
    const std::string big =
        "ZVZov: REQUEST\r\nContent-Type: application/json\r\nContent-Length: 4294967296\r\n\r\n";
    // 4294967296 is 2^32, whose low 32 bits are all zero. A conversion that wrapped would
    // therefore give 0 here, not the maximum.
    ZVZovHeader out{};
    const char* cursor = big.data();
    ASSERT_EQ(ZVZovHeaderParse(int(big.size()), &out, &cursor), 0);
    EXPECT_EQ(out.length, INT32_MAX);
}

TEST(ZVZovHeaderWrite, FormatsAndFallsBack) {
    ZVZovHeader h{0, 3, 123, ""};
    int n = ZVZovHeaderWrite(&h);
    const std::string expected =
        "ZVZov: REQUEST\r\nContent-Type: application/json\r\nContent-Length: 123\r\n\r\n";
    // For this header that is 16 + 32 + 23 = 71 bytes, with no terminating NUL counted.
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(h.headerText, n), expected);

    // Also covers a length of 0, which is still written as a line of its own.
    ZVZovHeader odd{7, 9, 0, ""};
    n = ZVZovHeaderWrite(&odd);
    EXPECT_EQ(std::string(odd.headerText, n),
              "ZVZov: REQUEST\r\nContent-Type: application/binary\r\nContent-Length: 0\r\n\r\n");
}

TEST(ZVZovDecoder, FramesInOneChunkAndAcrossChunks) {
    const std::string stream = Frame("REQUEST", "application/json", "{\"a\":1}") +
                               Frame("RESPONSE", "application/xml", "<x/>") +
                               Frame("REQUEST", "application/text", "");
    const std::vector<Msg> expected = {{0, 3, "{\"a\":1}"}, {1, 2, "<x/>"}, {0, 1, ""}};

    // A single Feed has to produce all three messages and hold them until they are drained, the
    // last one with no body at all.
    Decoder whole;
    ASSERT_EQ(whole.Feed(stream), 0);
    std::vector<std::string> headers;
    EXPECT_EQ(whole.Drain(&headers), expected);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[1], "ZVZov: RESPONSE\r\nContent-Type: application/xml\r\nContent-Length: 4\r\n\r");

    // With a step of 1 the stream is cut at each byte, including inside the line ends. The larger
    // steps mix the end of one frame with the start of the next.
    for (size_t step : {1, 2, 3, 5, 17, 64}) {
        SCOPED_TRACE(step);
        Decoder d;
        for (size_t i = 0; i < stream.size(); i += step) ASSERT_EQ(d.Feed(stream.substr(i, step)), 0);
        EXPECT_EQ(d.Drain(), expected);
    }
}

// The NUL ends the header text that is handed out, but not the parsing: the Content-Length behind
// it still applies, and the body "ab" is found. The reported header length follows the shortened
// text, 16 characters plus 1.
TEST(ZVZovDecoder, HeaderTextIsACStringEndingAtANulInTheHeader) {
    Decoder d;
    ASSERT_EQ(d.Feed("ZVZov: REQUEST\r\n\0X: y\r\nContent-Length: 2\r\n\r\nab"s), 0);
    std::vector<std::string> headers;
    EXPECT_EQ(d.Drain(&headers), (std::vector<Msg>{{0, 0, "ab"}}));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], "ZVZov: REQUEST\r\n");
}

TEST(ZVZovDecoder, CompletesAsSoonAsTheBytesAreThere) {
    // One decoder serves the whole test, so anything left over from an earlier step would show up
    // in a later Drain.
    Decoder d;
    // The final LF of a header with no body is the last byte fed.
    ASSERT_EQ(d.Feed(Frame("REQUEST", "application/json", "")), 0);
    EXPECT_EQ(d.Drain(), (std::vector<Msg>{{0, 3, ""}}));

    // Buffered header bytes, then a chunk holding the rest of a short frame plus the start of
    // the next: the short frame comes out of that same Feed.
    const std::string a = Frame("REQUEST", "application/text", "hi");
    const std::string b = Frame("RESPONSE", "application/xml", "<b/>");
    // Nine bytes end inside the kind word, at "ZVZov: RE", so the decoder has to keep them for the
    // next call.
    ASSERT_EQ(d.Feed(a.substr(0, 9)), 0);
    EXPECT_TRUE(d.Drain().empty());
    ASSERT_EQ(d.Feed(a.substr(9) + b.substr(0, 12)), 0);
    EXPECT_EQ(d.Drain(), (std::vector<Msg>{{0, 1, "hi"}}));
    ASSERT_EQ(d.Feed(b.substr(12)), 0);
    EXPECT_EQ(d.Drain(), (std::vector<Msg>{{1, 2, "<b/>"}}));
}

TEST(ZVZovDecoder, LengthLimitAndFailuresAreFinal) {
    {
        // The limit is inclusive: a body of 10 bytes passes and one of 11 gives -2. After that
        // even a valid short frame gets -1, because a decoder that has failed does not look for
        // the next frame.
        Decoder d(10);
        ASSERT_EQ(d.Feed(Frame("REQUEST", "application/binary", std::string(10, 'a'))), 0);
        EXPECT_EQ(d.Drain().size(), 1u);
        EXPECT_EQ(d.Feed(Frame("REQUEST", "application/binary", std::string(11, 'a'))), -2);
        EXPECT_EQ(d.Feed(Frame("REQUEST", "application/binary", "ok")), -1);
        EXPECT_TRUE(d.Drain().empty());
    }
    {
        Decoder d;
        EXPECT_EQ(d.Feed("GET / HTTP/1.1\r\n\r\n"), -1);
        EXPECT_EQ(d.Feed(Frame("REQUEST", "application/binary", "ok")), -1);
    }
    {
        // A header that never ends: refused once 256 bytes have arrived, even byte by byte.
        Decoder d;
        std::string junk = "ZVZov: REQUEST\r\n" + std::string(300, 'x');
        // The loop ends at the first refusal. If none came, r would still be 0 after the last byte
        // and the check below would fail.
        int r = 0;
        for (size_t i = 0; i < junk.size() && r == 0; ++i) r = d.Feed(junk.substr(i, 1));
        EXPECT_EQ(r, -1);
    }
    {
        // Partly assembled and undelivered messages are freed with the decoder (checked by ASan).
        Decoder d;
        std::string s =
            Frame("REQUEST", "application/json", "{}") + Frame("REQUEST", "application/json", "{\"x\":");
        // Leaves out the last 2 of the 5 body bytes of the second frame. The decoder is thus
        // destroyed holding one finished message that nobody took and one with 3 bytes of its
        // body.
        ASSERT_EQ(d.Feed(s.substr(0, s.size() - 2)), 0);
    }
}

// Bytes the C heap hands out, as glibc counts them (the sanitizers' allocators are not counted:
// there the check below holds trivially and only the decoding is tested).
size_t HeapInUse() {
    // Large blocks are mapped separately and counted in hblkhd, not in uordblks. Without that term
    // a reservation of the full 40 MB would go unnoticed.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(ZVZovDecoder, AHugeContentLengthIsNotAllocatedBeforeItsBytesArrive) {
    // Below the decoder's limit of 104857600, so the header is accepted and the length check
    // cannot be what keeps memory low.
    const int32_t claimed = 40000000;
    Decoder d(104857600);
    const std::string header =
        "ZVZov: REQUEST\r\nContent-Type: application/binary\r\nContent-Length: " + std::to_string(claimed) +
        "\r\n\r\n";
    // Taken after the header string is built, so that its own memory does not count as the
    // decoder's.
    const size_t before = HeapInUse();
    ASSERT_EQ(d.Feed(header + "abc"), 0);
    EXPECT_LT(HeapInUse() - before, size_t(1) << 20) << "the claim alone reserved its length";

    // The body grows as it arrives, in uneven pieces, and comes out whole.
    std::string body = "abc";
    // The pieces grow as 1, 10, 37, 118 and so on, which reaches 40 million in few rounds. The
    // minimum below cuts the last one so that the body ends exactly at the claimed length.
    for (int32_t piece = 1; int32_t(body.size()) < claimed; piece = piece * 3 + 7) {
        std::string chunk(std::min<size_t>(size_t(piece), size_t(claimed) - body.size()), '\0');
        // The letter depends on the position in the whole body: the first byte after "abc" has
        // index 3 and becomes 'd'. A lost or swapped piece then usually shifts the pattern.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = char('a' + (body.size() + i) % 26);
        body += chunk;
        ASSERT_EQ(d.Feed(chunk), 0);
        // Before the last byte has arrived, no partial message may come out.
        if (int32_t(body.size()) < claimed) {
            ASSERT_TRUE(d.Drain().empty());
        }
    }
    std::vector<Msg> out = d.Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body.size(), body.size());
    // A plain comparison, because EXPECT_EQ would print both 40 MB strings on a mismatch.
    EXPECT_TRUE(out[0].body == body);
}

TEST(ZVZovEncoder, EncodesOnePendingOutput) {
    // The limit of 16 applies to the body, not to the encoded frame, which is much longer even for
    // the 7 bytes encoded first.
    CommonStackEncoder* e = ZVZovEncoderCreate(16, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Take(e), nullptr);

    std::string body = "{\"k\":1}";
    CommonStackMessage m{1, 3, body.data(), static_cast<int32_t>(body.size())};
    ASSERT_EQ(e->Encode(e, &m, 0), 0);
    EXPECT_EQ(e->Encode(e, &m, 0), -3);  // the first output was not taken
    CommonStackMessage* out = e->Take(e);
    ASSERT_NE(out, nullptr);
    // Take hands the output over once; from then on the caller has to give it back through
    // FreeOutput.
    EXPECT_EQ(e->Take(e), nullptr);
    EXPECT_EQ(out->kind, 1u);
    EXPECT_EQ(out->contentType, 3u);
    EXPECT_EQ(std::string(out->data, out->length), Frame("RESPONSE", "application/json", body));
    e->FreeOutput(e, out);

    std::string big(17, 'b');
    // One byte above the limit gives -2, the same value the decoder uses for a body that is too
    // long. The malformed arguments after it give -3, as does an output not yet taken.
    CommonStackMessage tooLong{0, 0, big.data(), 17};
    EXPECT_EQ(e->Encode(e, &tooLong, 0), -2);
    CommonStackMessage negative{0, 0, big.data(), -1};
    EXPECT_EQ(e->Encode(e, &negative, 0), -3);
    CommonStackMessage noBody{0, 0, nullptr, 4};
    EXPECT_EQ(e->Encode(e, &noBody, 0), -3);
    EXPECT_EQ(e->Encode(e, nullptr, 0), -3);
    // None of the refused calls may leave an output behind.
    EXPECT_EQ(e->Take(e), nullptr);

    // A pending output is freed with the encoder (checked by ASan).
    ASSERT_EQ(e->Encode(e, &m, 0), 0);
    e->Destroy(e);
}

TEST(CommonStackGetParserCallback, Names) {
    // These made-up pointers are only compared, never called or followed. They show whether a
    // failed lookup left the caller's record alone.
    const CommonStackParserCallback untouched{reinterpret_cast<CommonStackDecoderFactory>(1),
                                              reinterpret_cast<CommonStackEncoderFactory>(2),
                                              reinterpret_cast<void*>(3)};
    struct Case {
        const char* name;
        int result;
        CommonStackDecoderFactory decoder;
        CommonStackEncoderFactory encoder;
    };
    // "sip" is a known name that succeeds with null factories, so a result of 0 alone does not
    // mean that a codec can be created.
    const Case cases[] = {
        {"zvsmp", 0, ZVZovDecoderCreate, ZVZovEncoderCreate},
        {"ZVSMP", 0, ZVZovDecoderCreate, ZVZovEncoderCreate},
        {"sip", 0, nullptr, nullptr},
        {"http", -8, untouched.createDecoder, untouched.createEncoder},
        {"", -8, untouched.createDecoder, untouched.createEncoder},
        {nullptr, -8, untouched.createDecoder, untouched.createEncoder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Each row starts from a fresh copy, so a value set by an earlier row cannot pass for this
        // one's result.
        CommonStackParserCallback out = untouched;
        EXPECT_EQ(CommonStackGetParserCallback(c.name, &out), c.result);
        EXPECT_EQ(out.createDecoder, c.decoder);
        EXPECT_EQ(out.createEncoder, c.encoder);
        // Success clears the user pointer, while failure keeps the one that was there.
        EXPECT_EQ(out.user, c.result == 0 ? nullptr : untouched.user);
    }
}

}  // namespace
