// The message stack on its own: unit pools and lists, the line splitter and tokenizer, the HTTP and
// RTSP parsers, the request builder, and the pools shared by threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rtsp/MsgStack.h"
#include "RtspTestUtil.h"
#include "rtsp/UnitPool.h"

namespace {

using rtsptest::Captured;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A pool of 4 units of 36 bytes over memory of the test.
struct SmallPool : testing::Test {
    alignas(16) char memory[1024];
    UnitPool* pool = nullptr;
    void SetUp() override {
        ASSERT_LE(pps_ctx_fl_size(36, 4), int(sizeof memory));
        pool = pps_ctx_fl_init_assign(36, memory, sizeof memory, 4);
        ASSERT_NE(pool, nullptr);
    }
};

TEST_F(SmallPool, TakesInOrderUntilEmptyAndReturnsToTheFront) {
    std::vector<void*> units;
    for (int i = 0; i < 4; ++i) {
        units.push_back(PoolTake(pool));
        ASSERT_NE(units.back(), nullptr);
        EXPECT_EQ(pps_get_index(pool, units.back()), i);
    }
    EXPECT_EQ(PoolTake(pool), nullptr);
    EXPECT_EQ(pool->count, 0);
    EXPECT_EQ(ppstack_push(units[2], pool), 1);
    EXPECT_EQ(ppstack_push(units[0], pool), 1);
    EXPECT_EQ(PoolTake(pool), units[0]);  // the front
    EXPECT_EQ(ppstack_push_tail(units[1], pool, "tail"), 1);
    EXPECT_EQ(PoolTake(pool), units[2]);
    EXPECT_EQ(PoolTake(pool), units[1]);  // the end
    EXPECT_EQ(pool->takes, 7u);
    EXPECT_EQ(pool->returns, 3u);
}

TEST_F(SmallPool, RefusesForeignPointersAndDoubleReturns) {
    char* unit = static_cast<char*>(PoolTake(pool));
    ASSERT_EQ(ppstack_push(unit, pool), 1);
    const int freeBefore = pool->count;

    std::string out = Captured([&] { EXPECT_EQ(ppstack_push(unit, pool), 0); });
    EXPECT_EQ(out, "ppstack_push::unit node 0 already in freelist !!!\r\n");
    EXPECT_EQ(pool->count, freeBefore);

    out = Captured([&] { EXPECT_EQ(ppstack_push(unit + 4, pool), 0); });
    EXPECT_NE(out.find("pps_safe_node::unit ptr error,pps_ctx["), std::string::npos) << out;
    EXPECT_NE(out.find("like entry[0]"), std::string::npos) << out;
    EXPECT_NE(out.find("ppstack_push::unit ptr error!!!\r\n"), std::string::npos) << out;

    int outside = 0;
    out = Captured([&] { EXPECT_EQ(ppstack_push(&outside, pool), 0); });
    EXPECT_EQ(out, "ppstack_push::unit ptr error!!!\r\n");
    out = Captured([&] { EXPECT_EQ(pps_get_index(pool, &outside), -1); });
    EXPECT_EQ(out, "pps_get_index::unit ptr error!!!\r\n");
    EXPECT_EQ(pool->count, freeBefore);
}

TEST_F(SmallPool, ListsHoldTakenUnitsOnly) {
    UnitList list;
    UnitListInit(&list, pool);
    void* a = PoolTake(pool);
    void* b = PoolTake(pool);
    void* c = PoolTake(pool);
    EXPECT_EQ(UnitListAppend(a, &list), 1);
    EXPECT_EQ(UnitListAppend(b, &list), 1);
    EXPECT_EQ(UnitListAppend(c, &list), 1);
    EXPECT_EQ(UnitListAppend(b, &list), 0);  // already in the list
    void* free = PoolTake(pool);
    ppstack_push(free, pool);
    EXPECT_EQ(UnitListAppend(free, &list), 0);  // a free unit

    EXPECT_EQ(pps_lookup_next(nullptr, &list), a);
    EXPECT_EQ(pps_lookup_next(a, &list), b);
    EXPECT_EQ(pps_used_node(b, &list), 1);
    EXPECT_EQ(pps_lookup_next(a, &list), c);
    EXPECT_EQ(pps_lookup_next(c, &list), nullptr);
    EXPECT_EQ(pps_used_node(b, &list), 0);
    EXPECT_EQ(pps_used_node(a, &list), 1);
    EXPECT_EQ(pps_used_node(c, &list), 1);
    const std::string out = Captured([&] { EXPECT_EQ(pps_used_node(a, &list), 0); });
    EXPECT_EQ(out, "pps_used_node::used list is empty!!!\r\n");
    int outside = 0;
    EXPECT_EQ(Captured([&] { EXPECT_EQ(pps_lookup_next(&outside, &list), nullptr); }),
              "pps_lookup_next::unit ptr error!!!\r\n");
}

TEST(UnitPool, ShortMemoryAndMissingContexts) {
    alignas(16) char memory[256];
    EXPECT_EQ(Captured([&] { EXPECT_EQ(pps_ctx_fl_init_assign(36, memory, sizeof memory, 16), nullptr); }),
              "pps_ctx_fl_init_assign:: assign mem len too short!!!\r\n");
    EXPECT_EQ(Captured([] { pps_wait_mutex(nullptr); }), "pps_wait_mutex::pps_ctx == NULL!!!\r\n");
    EXPECT_EQ(Captured([] { pps_post_mutex(nullptr); }), "pps_post_mutex::pps_ctx == NULL!!!\r\n");
}

class MsgStack : public testing::Test {
protected:
    void SetUp() override {
        sys_buf_init();
        ASSERT_NE(MsgHdrvPool(), nullptr);
        hdrvFree = MsgHdrvPool()->count;
        textFree = MsgTextPool()->count;
    }
    void TearDown() override {
        // Every test gives back what it took.
        EXPECT_EQ(MsgHdrvPool()->count, hdrvFree);
        EXPECT_EQ(MsgTextPool()->count, textFree);
        EXPECT_EQ(MsgHttpPool()->count, MSG_HTTP_COUNT);
        EXPECT_EQ(MsgRtspPool()->count, MSG_RTSP_COUNT);
    }
    int hdrvFree = 0;
    int textFree = 0;
};

struct StartLineCase {
    const char* text;
    bool rtsp;
    int result;  // > 0: the whole text parses
    int kind;
    int code;
};

TEST_F(MsgStack, StartLines) {
    const std::string longWord(31, 'A');
    const std::string word30(30, 'A');
    const std::string longLine = longWord + " x RTSP/1.0\r\n\r\n";
    const std::string line30 = word30 + " x RTSP/1.0\r\n\r\n";
    const StartLineCase cases[] = {
        {"RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n", true, 1, MSG_KIND_RESPONSE, 200},
        {"rtsp/1.0 401 Unauthorized\r\n\r\n", true, 1, MSG_KIND_RESPONSE, 401},
        {"OPTIONS rtsp://h/x RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, 1, MSG_KIND_REQUEST, RTSP_OPTIONS},
        {"get_parameter rtsp://h/x RTSP/1.0\r\n\r\n", true, 1, MSG_KIND_REQUEST, RTSP_GET_PARAMETER},
        {"FETCH rtsp://h/x RTSP/1.0\r\n\r\n", true, -1, MSG_KIND_NONE, 0},
        {"RTSP/1.0 2x0 OK\r\n\r\n", true, -1, MSG_KIND_NONE, 0},
        {"RTSP/1.0\r\n\r\n", true, -1, MSG_KIND_NONE, 0},
        {"HTTP/1.1 200 OK\r\n\r\n", true, -1, MSG_KIND_NONE, 0},
        {longLine.c_str(), true, -1, MSG_KIND_NONE, 0},
        {line30.c_str(), true, -1, MSG_KIND_NONE, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 1, MSG_KIND_RESPONSE, 200},
        {"HTTP/1.0 500 Internal\r\n\r\n", false, 1, MSG_KIND_RESPONSE, 500},
        {"POST /onvif/device_service HTTP/1.1\r\n\r\n", false, 1, MSG_KIND_REQUEST, HTTP_POST},
        {"M-SEARCH * HTTP/1.1\r\n\r\n", false, 1, MSG_KIND_REQUEST, HTTP_M_SEARCH},
        {"RTSP/1.0 200 OK\r\n\r\n", false, -1, MSG_KIND_NONE, 0},
        {"no line end", false, -1, MSG_KIND_NONE, 0},
    };
    for (const StartLineCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        int result = 0;
        int kind = 0;
        int code = 0;
        std::string firstWord;
        if (c.rtsp) {
            RtspMsg* msg = RtspNewMsg();
            result = RtspParseHead(text.data(), int(text.size()), msg);
            kind = msg->kind;
            code = msg->code;
            firstWord = msg->firstWord;
            RtspFreeMsg(msg);
        } else {
            HttpMsg* msg = get_msg_buf();
            result = HttpParseHead(text.data(), int(text.size()), msg);
            kind = msg->kind;
            code = msg->code;
            HttpFreeMsg(msg);
        }
        if (c.result > 0)
            EXPECT_EQ(result, int(strlen(c.text)));
        else
            EXPECT_EQ(result, -1);
        EXPECT_EQ(kind, c.kind);
        if (c.result > 0) {
            EXPECT_EQ(code, c.code);
        }
        if (c.text == longLine.c_str()) {
            EXPECT_EQ(firstWord, "");
        }
        if (c.text == line30.c_str()) {
            EXPECT_EQ(firstWord, word30);
        }
    }
}

TEST_F(MsgStack, HeadersValuesAndContentFields) {
    std::string text =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: application/soap+xml; charset=utf-8\r\n"
        "Content-Length:   1234\r\n"
        "X-List: a,\r\n b,\r\n c\r\n"
        "Server:\r\n"
        "\r\n"
        "<body/>";
    const int header = int(text.find("<body/>"));
    HttpMsg* msg = get_msg_buf();
    ASSERT_EQ(HttpParseHead(text.data(), int(text.size()), msg), header);
    EXPECT_EQ(msg->headerBytes, header);
    EXPECT_EQ(msg->contentType, HTTP_CTYPE_SOAP);
    EXPECT_EQ(msg->contentLength, 1234);
    ASSERT_NE(FindHeader(msg, "x-list"), nullptr);
    EXPECT_STREQ(FindHeader(msg, "x-list")->value, "a,   b,   c");
    EXPECT_STREQ(FindHeader(msg, "Server")->value, "");
    EXPECT_STREQ(FindHeader(msg, "content-type")->value, "application/soap+xml; charset=utf-8");
    EXPECT_EQ(FindHeader(msg, "Missing"), nullptr);
    HttpFreeMsg(msg);

    std::string rtsp =
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\nContent-Length: 10\r\n\r\n";
    RtspMsg* reply = RtspNewMsg();
    ASSERT_EQ(RtspParseHead(rtsp.data(), int(rtsp.size()), reply), int(rtsp.size()));
    EXPECT_EQ(reply->contentType, RTSP_CTYPE_SDP);
    EXPECT_EQ(reply->contentLength, 10);
    EXPECT_STREQ(HeaderValue(reply, "cseq"), "2");
    RtspFreeMsg(reply);

    // A length that is no number counts as none; a huge one saturates.
    for (const char* value : {"-5", "abc", "99999999999999"}) {
        std::string t = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + value + "\r\n\r\n";
        HttpMsg* m = get_msg_buf();
        ASSERT_GT(HttpParseHead(t.data(), int(t.size()), m), 0) << value;
        EXPECT_EQ(m->contentLength, value[0] == '9' ? INT32_MAX : 0) << value;
        HttpFreeMsg(m);
    }
}

TEST_F(MsgStack, MalformedHeadersFailWithTheirDiagnostics) {
    struct Case {
        const char* text;
        const char* diagnostic;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nNoColonHere\r\n\r\n", "http_line_parse::format error!!!\r\n"},
        {"HTTP/1.1 200 OK\r\nName : spaced\r\n\r\n", "http_line_parse::format error!!!\r\n"},
        {"HTTP/1.1 200 OK\r\nHost: x\r\nunterminated", "http_line_parse::get sip line error!!!\r\n"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        HttpMsg* msg = get_msg_buf();
        std::string out = Captured([&] { EXPECT_EQ(HttpParseHead(text.data(), int(text.size()), msg), -1); });
        EXPECT_EQ(out, c.diagnostic) << c.text;
        HttpFreeMsg(msg);
    }
    // The RTSP parser fails the same lines silently.
    std::string text = "RTSP/1.0 200 OK\r\nNoColonHere\r\n\r\n";
    RtspMsg* msg = RtspNewMsg();
    EXPECT_EQ(Captured([&] { EXPECT_EQ(RtspParseHead(text.data(), int(text.size()), msg), -1); }), "");
    RtspFreeMsg(msg);
}

TEST_F(MsgStack, TheHdrvPoolBoundsTheHeadersInUseAtOnce) {
    auto headers = [](int n) {
        std::string text = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < n; ++i) text += "H" + std::to_string(i) + ": v\r\n";
        return text + "\r\n";
    };
    ASSERT_EQ(hdrvFree, MSG_HDRV_COUNT);
    std::string all = headers(MSG_HDRV_COUNT);
    HttpMsg* msg = get_msg_large_buf(int(all.size()) + 1);
    ASSERT_EQ(HttpParseHead(all.data(), int(all.size()), msg), int(all.size()));
    EXPECT_EQ(MsgHdrvPool()->count, 0);
    HttpFreeMsg(msg);

    std::string tooMany = headers(MSG_HDRV_COUNT + 1);
    msg = get_msg_large_buf(int(tooMany.size()) + 1);
    const std::string out =
        Captured([&] { EXPECT_EQ(HttpParseHead(tooMany.data(), int(tooMany.size()), msg), -1); });
    EXPECT_EQ(out, "http_line_parse::get_hdrv_buf return NULL!!!\r\n");
    HttpFreeMsg(msg);
}

TEST_F(MsgStack, MessageRecordsComeFromTheirPools) {
    // A record given back twice: one diagnostic, nothing changes.
    HttpMsg* msg = get_msg_buf();
    ASSERT_NE(msg, nullptr);
    char* text = msg->text;
    EXPECT_EQ(msg->textSize, MSG_TEXT_SIZE);
    HttpFreeMsg(msg);
    const int freeRecords = MsgHttpPool()->count;
    const std::string out = Captured([&] { EXPECT_EQ(ppstack_push(msg, MsgHttpPool()), 0); });
    EXPECT_EQ(Count(out, "already in freelist"), 1) << out;
    EXPECT_EQ(out.rfind("ppstack_push::unit node ", 0), 0u) << out;
    EXPECT_EQ(MsgHttpPool()->count, freeRecords);
    EXPECT_EQ(Captured([&] {
                  EXPECT_EQ(ppstack_fl_push_tail(text), 0);
              }).rfind("ppstack_fl_push_tail::unit node ", 0),
              0u);

    // Exhausted record pools: the HTTP one says so, the RTSP one does not.
    std::vector<HttpMsg*> https;
    while (HttpMsg* m = get_msg_buf()) https.push_back(m);
    EXPECT_EQ(https.size(), size_t(MSG_HTTP_COUNT));
    EXPECT_EQ(Captured([] { EXPECT_EQ(get_msg_buf(), nullptr); }), "get_msg_buf pop null!!!\r\n");
    EXPECT_EQ(Captured([] { EXPECT_EQ(get_msg_large_buf(100), nullptr); }),
              "get_msg_large_buf pop null!!!\r\n");
    for (HttpMsg* m : https) HttpFreeMsg(m);
    std::vector<RtspMsg*> rtsps;
    while (RtspMsg* m = RtspNewMsg()) rtsps.push_back(m);
    EXPECT_EQ(rtsps.size(), size_t(MSG_RTSP_COUNT));
    EXPECT_EQ(Captured([] { EXPECT_EQ(RtspNewMsg(), nullptr); }), "");
    for (RtspMsg* m : rtsps) RtspFreeMsg(m);

    // Without a text buffer the record goes back.
    std::vector<void*> texts;
    while (void* t = PoolTake(MsgTextPool())) texts.push_back(t);
    EXPECT_EQ(get_msg_buf(), nullptr);
    EXPECT_EQ(RtspNewMsg(), nullptr);
    EXPECT_EQ(MsgHttpPool()->count, MSG_HTTP_COUNT);
    EXPECT_EQ(MsgRtspPool()->count, MSG_RTSP_COUNT);
    for (void* t : texts) EXPECT_EQ(ppstack_fl_push_tail(t), 1);
}

TEST_F(MsgStack, BodyOfALargeReply) {
    const std::string body(30000, 'x');
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n" + body;
    HttpMsg* msg = get_msg_large_buf(int(text.size()) + 1);
    ASSERT_NE(msg, nullptr);
    memcpy(msg->text, text.c_str(), text.size() + 1);
    const int header = HttpParseHead(msg->text, int(text.size()), msg);
    ASSERT_GT(header, 0);
    EXPECT_EQ(http_msg_parse_part2(msg->text + header, msg), 30000);
    EXPECT_EQ(strlen(HttpBodyText(msg)), 30000u);
    HttpFreeMsg(msg);

    std::string shortText = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<a/>";
    msg = get_msg_buf();
    memcpy(msg->text, shortText.c_str(), shortText.size() + 1);
    const int h = HttpParseHead(msg->text, int(shortText.size()), msg);
    EXPECT_EQ(Captured([&] { EXPECT_EQ(http_msg_parse_part2(msg->text + h, msg), 4); }),
              "http_msg_parse_part2::text xml strlen[4] != ctx len[9]!!!\r\n");
    EXPECT_STREQ(HttpBodyText(msg), "<a/>");
    HttpFreeMsg(msg);
}

TEST_F(MsgStack, SdpLinesSplitAtTheFirstEquals) {
    std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=fmtp:96 packetization-mode=1;sprop=Z0=,aM=\r\n";
    RtspMsg* msg = RtspNewMsg();
    ASSERT_EQ(RtspParseLines(sdp.data(), int(sdp.size()), msg, &msg->bodies, '='), int(sdp.size()));
    std::vector<std::string> lines;
    for (void* at = pps_lookup_next(nullptr, &msg->bodies); at; at = pps_lookup_next(at, &msg->bodies)) {
        const HdrvUnit* u = static_cast<const HdrvUnit*>(at);
        lines.push_back(std::string(u->name) + "|" + u->value);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"v|0", "m|video 0 RTP/AVP 96",
                                               "a|fmtp:96 packetization-mode=1;sprop=Z0=,aM="}));
    RtspFreeMsg(msg);
}

