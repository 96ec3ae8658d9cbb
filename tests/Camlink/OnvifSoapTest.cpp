// The ONVIF SOAP client: its pieces on their own (SHA-1, envelopes, addresses, reply parsing of
// recorded replies) and whole exchanges with the fake camera, which checks the digest with
// hashlib, the header lines, the action and the length.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OnvifTestUtil.h"
#include "onvif/OnvifSoap.h"
#include "rtsp/MsgStack.h"

namespace {

// Two lowercase digits per byte, high half first, so the result compares directly with published
// digests: 0xda gives 13 and 10, "da". The bytes are unsigned, which keeps the shifted value
// within 0 to 15, the range of the digit table.
std::string Hex(const unsigned char* data, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The text between the body tags, 8 being the length of "<s:Body>". The tags are matched
// literally, so another prefix or an attribute on Body gives "", the same result as an empty body.
std::string Element(const std::string& body) {
    const size_t start = body.find("<s:Body>");
    const size_t end = body.find("</s:Body>");
    if (start == std::string::npos || end == std::string::npos) return "";
    return body.substr(start + 8, end - start - 8);
}

// Recorded replies are read from the source tree, out of the folder that OnvifFake also hands to
// the fake camera as its data, so editing one there can change both kinds of test.
std::string ReadData(const std::string& name) {
    return zvtest::ReadFile(zvtest::SourceDir() + "/tests/Camlink/data/onvif/" + name);
}

// Sets up the message buffers before the device and gives the profile list back at the end. Don't
// copy it: both copies would hold the same list and each destructor would pass it to
// OnvifFreeProfiles.
struct Device {
    OnvifDevice d;
    explicit Device(const char* user = "admin", const char* password = "qorvt") {
        sys_buf_init();
        OnvifDeviceInit(&d, user, password);
    }
    ~Device() { OnvifFreeProfiles(&d); }
    // The parser gets a pointer and a length and writes into d, so successive calls on one Device
    // build on each other's results. The return value is the parser's own, 1 for an accepted reply
    // and 0 for a refused one in the tests below.
    int Parse(std::string text, int type) { return OnvifParseReply(&d, text.data(), int(text.size()), type); }
};

TEST(OnvifSha1, KnownDigests) {
    // The lengths exercise the padding. 56 bytes plus the 0x80 byte and the 8-byte length make 65,
    // one more than a block, so a second block is needed; 64 bytes fill a block and the padding
    // takes one of its own. The million bytes run through many blocks.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        unsigned char digest[20];
        OnvifSha1(reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size(), digest);
        // The input's length names the failing case, as printing the input itself could mean a
        // million characters.
        EXPECT_EQ(Hex(digest, 20), c.digest) << c.input.size();
    }
}

TEST(OnvifEnvelope, SecurityHeaderAndItsAbsence) {
    Device with;
    char header[2048];
    const int length = OnvifSecurityHeader(&with.d, header, sizeof(header));
    const std::string text(header, size_t(length));
    EXPECT_EQ(text.rfind("<s:Header><wsse:Security ", 0), 0u);
    EXPECT_NE(text.find("<wsse:Username>admin</wsse:Username>"), std::string::npos);
    const size_t nonce = text.find("<wsse:Nonce>");
    ASSERT_NE(nonce, std::string::npos);
    // 12 is the length of "<wsse:Nonce>", so this is just the encoded value between the tags.
    const std::string value = text.substr(nonce + 12, text.find("</wsse:Nonce>") - nonce - 12);
    // 28 base64 characters stand for 21 bytes, less one for each "=" at the end. With exactly one
    // "=", checked by the next two lines, the nonce is 20 bytes long.
    EXPECT_EQ(value.size(), 28u);
    EXPECT_EQ(value.back(), '=');
    EXPECT_EQ(value[value.size() - 2] == '=', false);
    const std::string end = "</wsse:UsernameToken></wsse:Security></s:Header>";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);

