// Vmsclient's audio loader, given a module tree with Aplug_Sound in its sub-folder and Soundout
// in the module folder, picks it for AAC only and drives Soundout through it.
#include "ModuleTree.h"
#include "Soundout.h"
#include "modules/AudioSDK.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

using namespace VMSCLIENT;

namespace {

const std::string kBin = std::string(ZV_TEST_BIN_DIR) + "/";

TEST(AudioPlugin, LoadedForAacOnly) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ModuleTree tree;
    tree.Put((kBin + "Aplug_Sound/libAplug_Sound.so").c_str(), "Aplug_Sound/libAplug_Sound.so");
    tree.Put((kBin + "libSoundout.so").c_str(), "libSoundout.so");
    CAudioSDKManager manager;
    EXPECT_EQ(manager.LoadPlugins(tree.Folder()), 1);
    ASSERT_EQ(manager.Count(), 1u);
    for (int codec : {16, 17, 778, 780, 4107}) EXPECT_EQ(manager.FindByCodec(codec), nullptr) << codec;
    const AUDIO_SDK_INTERFACE* t = manager.FindByCodec(STREAM_AAC);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->typeCode, 1);
    EXPECT_EQ(t->reserved, 0);
    // The Soundout it drives is the tree's.
    void* tree_soundout = dlopen((tree.Folder() + "libSoundout.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(tree_soundout, nullptr) << "the loader brought the tree's Soundout in";
    EXPECT_EQ(std::filesystem::canonical(ModuleFileOf(Sym(tree_soundout, "Soundout_GetPort"))),
              std::filesystem::canonical(tree.Folder() + "libSoundout.so"));
    dlclose(tree_soundout);

    // The loader initialised it; a second Init is a no-op, UnInit allows a later Init.
    EXPECT_EQ(t->Init(), 0);
    int port = 0, volume = 0;
    ASSERT_EQ(t->GetPort(&port), SOUNDOUT_OK);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(t->Play(port, nullptr), -1);
    EXPECT_EQ(t->InputData(port, nullptr, 4), -1);
    EXPECT_EQ(t->InputData(port + 1, "abcd", 4), SOUNDOUT_ERR_ARGUMENT);
    EXPECT_EQ(t->SetVolume(port, 101), SOUNDOUT_ERR_ARGUMENT);
    EXPECT_EQ(t->SetVolume(port, 70), SOUNDOUT_OK);
    EXPECT_EQ(t->GetVolume(port, &volume), SOUNDOUT_OK);
    EXPECT_EQ(volume, 70);
    // Vmsclient's format: three ints, codec, rate, channels.
    const int format[3] = {STREAM_AAC, 44100, 2};
    EXPECT_EQ(t->Play(port, reinterpret_cast<const SoundoutFormat*>(format)), SOUNDOUT_OK);
    EXPECT_EQ(t->InputData(port, "abcd", 4), SOUNDOUT_OK);
    t->Stop(port);
    t->FreePort(port);
    EXPECT_EQ(t->GetVolume(port, &volume), SOUNDOUT_ERR_ARGUMENT);
    t->UnInit();
    t->UnInit();
    EXPECT_EQ(t->Init(), 0);
    t->UnInit();
}

}  // namespace