TEST_F(MsgStack, BuilderFormatsIntoTheMessageText) {
    RtspMsg* msg = RtspNewMsg();
    ASSERT_EQ(MsgSetFirstLine(msg, "DESCRIBE", "%s RTSP/1.0", "rtsp://h/x"), 1);
    ASSERT_EQ(MsgAddHeader(msg, "CSeq", "%u", 7u), 1);
    ASSERT_EQ(MsgAddHeader(msg, "A-Name-Longer-Than-Thirty-One-Characters", "%s", "v"), 1);
    EXPECT_STREQ(msg->firstWord, "DESCRIBE");
    EXPECT_STREQ(msg->rest, "rtsp://h/x RTSP/1.0");
    EXPECT_STREQ(HeaderValue(msg, "CSeq"), "7");
    EXPECT_STREQ(HeaderValue(msg, "A-Name-Longer-Than-Thirty-One-C"), "v");
    EXPECT_EQ(msg->textUsed, int(strlen("rtsp://h/x RTSP/1.0") + 1 + 2 + 2));
    // A value that does not fit the rest of the text is refused and its unit goes back.
    const int hdrvBefore = MsgHdrvPool()->count;
    const std::string huge(MSG_TEXT_SIZE, 'v');
    EXPECT_EQ(MsgAddHeader(msg, "Huge", "%s", huge.c_str()), 0);
    EXPECT_EQ(MsgHdrvPool()->count, hdrvBefore);
    RtspFreeMsg(msg);
}

