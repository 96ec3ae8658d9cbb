// The keyboard protocols on their own: byte streams in every split give the same commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DongShiAccess.h"
#include "JoylinkCommon.h"
#include "KeyboardVectors.h"
#include "PelcoDAccess.h"
#include "PelcoPAccess.h"

namespace {

struct Seen {
    int keyboardId;
    int reserved;
    kbtest::Command command;
};

// Must run within InputData: Run reads the list without a lock or a wait as soon as the last piece
// is in. The user value is the address of the fixture's seen_.
void Collect(int keyboardId, int reserved, int command, int param1, int param2, void* user) {
    static_cast<std::vector<Seen>*>(user)->push_back({keyboardId, reserved, {command, param1, param2}});
}

constexpr int kKeyboardId = 17;

// A keyboard without a connection (access type other than serial): bytes come from the test.
template <typename Keyboard>
std::unique_ptr<CKBVenderAccess> MakeKeyboard() {
    auto keyboard = std::make_unique<Keyboard>();
    ZVKB_KEYBOARD_INFO info;
    info.id = kKeyboardId;
    info.accessType = 1;
    keyboard->InitConnect(info);
    return keyboard;
}

class Protocols : public ::testing::Test {
protected:
    void SetUp() override { SetEventCallback(Collect, &seen_); }
    // The callback holds the address of seen_, so it is cleared before the fixture and its vector
    // are destroyed.
    void TearDown() override { SetEventCallback(nullptr, nullptr); }

    // Feeds the stream in the given pieces to a new keyboard and returns the commands it gave.
    template <typename Keyboard>
    std::vector<kbtest::Command> Run(const std::string& stream, const std::vector<size_t>& cuts) {
        // Every run needs an empty list and a new keyboard, since the screen, the mode or half a
        // frame would otherwise carry over from the previous split.
        seen_.clear();
        auto keyboard = MakeKeyboard<Keyboard>();
        size_t from = 0;
        // Cuts are offsets into the stream in rising order; a smaller one after a larger one would
        // wrap the unsigned difference. For 10 bytes and the cut 4 the pieces are bytes 0 to 3 and
        // 4 to 9, the last one being sent after the loop.
        for (size_t cut : cuts) {
            EXPECT_EQ(keyboard->InputData(stream.data() + from, static_cast<int>(cut - from)), 0);
            from = cut;
        }
        EXPECT_EQ(keyboard->InputData(stream.data() + from, static_cast<int>(stream.size() - from)), 0);
        std::vector<kbtest::Command> commands;
        for (const Seen& s : seen_) {
            // These checks are EXPECT because gtest's ASSERT returns without a value and does not
            // compile in a function that returns one.
            EXPECT_EQ(s.keyboardId, kKeyboardId);
            EXPECT_EQ(s.reserved, 0);
            commands.push_back(s.command);
        }
        return commands;
    }

    // Whole, cut once at every byte, and one byte at a time.
    template <typename Keyboard>
    void ExpectEverySplit(const std::vector<kbtest::Step>& session) {
        const std::string stream = kbtest::AllBytes(session);
        const std::vector<kbtest::Command> expected = kbtest::AllCommands(session);
        ASSERT_EQ(Run<Keyboard>(stream, {}), expected) << "whole";
        // Cuts at 0 and at the end are left out, as they only add an empty piece. The Pelco
        // session has 18 frames of 7 bytes and 8 stray bytes, 134 in all, which makes 133 cuts.
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            ASSERT_EQ(Run<Keyboard>(stream, {cut}), expected) << "cut at " << cut;
        }
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
        ASSERT_EQ(Run<Keyboard>(stream, everyByte), expected) << "byte by byte";
    }

    std::vector<Seen> seen_;
};

TEST_F(Protocols, DongShiStreamsInEverySplit) {
    ExpectEverySplit<CDongShiAccess>(kbtest::DongShiSession());
}

TEST_F(Protocols, PelcoDAndPelcoPStreamsInEverySplit) {
    ExpectEverySplit<CPelcoDAccess>(kbtest::PelcoSession());
    // The same frames, with 0xFF in front and a sum at the end, must give the same commands here.
    ExpectEverySplit<CPelcoPAccess>(kbtest::PelcoSession());
}

TEST(KeyboardSpeeds, JoystickAndPelcoScales) {
    // 0x01 to 0x40 are one direction and 0x81 to 0xC0 the other, with equal speeds. The values fit
    // 100 * n / 64, cut to a whole number, plus 1 and at most 100: n = 32 gives 50 + 1 = 51.
    const std::pair<int, int> dongShi[] = {{0x00, 0}, {0x01, 2},  {0x20, 51},  {0x3F, 99}, {0x40, 100},
                                           {0x81, 2}, {0xA0, 51}, {0xC0, 100}, {0x80, 0}};
    for (auto [value, speed] : dongShi) EXPECT_EQ(CDongShiAccess::Speed(value), speed) << value;
    // These fit 100 * n / 255 rounded up: 32 gives 12.5 and so 13, and 1 already gives 1.
    const std::pair<int, int> pelco[] = {{0x00, 0},  {0x01, 1},   {0x20, 13},
                                         {0x3F, 25}, {0xFE, 100}, {0xFF, 100}};
    for (auto [value, speed] : pelco) EXPECT_EQ(CPelcoDAccess::Speed(value), speed) << value;
}

TEST(KeyboardBuffers, BytesThatDoNotFitAreRefusedAndBlocksOfThePortAlwaysFit) {
    SetEventCallback(nullptr, nullptr);
    // 0x55 starts no frame of either protocol, so only the length decides about these inputs.
    const std::string big(1025, '\x55');
    std::vector<std::unique_ptr<CKBVenderAccess>> keyboards;
    keyboards.push_back(MakeKeyboard<CDongShiAccess>());
    keyboards.push_back(MakeKeyboard<CPelcoDAccess>());
    for (auto& keyboard : keyboards) {
        EXPECT_EQ(keyboard->InputData(big.data(), 1025), -1);
        EXPECT_EQ(keyboard->InputData(big.data(), -1), -1);
        // After each scan at most a frame's length less one stays, so 512-byte reads never overflow.
        std::string tail = "\xA0\xFF";
        // Fifty blocks of 512 bytes are 25600, far more than the buffer takes at once, so this
        // passes only if each call drops what it has scanned. The tail ends each block with a
        // possible frame start, the case in which bytes are kept for the next call.
        for (int i = 0; i < 50; ++i) {
            const std::string block = std::string(510, static_cast<char>(i)) + tail;
            ASSERT_EQ(keyboard->InputData(block.data(), static_cast<int>(block.size())), 0) << i;
        }
        EXPECT_EQ(keyboard->InputData(big.data(), 1000), 0);
    }
}

}  // namespace