    // An empty password is what turns the security header off; the user name is still set here.
    Device without("admin", "");
    char body[ONVIF_BODY_SIZE];
    OnvifBuildBody(&without.d, ONVIF_GET_PROFILES, body);
    EXPECT_EQ(std::string(body).find("Header"), std::string::npos);
    EXPECT_EQ(Element(body), "<trt:GetProfiles></trt:GetProfiles>");
    // Types the builder has no request for give length 0, which a caller can tell from a built
    // body.
    EXPECT_EQ(OnvifBuildBody(&without.d, 0, body), 0);
    EXPECT_EQ(OnvifBuildBody(&without.d, 20, body), 0);
}

// The request elements byte for byte ("%0.1f" speeds, the blank in "</PresetName >").
TEST(OnvifEnvelope, RequestElements) {
    // With no password the envelope has no security header, whose nonce would be of no use in a
    // comparison of fixed text.
    Device dev("admin", "");
    // This profile lives on the stack and is only lent to the device through current. It must not
    // be linked into d.profiles, because Device's destructor passes that list to
    // OnvifFreeProfiles.
    OnvifProfile profile{};
    strcpy(profile.token, "Profile_1");
    dev.d.current = &profile;
    strcpy(dev.d.ptzToken, "PTZToken");
    const std::string ptz = "xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"";
    // Ends with "/>", closing the PanTilt or Zoom element it is appended to, so the cases go
    // straight on with "</Velocity>".
    const std::string space =
        "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace\" "
        "xmlns=\"http://www.onvif.org/ver10/schema\" />";
    struct Case {
        int type;
        int kind;
        // a is used as pan, zoom, iris and focus speed alike, b only as tilt. 0.25 is held exactly
        // in binary and lies midway between 0.2 and 0.3; printed with one decimal it goes to the
        // even digit, "0.2". Iris and focus are printed with six decimals instead, as "0.500000".
        float a, b;
        // Setting a preset sends this number twice, as name and as token; going to one sends it as
        // the token only.
        int preset;
        std::string element;
    } const cases[] = {
        {ONVIF_CONTINUOUS_MOVE, ONVIF_MOVE_PANTILT, -0.5f, 0.25f, 0,
         "<ContinuousMove " + ptz +
             "><ProfileToken>Profile_1</ProfileToken><Velocity><PanTilt x=\"-0.5\" y=\"0.2\" " + space +
             "</Velocity><Timeout>PT600S</Timeout></ContinuousMove>"},
        {ONVIF_CONTINUOUS_MOVE, ONVIF_MOVE_ZOOM, 1.0f, 0, 0,
         "<ContinuousMove " + ptz + "><ProfileToken>Profile_1</ProfileToken><Velocity><Zoom x=\"1.0\" " +
             space + "</Velocity><Timeout>PT600S</Timeout></ContinuousMove>"},
        {ONVIF_STOP, ONVIF_MOVE_PANTILT, 0, 0, 0,
         "<Stop " + ptz +
             "><ProfileToken>Profile_1</ProfileToken><PanTilt>true</PanTilt><Zoom>false</Zoom></Stop>"},
        {ONVIF_STOP, ONVIF_MOVE_ZOOM, 0, 0, 0,
         "<Stop " + ptz +
             "><ProfileToken>Profile_1</ProfileToken><PanTilt>false</PanTilt><Zoom>true</Zoom></Stop>"},
        {ONVIF_SET_PRESET, 0, 0, 0, 7,
         "<SetPreset " + ptz +
             "><ProfileToken>Profile_1</ProfileToken><PresetName>7</PresetName ><PresetToken>7</PresetToken>"
             "</SetPreset>"},
        {ONVIF_GOTO_PRESET, 0, 0, 0, 12,
         "<GotoPreset " + ptz +
             "><ProfileToken>Profile_1</ProfileToken><PresetToken>12</PresetToken></GotoPreset>"},
        {ONVIF_GET_CONFIGURATION_OPTIONS, 0, 0, 0, 0,
         "<GetConfigurationOptions " + ptz +
             "><ConfigurationToken>PTZToken</ConfigurationToken></GetConfigurationOptions>"},
        {ONVIF_GET_PRESETS, 0, 0, 0, 0, "<GetPresets " + ptz + " />"},
        {ONVIF_GET_CAPABILITIES, 0, 0, 0, 0,
         "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>"},
        {ONVIF_GET_STREAM_URI, 0, 0, 0, 0,
         "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</"
         "tt:Stream><tt:Transport><tt:Protocol>RTSP"
         "</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>Profile_1</trt:ProfileToken>"
         "</trt:GetStreamUri>"},
        {ONVIF_SET_IMAGING_SETTINGS, ONVIF_MOVE_IRIS, 0.5f, 0, 0,
         "\n<timg:SetImagingSettings>\n<timg:VideoSourceToken>Profile_1</timg:VideoSourceToken>\n"
         "<timg:ImagingSettings>\n<tt:Exposure>\n<tt:Iris>0.500000</tt:Iris>\n</tt:Exposure>\n"
         "</timg:ImagingSettings>\n</timg:SetImagingSettings>\n"},
        {ONVIF_SET_IMAGING_SETTINGS, ONVIF_MOVE_FOCUS, -0.5f, 0, 0,
         "\n<timg:Move>\n<timg:VideoSourceToken>Profile_1</timg:VideoSourceToken>\n<timg:Focus>\n"
         "<tt:Continuous>\n<tt:Speed>-0.500000</tt:Speed>\n</tt:Continuous>\n</timg:Focus>\n</timg:Move>\n"},
        {ONVIF_SET_IMAGING_SETTINGS, ONVIF_MOVE_PANTILT, 0, 0, 0, "\n"},
    };
    for (const Case& c : cases) {
        // All fields are rewritten for each case, since the device is shared by them. Pan, zoom,
        // iris and focus get the same value, so it is moveKind, not a zero speed, that decides
        // which element appears. An imaging request with the pan/tilt kind therefore has a body of
        // a single newline.
        dev.d.moveKind = c.kind;
        dev.d.panSpeed = c.a;
        dev.d.tiltSpeed = c.b;
        dev.d.zoomSpeed = c.a;
        dev.d.iris = c.a;
        dev.d.focusSpeed = c.a;
        dev.d.preset = c.preset;
        char body[ONVIF_BODY_SIZE];
        const int length = OnvifBuildBody(&dev.d, c.type, body);
        // The returned length leaves out the terminating null.
        EXPECT_EQ(length, int(strlen(body)));
        EXPECT_EQ(Element(body), c.element) << c.type;
        // Element stops at the closing body tag, so the newline between the two closing tags of
        // imaging requests needs a check of its own.
        if (c.type == ONVIF_SET_IMAGING_SETTINGS) {
            const std::string end = "</s:Body>\n</s:Envelope>";
            EXPECT_EQ(std::string(body).substr(std::string(body).size() - end.size()), end);
        }
    }
    // The profile is destroyed before dev, as it was declared later. Clearing the pointer keeps
    // Device's destructor from running with one into a dead object.
    dev.d.current = nullptr;
}