TEST(Tokenizer, SplitLine) {
    struct Case {
        std::string text;
        int ok;
        int length;
        int more;
        std::string line;
    } cases[] = {
        {"abc\r\ndef", 1, 5, 1, "abc"},
        {"abc\r\n", 1, 5, 0, "abc"},
        {"\r\n\r\n", 1, 2, 1, ""},
        {"a,\r\nb\r\nc", 1, 7, 1, "a,  b"},
        {"a,\r\nb,\r\nc\r\n", 1, 11, 0, "a,  b,  c"},
        {"abc\n", 0, 0, 0, ""},
        {"abc", 0, 0, 0, ""},
        {"a,\r\nb", 0, 0, 0, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        int length = 0;
        int more = 0;
        EXPECT_EQ(SplitLine(text.data(), int(text.size()), &length, &more), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(more, c.more);
        EXPECT_EQ(std::string(text.c_str()), c.line);
    }
}

TEST(Tokenizer, NextWord) {
    struct Case {
        const char* text;
        int capacity;
        int mode;
        const char* word;
        int next;  // offset of the next position
        int more;
    } cases[] = {
        {"  Name: value", 32, WORD_ANY, "Name", 6, 1},
        {"CSeq:1", 32, WORD_OR_SEPARATOR, "CSeq", 4, 1},
        {": x", 32, WORD_OR_SEPARATOR, ":", 1, 1},
        {":", 32, WORD_OR_SEPARATOR, ":", 1, 0},
        {"word", 32, WORD_ANY, "word", 4, 0},
        {"200 OK", 16, WORD_DIGITS, "200", 3, 1},
        {"2x0 OK", 16, WORD_DIGITS, "", 3, 1},
        {"=abc", 16, WORD_SEPARATOR, "=", 1, 1},
        {"abc=", 16, WORD_SEPARATOR, "abc", 3, 1},
        {"abcdef rest", 6, WORD_ANY, "", 6, 1},
        {"abcde rest", 6, WORD_ANY, "abcde", 5, 1},
        {"M-POST /x", 32, WORD_ANY, "M-POST", 6, 1},
        {"a\tb", 32, WORD_ANY, "a", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        const char* next = nullptr;
        EXPECT_EQ(NextWord(c.text, c.text, int(strlen(c.text)), out, c.capacity, &next, c.mode), c.more);
        EXPECT_STREQ(out, c.word);
        EXPECT_EQ(next - c.text, c.next);
    }
}

TEST(Tokenizer, FindParam) {
    const std::string longValue(200, 'n');
    const std::string withLong = "realm=\"r\", nonce=\"" + longValue + "\"";
    struct Case {
        const char* name;
        const char* text;
        int found;
        std::string value;
    } cases[] = {
        {"realm", "realm=\"GStreamer RTSP Server\", nonce=\"8cfc\"", 1, "GStreamer RTSP Server"},
        {"nonce", "realm=\"GStreamer RTSP Server\", nonce=\"8cfc\"", 1, "8cfc"},
        {"nonce", "realm = abc ; nonce = 12ab;stale=FALSE", 1, "12ab"},
        {"stale", "realm=abc;nonce=12ab;stale", 1, ""},
        {"Realm", "realm=abc", 0, ""},
        {"realm", "xrealm=abc, realmx=def", 0, ""},
        {"nonce", "realm=\"a, nonce=b\", nonce=c", 1, "c"},
        {"nonce", withLong.c_str(), 1, std::string(127, 'n')},
        {"realm", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[128] = "unchanged";
        EXPECT_EQ(FindParam(c.name, int(strlen(c.name)), c.text, out), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(out), c.value);
        }
    }
}

TEST_F(MsgStack, ThreadsShareThePools) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                std::string text = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(i) +
                                   "\r\nSession: " + std::to_string(t) + "\r\n\r\n";
                if (i % 2) {
                    RtspMsg* msg = RtspNewMsg();
                    if (msg == nullptr) continue;  // all records busy in other threads
                    memcpy(msg->text, text.c_str(), text.size() + 1);
                    EXPECT_EQ(RtspParseHead(msg->text, int(text.size()), msg), int(text.size()));
                    EXPECT_EQ(std::string(HeaderValue(msg, "Session")), std::to_string(t));
                    RtspFreeMsg(msg);
                } else {
                    HttpMsg* msg = get_msg_buf();
                    ASSERT_NE(msg, nullptr);
                    http_msg_parse_part2(msg->text, msg);
                    HttpFreeMsg(msg);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace
