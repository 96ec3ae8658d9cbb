// AR data inside H.264 frames: supplemental-information units made by python3 (base64 text and
// run-length picture data) drive the PTZ, label, picture and message callbacks; units whose
// numbers pass their data are refused without a read past them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArTestUtil.h"
#include "ar/ArGeometry.h"
#include "ar/CARMgr.h"
#include "rtsp/Base64.h"

namespace {

using artest::Frame;
using artest::Gbk;
using artest::MakeFrame;
using artest::Recorder;
using artest::Scan;

// Takes the base point from ArAngleToScreen itself, so the label test checks which PTZ and offset
// the manager applies, not the projection formula.
AR_POINT Expected(const AR_PTZ_STATE& ptz, float pan, float tilt, int dx, int dy) {
    int x = 0, y = 0;
    ArAngleToScreen(ptz.pan, ptz.tilt, ptz.angleH, pan, tilt, &x, &y);
    return AR_POINT{x + dx, y + dy};
}

// One frame carries three text units. The manager must handle them in order and make one PTZ and
// one label callback for each, and the third unit must still use the offset set by the second.
TEST(ArStream, TextUnitsDrivePtzAndLabels) {
    const Frame f = MakeFrame(R"({"encoding": "gbk", "units": [
        {"marker": "ZVAugmentReality", "ptz": ["Auto", 10.5, 20.25, 59, 33, 100]},
        {"marker": "ZV0AugmentRealit", "ptz": ["Manual", 30, 5, 60, 34, 0], "offset": [4, -3]},
        {"marker": "ZV1AugmentRealit", "ptz": ["Auto", 350, 12, 50, 28, 0], "labels": [
            [3, "Vector", 2, "东门 & <gate> \"A\" 'b' C:\\dir", "车位 <12>", "http://h/x?a=1&b=2", "run \"x\"",
             [[355.5, 12.5, 0], [5, 14, 7]]],
            [31, "Polygon", 0, "北塔", "", "", "", [[350, 12, 0]]]]}]})");
    // The handle is set and the recorder attached before the scan, because Recorder keeps just
    // what callbacks deliver while the scan runs.
    CARMgr mgr;
    mgr.SetHandle(77);
    Recorder r;
    r.Attach(mgr);
    Scan(mgr, f);

    ASSERT_EQ(r.ptz.size(), 3u);
    // Members run mode, pan, tilt, angleH, angleV, distance. "Auto" becomes mode 1 and "Manual"
    // becomes 0.
    const AR_PTZ_STATE expected[] = {
        {1, 10.5f, 20.25f, 59, 33, 100}, {0, 30, 5, 60, 34, 0}, {1, 350, 12, 50, 28, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A byte comparison works here because 10.5 and 20.25 are exact in binary, so going
        // through text gives the same bits.
        EXPECT_EQ(memcmp(&r.ptz[i], &expected[i], sizeof expected[i]), 0);
    }
    ASSERT_EQ(r.labelArrays.size(), 3u);
    // A unit without labels still makes the label callback, with a count of 0.
    EXPECT_TRUE(r.labelArrays[0].empty());
    const std::vector<AR_LABEL_EX>& labels = r.labelArrays[2];
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].id, 3);
    EXPECT_EQ(labels[0].type, AR_LABEL_VECTOR);
    EXPECT_EQ(labels[0].level, 2);
    // The picture script was told "gbk", so the UTF-8 literal is converted before comparing. The
    // escapes here are C++ ones, while those in the raw string above are JSON ones, and both give
    // the same text.
    EXPECT_EQ(labels[0].content, Gbk("东门 & <gate> \"A\" 'b' C:\\dir"));
    EXPECT_EQ(labels[0].subContent, Gbk("车位 <12>"));
    EXPECT_STREQ(labels[0].link, "http://h/x?a=1&b=2");
    EXPECT_STREQ(labels[0].cmdLine, "run \"x\"");
    ASSERT_EQ(labels[0].pointCount, 2);
    // Screen points from the last PTZ, shifted by the pixel offset an earlier unit gave.
    for (int i = 0; i < 2; ++i) {
        // The camera looks at pan 350, so pan 5 lies 15 degrees further on, across north.
        const float pans[] = {355.5f, 5.0f}, tilts[] = {12.5f, 14.0f};
        const AR_POINT p = Expected(expected[2], pans[i], tilts[i], 4, -3);
        EXPECT_EQ(labels[0].points[i].x, p.x);
        EXPECT_EQ(labels[0].points[i].y, p.y);
    }
    EXPECT_EQ(labels[1].id, 31);
    EXPECT_EQ(labels[1].type, AR_LABEL_POLYGON);
    EXPECT_EQ(labels[1].content, Gbk("北塔"));
    // Recorder adds a handle for each callback it gets, so this covers PTZ and label calls
    // together.
    for (int32_t h : r.handles) EXPECT_EQ(h, 77);
}

// Both markers must give the same results: two pictures, then four posted messages in a fixed
// order.
TEST(ArStream, PictureUnitsDrivePictureAndMessageCallbacks) {
    for (const char* marker : {"ZV0ARV01.0100000", "ZV1ARV01.0100000"}) {
        SCOPED_TRACE(marker);
        // In each picture entry the second and third numbers are width and height, followed by x,
        // y, frame width, frame height, gender, age, expression, complexion and clothes. The first
        // number is not checked.
        const Frame f = MakeFrame(std::string(R"({"units": [{"marker": ")") + marker + R"(",
            "ptz": ["Auto", 1, 2, 59, 33, 0],
            "pictures": [[1, 16, 8, 100, 200, 1920, 1080, 1, 35, 2, 3, 4],
                         [2, 40, 30, 5, 6, 704, 576, 0, 20, 1, 1, 1]],
            "car": {"base": [25, 60, 88, 1], "walk": [1, 2, 10, 11, 12, 1],
                    "state": [270, 90, 5, 1, [0, 1, 0, 1, 0, 1]]}}]})");
        ASSERT_EQ(f.pictures.size(), 2u);
        CARMgr mgr;
        mgr.SetHandle(5);
        Recorder r;
        r.Attach(mgr);
        // Twice: the picture buffer is reused for the next message.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // Pictures and posts start empty each round, while PTZ records and handles pile up,
            // which is why two PTZ records are expected after the loop.
            r.pictures.clear();
            r.posts.clear();
            Scan(mgr, f);
            ASSERT_EQ(r.pictures.size(), 2u);
            // The record is a plain copy of the struct, so its data pointer may be stale by now.
            // Pixel bytes are compared through the copy Recorder took during the call.
            const AR_PICTURE& a = r.pictures[0].record;
            EXPECT_EQ(a.x, 100);
            EXPECT_EQ(a.y, 200);
            EXPECT_EQ(a.width, 16);
            EXPECT_EQ(a.height, 8);
            EXPECT_EQ(a.frameWidth, 1920);
            EXPECT_EQ(a.frameHeight, 1080);
            EXPECT_EQ(a.gender, 1);
            EXPECT_EQ(a.age, 35);
            EXPECT_EQ(a.expression, 2);
            EXPECT_EQ(a.complexion, 3);
            EXPECT_EQ(a.clothes, 4);
            // I420 holds one full luma plane and two quarter-size chroma planes: 128 + 32 + 32 =
            // 192 bytes for 16x8.
            EXPECT_EQ(a.size, 16 * 8 * 3 / 2);
            EXPECT_EQ(r.pictures[0].data, f.pictures[0]);
            EXPECT_EQ(r.pictures[1].record.frameWidth, 704);
            EXPECT_EQ(r.pictures[1].data, f.pictures[1]);

            ASSERT_EQ(r.posts.size(), 4u);
            EXPECT_EQ(r.posts[0].kind, AR_POST_CAR_BASE_INFO);
            // Posted structs are compared as whole byte strings, so members that the message does
            // not set must hold the expected zero too.
            const AR_CAR_BASE_INFO base{25, 60, 88, 1};
            EXPECT_EQ(r.posts[0].bytes, std::string(reinterpret_cast<const char*>(&base), sizeof base));
            EXPECT_EQ(r.posts[1].kind, AR_POST_AUTO_WALK);
            const AR_AUTO_WALK walk{1, 2, 10, 11, 12, 1, 0};
            EXPECT_EQ(r.posts[1].bytes, std::string(reinterpret_cast<const char*>(&walk), sizeof walk));
            EXPECT_EQ(r.posts[2].kind, AR_POST_CAR_STATE);
            // The struct's order differs from the spec's: 90 is second in the spec's list but
            // comes after the six-value array here.
            const AR_CAR_STATE state{270, 5, {0, 1, 0, 1, 0, 1}, 90, 1, 0};
            EXPECT_EQ(r.posts[2].bytes, std::string(reinterpret_cast<const char*>(&state), sizeof state));
            // The picture block comes last, after the car messages, and reports how many pictures
            // the unit held.
            EXPECT_EQ(r.posts[3].kind, AR_POST_PICTURE_BLOCK);
            EXPECT_EQ(r.posts[3].pictures, 2);
        }
        EXPECT_EQ(r.ptz.size(), 2u);
        for (int32_t h : r.handles) EXPECT_EQ(h, 5);
    }
}