TEST(OnvifXAddr, Splits) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* path;
    } const cases[] = {
        {"http://192.0.2.11:8080/onvif/Media", "192.0.2.11", 8080, "/onvif/Media"},
        {"http://192.0.2.11/onvif/PTZ", "192.0.2.11", 80, "/onvif/PTZ"},
        {"http://192.0.2.11:81", "192.0.2.11", 81, ""},
        {"http://192.0.2.11", "192.0.2.11", 80, ""},
        {"http://a-very-long-host-name-beyond-limit.example/x", "a-very-long-host-name-b", 80, "/x"},
        {"http://", "old", 80, "/old"},
    };
    for (const Case& c : cases) {
        OnvifEndpoint endpoint{};
        // The old values make it visible which fields the split writes: "/old" has to give way to
        // "" when the address has no path, and port 1 appears in no expected result.
        strcpy(endpoint.host, "old");
        strcpy(endpoint.path, "/old");
        endpoint.port = 1;
        OnvifSplitXAddr(c.text, &endpoint);
        EXPECT_STREQ(endpoint.host, c.host) << c.text;
        EXPECT_EQ(endpoint.port, c.port) << c.text;
        EXPECT_STREQ(endpoint.path, c.path) << c.text;
    }
}

TEST(OnvifParse, RecordedReplies) {
    // One device takes all the replies in turn, and the order matters: the stream URI below is
    // stored in a profile that the profiles reply created.
    Device dev;
    ASSERT_EQ(dev.Parse(ReadData("device_information.xml"), ONVIF_GET_DEVICE_INFORMATION), 1);
    EXPECT_STREQ(dev.d.manufacturer, "Camera Maker");
    EXPECT_STREQ(dev.d.serialNumber, "DS-2CD3120F0120180813AAWRC12345");  // cut to 31
    ASSERT_EQ(dev.Parse(ReadData("capabilities.xml"), ONVIF_GET_CAPABILITIES), 1);
    EXPECT_STREQ(dev.d.media.path, "/onvif/Media");
    EXPECT_EQ(dev.d.media.port, 81);
    EXPECT_EQ(dev.d.mediaCapable, 1);
    EXPECT_EQ(dev.d.rtpRtspTcp, 1);
    EXPECT_EQ(dev.d.ptzCapable, 1);
    EXPECT_STREQ(dev.d.ptz.path, "/onvif/PTZ");

    ASSERT_EQ(dev.Parse(ReadData("profiles.xml"), ONVIF_GET_PROFILES), 1);
    // Kept for the rest of the test, so the replies parsed in between must leave the list in
    // place.
    OnvifProfile* first = dev.d.profiles;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_STREQ(first->token, "Profile_1");
    EXPECT_EQ(first->fixed, 1);
    ASSERT_NE(first->videoSource, nullptr);
    EXPECT_EQ(first->videoSource->width, 1920);
    ASSERT_NE(first->videoEncoder, nullptr);
    EXPECT_EQ(first->videoEncoder->encoding, 2);
    EXPECT_EQ(first->videoEncoder->h264Profile, 1);
    EXPECT_EQ(first->videoEncoder->govLength, 50);
    EXPECT_EQ(first->videoEncoder->sessionTimeout, 5);
    EXPECT_EQ(first->videoEncoder->quality, 3.0f);
    ASSERT_NE(first->ptz, nullptr);
    EXPECT_EQ(first->ptz->defaultTimeout, 300);
    EXPECT_EQ(first->ptz->defaultZoomSpeed, 1);
    // A profile without a video source has a null pointer here, so users of the list must check
    // before reading through it.
    EXPECT_EQ(first->next->videoSource, nullptr);

    // A stream URI needs a current profile.
    EXPECT_EQ(dev.Parse(ReadData("stream_uri.xml"), ONVIF_GET_STREAM_URI), 0);
    // Parsing the profiles selects none of them; OnvifConnect does that itself. The second one is
    // chosen on purpose: the URI has to land in the current profile, and the first must stay
    // empty.
    dev.d.current = first->next;
    EXPECT_EQ(dev.Parse(ReadData("stream_uri.xml"), ONVIF_GET_STREAM_URI), 1);
    // rfind with position 0 tests only the start of the text, so whatever follows the channel in
    // the recorded URI is left open.
    EXPECT_EQ(std::string(first->next->streamUri).rfind("rtsp://192.0.2.10:554/Streaming/Channels/101", 0),
              0u);
    EXPECT_STREQ(first->streamUri, "");

    ASSERT_EQ(dev.Parse(ReadData("ptz_configuration_options.xml"), ONVIF_GET_CONFIGURATION_OPTIONS), 1);
    EXPECT_EQ(dev.d.optionsValid, 1);
    EXPECT_EQ(dev.d.contPanTiltY.min, -1);
    EXPECT_EQ(dev.d.contZoomX.min, 0);  // "-0.5" read as an integer
    EXPECT_EQ(dev.d.ptzTimeout.max, 600);
    EXPECT_EQ(dev.d.ptzTimeout.min, 1);

    // A fault and a non-SOAP document change nothing.
    EXPECT_EQ(dev.Parse(ReadData("fault.xml"), ONVIF_GET_DEVICE_INFORMATION), 0);
    // Well-formed XML with a Body, but without an envelope around it.
    EXPECT_EQ(dev.Parse("<a><Body/></a>", ONVIF_GET_PROFILES), 0);
    EXPECT_EQ(dev.Parse("not xml", ONVIF_GET_PROFILES), 0);
}

TEST(OnvifParse, ProfilesSiblingsAndPtzRanges) {
    Device dev;
    // Four children of the response, two profiles out of them. The empty Other and the Extension
    // with an empty name give none, while Extra becomes a profile because it holds a name, though
    // its element is not called Profiles. It has no token attribute, so its token is empty.
    const std::string profiles =
        "<s:Envelope xmlns:s=\"x\"><s:Body><trt:GetProfilesResponse><trt:Other/>"
        "<trt:Profiles token=\"A\"><tt:Name>one</tt:Name></trt:Profiles>"
        "<trt:Extension><tt:Name></tt:Name></trt:Extension>"
        "<trt:Extra><tt:Name>kept</tt:Name><tt:VideoSourceConfiguration token=\"v\"><tt:Name>n</tt:Name>"
        "</tt:VideoSourceConfiguration></trt:Extra>"
        "</trt:GetProfilesResponse></s:Body></s:Envelope>";
    ASSERT_EQ(dev.Parse(profiles, ONVIF_GET_PROFILES), 1);
    ASSERT_NE(dev.d.profiles, nullptr);
    EXPECT_STREQ(dev.d.profiles->token, "A");
    ASSERT_NE(dev.d.profiles->next, nullptr);
    EXPECT_STREQ(dev.d.profiles->next->name, "kept");
    EXPECT_STREQ(dev.d.profiles->next->token, "");
    EXPECT_EQ(dev.d.profiles->next->videoSource, nullptr);  // no SourceToken, no Bounds
    EXPECT_EQ(dev.d.profiles->next->next, nullptr);

    // The prefixes are not declared anywhere in this text, and it is accepted all the same. The X
    // range of the pan/tilt limits goes to panRange, the Y range to tiltRange, and the X range of
    // the zoom limits to zoomRange.
    const std::string config =
        "<s:Envelope><s:Body><tptz:GetConfigurationsResponse><tptz:PTZConfiguration token=\"T\">"
        "<tt:Name>PTZ</tt:Name><tt:PanTiltLimits><tt:Range><tt:XRange><tt:Min>-180</tt:Min><tt:Max>180</"
        "tt:Max>"
        "</tt:XRange><tt:YRange><tt:Min>-90</tt:Min><tt:Max>45</tt:Max></tt:YRange></tt:Range></"
        "tt:PanTiltLimits>"
        "<tt:ZoomLimits><tt:Range><tt:XRange><tt:Min>0</tt:Min><tt:Max>30</tt:Max></tt:XRange></tt:Range>"
        "</tt:ZoomLimits></tptz:PTZConfiguration></tptz:GetConfigurationsResponse></s:Body></s:Envelope>";
    ASSERT_EQ(dev.Parse(config, ONVIF_GET_CONFIGURATIONS), 1);
    EXPECT_STREQ(dev.d.ptzToken, "T");
    EXPECT_EQ(dev.d.panRange.max, 180);
    EXPECT_EQ(dev.d.tiltRange.min, -90);
    EXPECT_EQ(dev.d.tiltRange.max, 45);
    EXPECT_EQ(dev.d.zoomRange.max, 30);
    // What an empty answer means depends on the request: a configurations reply without a
    // configuration is a failure, while a preset is taken as set even when the body is empty.
    EXPECT_EQ(dev.Parse("<s:Envelope><s:Body><tptz:GetConfigurationsResponse/></s:Body></s:Envelope>",
                        ONVIF_GET_CONFIGURATIONS),
              0);
    EXPECT_EQ(dev.Parse("<s:Envelope><s:Body/></s:Envelope>", ONVIF_SET_PRESET), 1);
}