// Each unit ends its frame, so a read past the unit's numbers reads past the heap block.
TEST(ArStream, UnitsPassingTheirDataAreRefused) {
    const std::string picture = R"("pictures": [[1, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0]])";
    // The second picture is there so that a case can spoil one picture and show that the first
    // still arrives.
    const std::string two =
        R"("pictures": [[1, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0], [2, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0]])";
    struct Case {
        const char* name;
        // A JSON fragment pasted into the unit object after its "ptz" key, so it must not begin or
        // end with a comma.
        std::string unit;
        size_t ptz;       // PTZ callbacks expected
        size_t pictures;  // picture callbacks expected
    };
    // Bad numbers in the unit's header lose the whole unit, PTZ included. A bad picture offset is
    // found later, after the text was read, so the PTZ callback still happens and just that
    // picture is dropped.
    const std::vector<Case> cases = {
        {"well-formed", picture, 1, 1},
        {"count passes the unit by one", picture + R"(, "count_extra": 1)", 0, 0},
        {"offset passes the unit by one", picture + R"(, "offset_extra": 1)", 0, 0},
        {"numbers far past the unit", picture + R"(, "offset_extra": 99000000)", 0, 0},
        {"letters in the numbers", picture + R"(, "digits": "0000x12300000100")", 0, 0},
        {"picture offset + size passes the expanded data by one", two + R"(, "shift": 1)", 1, 1},
        {"picture offset far past the expanded data", picture + R"(, "shift": 90000000)", 1, 0},
        {"expansion beyond the picture buffer", picture + R"(, "zero_runs": 48800)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame f = MakeFrame(R"({"trailing_slice": false, "units": [{"marker": "ZV0ARV01.0100000",
            "ptz": ["Auto", 1, 2, 59, 33, 0], )" +
                                  c.unit + "}]}");
        // A new manager for each case keeps a PTZ or picture from an earlier case out of the
        // counts.
        CARMgr mgr;
        Recorder r;
        r.Attach(mgr);
        Scan(mgr, f);
        EXPECT_EQ(r.ptz.size(), c.ptz);
        EXPECT_EQ(r.pictures.size(), c.pictures);
        // In the cases that deliver a picture it is the first one, so each record is compared with
        // entry 0. With no pictures the loop does nothing.
        for (const Recorder::Picture& p : r.pictures) EXPECT_EQ(p.data, f.pictures[0]);
    }

    // Units cut short at the frame's end: shorter than their header, or a marker and nothing more.
    for (const std::string& unit : {std::string("ZV0ARV01.0100000") + "0000", std::string("ZV1ARV01.0100000"),
                                    std::string("ZVAugmentReality"), std::string("ZVAugmentRealit")}) {
        SCOPED_TRACE(unit);
        // The explicit length 5 is needed because the literal starts with NUL bytes. They form an
        // H.264 start code, and 6 is the NAL type for supplemental information.
        std::string bytes = std::string("\0\0\0\1\6", 5) + unit;
        const std::vector<uint8_t> frame(bytes.begin(), bytes.end());  // exactly its size
        CARMgr mgr;
        Recorder r;
        r.Attach(mgr);
        mgr.ScanStream(frame.data(), frame.size());
        EXPECT_TRUE(r.ptz.empty());
        // The condition groups as (long enough or no ARV01) ? 0 : -1. The two ARV01 units have 20
        // and 16 bytes, below 32, and give -1; the two text markers give 0.
        EXPECT_EQ(mgr.ParseMarker(unit.size(), reinterpret_cast<const uint8_t*>(unit.data())),
                  unit.size() >= 32 || unit.find("ARV01") == std::string::npos ? 0 : -1);
    }
}

// One AR unit holds at most 64 KiB of text (the most the camera's AR state reply holds): a larger
// one, such as a frame of attributes that would hold its channel for seconds, is dropped unread.
TEST(ArStream, UnitTextIsBounded) {
    for (size_t total : {CARMgr::kUnitTextMax, CARMgr::kUnitTextMax + 1, size_t(480000)}) {
        SCOPED_TRACE(total);
        // The Pan element near the start gives one PTZ callback if the text is parsed at all,
        // which is what the final check counts.
        const std::string head = "<Root type=\"Post\"><Ptz OperType=\"Auto\"><Pan>7</Pan></Ptz>";
        std::string xml = head;
        while (xml.size() + 22 < total) xml += " <a" + std::to_string(xml.size() % 1000) + "/>";
        // The loop stops with 15 to 22 characters left. "</Root>" takes 7, so 8 to 15 spaces fill
        // the gap and the subtraction cannot wrap.
        xml += std::string(total - xml.size() - 7, ' ') + "</Root>";
        ASSERT_EQ(xml.size(), total);
        // Base64 turns 3 bytes into 4. Of the extra 32 bytes, 16 hold the marker and the rest
        // leave room for rounding up.
        std::string unit(xml.size() * 4 / 3 + 32, '\0');
        const int encoded = Base64Encode(reinterpret_cast<const unsigned char*>(xml.data()), int(xml.size()),
                                         &unit[16], int(unit.size() - 16));
        ASSERT_GT(encoded, 0);
        unit.replace(0, 16, "ZVAugmentReality");
        // Cuts off the unused tail, so the size passed on is exactly marker plus encoded text.
        unit.resize(16 + size_t(encoded));
        CARMgr mgr;
        Recorder r;
        r.Attach(mgr);
        mgr.ParseMarker(unit.size(), reinterpret_cast<const uint8_t*>(unit.data()));
        EXPECT_EQ(r.ptz.size(), total <= CARMgr::kUnitTextMax ? 1u : 0u);
    }
}

// A picture's width and height are the camera's: sizes that would overflow once multiplied, or
// negative ones, are refused like any picture whose size does not match.
TEST(ArStream, PictureSizesAreCheckedBeforeUse) {
    struct Case {
        // Kept as text because 99999999999 does not fit an int and must reach the parser as
        // written.
        const char* width;
        const char* height;
        const char* size;
    };
    // Some sizes agree with the formula and fail for their sign alone: -2 * 3 * 3 / 2 is -9, and
    // -4 * -4 * 3 / 2 is 24.
    const Case cases[] = {
        {"2147483647", "2147483647", "1"},
        {"2000000000", "2000000000", "0"},
        {"-2147483648", "-1", "0"},
        {"-2", "3", "-9"},
        {"-4", "-4", "24"},
        {"99999999999", "8", "12"},
        {"2147483647", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height + " " + c.size);
        const std::string xml = std::string("<Root type=\"Post\"><Picture><Width>") + c.width +
                                "</Width><Height>" + c.height + "</Height><Size>" + c.size +
                                "</Size><Offset>0</Offset></Picture></Root>";
        CARMgr mgr;
        Recorder r;
        r.Attach(mgr);
        mgr.ParseExtra(xml.c_str());
        EXPECT_TRUE(r.pictures.empty());
    }
}

TEST(ArStream, FramesAreNotScannedWithoutCallbacks) {
    const Frame f =
        MakeFrame(R"({"units": [{"marker": "ZVAugmentReality", "ptz": ["Auto", 10.5, 20, 40, 30, 0]}]})");
    CARMgr mgr;
    Scan(mgr, f);
    // With no callback set the frame leaves the initial lens state: pan 0 and a horizontal angle
    // of 59.
    EXPECT_EQ(mgr.Ptz().pan, 0);
    EXPECT_EQ(mgr.Ptz().angleH, 59);
    // The plain label callback is never called, but it is enough to have frames scanned.
    mgr.SetLableCallBack([](int32_t, AR_LABEL*, int32_t, void*) { ADD_FAILURE(); }, nullptr);
    Scan(mgr, f);
    EXPECT_EQ(mgr.Ptz().pan, 10.5f);
    EXPECT_EQ(mgr.Ptz().angleH, 40);
}

}  // namespace