// Whole exchanges with the fake camera.
class OnvifPeer : public ::testing::Test {
protected:
    // Device's constructor has already initialised the device; doing it again loses nothing, as no
    // profiles have been parsed yet. If the fake does not start, the fatal assertion keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(m_fake.Start());
        OnvifDeviceInit(&m_dev.d, "admin", "qorvt");
        strcpy(m_dev.d.device.host, m_fake.host().c_str());
        m_dev.d.device.port = m_fake.port();
    }
    // The setting belongs to no device, so a value raised by one test would otherwise carry over
    // into the next.
    void TearDown() override { OnvifSetIdleRoundsForTest(0); }
    // GoogleTest builds a new fixture for each test, so each one has its own camera process,
    // request log and control file.
    onviftest::OnvifFake m_fake;
    Device m_dev;
};

TEST_F(OnvifPeer, ConnectFillsTheDevice) {
    ASSERT_EQ(OnvifConnect(&m_dev.d), ONVIF_CONNECT_OK);
    const std::string here = m_fake.host() + ":" + std::to_string(m_fake.port());
    EXPECT_STREQ(m_dev.d.model, "IPC-3120 ");
    EXPECT_STREQ(m_dev.d.media.host, m_fake.host().c_str());
    EXPECT_EQ(m_dev.d.media.port, m_fake.port());
    EXPECT_EQ(m_dev.d.ptzCapable, 1);
    ASSERT_NE(m_dev.d.profiles, nullptr);
    EXPECT_EQ(m_dev.d.current, m_dev.d.profiles);
    EXPECT_EQ(std::string(m_dev.d.profiles->streamUri), "rtsp://" + here + "/stream/Profile_1");
    ASSERT_NE(m_dev.d.profiles->next, nullptr);
    EXPECT_EQ(std::string(m_dev.d.profiles->next->streamUri), "rtsp://" + here + "/stream/Profile_2");
    EXPECT_STREQ(m_dev.d.ptzNodeToken, "PTZNODETOKEN");
    EXPECT_EQ(m_dev.d.tiltRange.max, 45);
    EXPECT_EQ(m_dev.d.optionsValid, 1);

    // The order is part of what is checked. The first three requests go to the device service,
    // then one GetStreamUri goes out for each of the two profiles. The media and PTZ paths are
    // those the camera names in its capabilities.
    const std::vector<std::vector<std::string>> expected = {
        {"GetDeviceInformation", "/onvif/device_service"},
        {"GetCapabilities", "/onvif/device_service"},
        {"GetProfiles", "/onvif/device_service"},
        {"GetStreamUri", "/onvif/Media"},
        {"GetStreamUri", "/onvif/Media"},
        {"GetConfigurations", "/onvif/PTZ"},
        {"GetConfigurationOptions", "/onvif/PTZ"},
    };
    // Fields of a row: 0 the operation, 1 the error the fake noted, 2 the path, 3 the action, 4
    // the body.
    auto requests = m_fake.Decoded();
    // Fatal on a mismatch, because the loop indexes the requests by the length of the expected
    // list.
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i][0], expected[i][0]);
        EXPECT_EQ(requests[i][1], "") << requests[i][0];  // every check of the fake passed
        EXPECT_EQ(requests[i][2], expected[i][1]);
    }

    // Without PTZ no configuration is asked for; a second connect replaces the profiles.
    m_fake.ClearLog();
    m_fake.Control("{\"ptz\": false}");
    Device fresh;
    strcpy(fresh.d.device.host, m_fake.host().c_str());
    fresh.d.device.port = m_fake.port();
    ASSERT_EQ(OnvifConnect(&fresh.d), ONVIF_CONNECT_OK);
    EXPECT_EQ(fresh.d.ptzCapable, 0);
    // The seven requests from before less the two for PTZ. Without clearing the log first, the
    // earlier seven would be counted as well.
    EXPECT_EQ(m_fake.Decoded().size(), 5u);
}

TEST_F(OnvifPeer, RepliesLargeSplitAndRefused) {
    // Every reply arrives whole, the one sent a byte every 2 ms too. The deadline is far past
    // what the peer takes on a loaded machine (a byte every 2 ms there is a byte every 10 ms or
    // more); that it ends a trickle is
    // NetOnvifTest.TricklingPeersHoldAnExportNoLongerThanItsExchange's case. The silent camera
    // closes after 2 s.
    OnvifSetIdleRoundsForTest(1200);
    struct Case {
        const char* control;
        int result;
    } const cases[] = {
        {"{\"size\": 15000, \"split\": 1000}", 1},
        {"{\"size\": 30000, \"split\": 777}", 1},
        {"{\"size\": 300000, \"split\": 65536}", 1},
        {"{\"split\": 1}", 1},
        {"{\"mode\": \"status500\"}", 0},
        {"{\"mode\": \"html\"}", 0},
        {"{\"mode\": \"huge\"}", 0},
        {"{\"mode\": \"short\"}", 0},
        {"{\"mode\": \"silence\", \"hold\": 2}", 0},
    };
    for (const Case& c : cases) {
        // Replaces the whole control file, so no setting of one case is left over in the next.
        m_fake.Control(c.control);
        // Emptied before each exchange, or the name from an earlier success would hide a reply
        // that was not stored. After a failure it must still be empty, so a refused reply may not
        // fill in part of the device.
        m_dev.d.manufacturer[0] = '\0';
        // The time is only shown when a case fails; no limit is set on it here.
        const auto start = std::chrono::steady_clock::now();
        const int result = OnvifSend(&m_dev.d, ONVIF_GET_DEVICE_INFORMATION);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(result, c.result) << c.control << " (" << took << " ms)";
        EXPECT_STREQ(m_dev.d.manufacturer, c.result ? "Camera Maker" : "") << c.control;
    }
    // Nobody listening, on the camera's own address.
    camtest::HeldPort nobody(m_fake.host().c_str());
    ASSERT_NE(nobody.port(), 0);
    // From here on the device no longer points at the fake camera, so cases that need it belong
    // above.
    m_dev.d.device.port = nobody.port();
    EXPECT_EQ(OnvifSend(&m_dev.d, ONVIF_GET_DEVICE_INFORMATION), 0);
    // The device information is the first thing a connect asks for, hence this result when nobody
    // answers.
    EXPECT_EQ(OnvifConnect(&m_dev.d), ONVIF_CONNECT_NO_INFORMATION);
}

// The receive side on its own, fed over a socket pair: the buffer grows past the inline one and a
// message record of the pool or a large one holds the reply.
TEST(OnvifReceive, GrowsAndPicksItsRecord) {
    sys_buf_init();
    for (int size : {15000, 30000}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // The tags take 42 bytes, so the body is 2 longer than size: for 15000 there are 14960
        // filler characters and 15002 bytes in all.
        std::string body =
            "<s:Envelope><s:Body>" + std::string(size_t(size - 40), 'x') + "</s:Body></s:Envelope>";
        // Content-Length counts the body alone; it tells the receiver when the reply is complete,
        // as the peer keeps the connection open.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        const std::string all = head + body;
        OnvifDevice device;
        OnvifDeviceInit(&device, "", "");
        auto* request = new OnvifRequest;
        OnvifRequestInit(request, &device, device.device);
        request->sock = fds[0];
        size_t sent = 0;
        int rounds = 0;
        // Writing and reading take turns, so the socket never has to hold the whole reply, which
        // would block this single thread if it did not fit. With a 78-byte head the smaller reply
        // is 15080 bytes and goes out in four pieces, the larger is 30080 and takes eight. The
        // round limit stops the loop if no reply ever forms.
        while (!request->reply && rounds++ < 1000) {
            if (sent < all.size()) {
                const size_t n = std::min<size_t>(4000, all.size() - sent);
                ASSERT_EQ(write(fds[1], all.data() + sent, n), ssize_t(n));
                sent += n;
            }
            // An incomplete reply is no error: each round returns 1, and only request->reply tells
            // that the message is whole.
            ASSERT_EQ(OnvifHttpReceive(request), 1);
        }
        ASSERT_NE(request->reply, nullptr);
        // Both sizes outgrow the inline buffer, so the larger one must be in use either way.
        EXPECT_NE(request->large, nullptr);
        // A pool record has the fixed size MSG_TEXT_SIZE whatever the reply's length. A large
        // record is made to measure: head and body plus one byte.
        EXPECT_EQ(request->reply->textSize,
                  size + int(head.size()) > MSG_TEXT_SIZE ? int(all.size()) + 1 : int(MSG_TEXT_SIZE));
        EXPECT_EQ(std::string(HttpBodyText(request->reply)), body);
        // Comes after the last look at the reply and before the delete, as it works on the
        // request's own fields.
        OnvifRequestRelease(request);
        delete request;
        close(fds[1]);
    }
}

}  // namespace
