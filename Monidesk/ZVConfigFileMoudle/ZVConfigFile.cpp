#include "ZVConfigFileMoudle/ZVConfigFile.h"

#include <json/json.h>

#include "ZVGuiUser.h"
#include "ZVJson.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Path.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/LibraryModal.h"

namespace {

// Replaces a replay length below one second.
constexpr int kFallbackBackSeconds = 15;

// The member when it has its option's type; one of another type is traced and left alone.
const Json::Value* OptionMember(const Json::Value& root, const char* key,
                                bool (Json::Value::*hasType)() const) {
    const Json::Value* member = JsonFind(root, key);
    if (member && !(member->*hasType)()) {
        CLIENT_TRACE(1, ZV_A("用户配置项[%s]类型错误,已忽略"), key);
        return nullptr;
    }
    return member;
}

bool ReadString(const Json::Value& root, const char* key, std::string& out) {
    const Json::Value* member = OptionMember(root, key, &Json::Value::isString);
    if (member) out = member->asString();
    return member != nullptr;
}

bool ReadInt(const Json::Value& root, const char* key, int& out) {
    const Json::Value* member = OptionMember(root, key, &Json::Value::isInt);
    if (member) out = member->asInt();
    return member != nullptr;
}

}  // namespace

SClientIniConfig& SClientIniConfig::GetInstance() {
    static SClientIniConfig settings;
    return settings;
}

CZVConfigFile::CZVConfigFile()
    : m_captureSavePath(ZVMapWindowsPath("C:\\Snapshot")), m_savePath(ZVMapWindowsPath("C:\\VideoRecord")) {}

CZVConfigFile* CZVConfigFile::GetInstance() {
    static CZVConfigFile options;
    return &options;
}

std::string CZVConfigFile::GetCaptureSavePath() {
    std::lock_guard<std::mutex> guard(m_pathLock);
    return m_captureSavePath;
}

std::string CZVConfigFile::GetSavePath() {
    std::lock_guard<std::mutex> guard(m_pathLock);
    return m_savePath;
}

int CZVConfigFile::SetConfigParam(const char* json) {
    Json::Value root;
    if (ReadJsonText(json, root) && root.isObject()) {
        std::string text;
        int number = 0;
        if (ReadString(root, "captureSavePath", text)) {
            std::lock_guard<std::mutex> guard(m_pathLock);
            m_captureSavePath = text;
        }
        if (ReadString(root, "savePath", text)) {
            std::lock_guard<std::mutex> guard(m_pathLock);
            m_savePath = text;
        }
        if (ReadString(root, "isImmediateReplay", text)) m_bImmediateReplay = text == "on";
        if (ReadInt(root, "immediateBackSeconds", number)) {
            if (number < 1) {
                CLIENT_TRACE(1, "%s", ZV_A("设置即时回放缓冲时间长度不合法,强制置为15秒"));
                number = kFallbackBackSeconds;
            }
            m_nImmediateBackSeconds = number;
        }
        if (ReadInt(root, "maxDownLoadNum", number)) m_nMaxDownLoadNum = number;
        if (ReadInt(root, "isAccessKeyboard", number)) m_bAccessKeyboard = number != 0;
    }
    CLIENT_TRACE(1, ZV_A("设置用户配置信息:%s"), json ? json : "");
    return 0;
}

int CZVConfigFile::LoadIni(const char* path, SClientIniConfig& settings) {
    settings.iniFile.Clear();
    settings.bLoaded = false;
    if (!settings.iniFile.Load(path, '#')) {
        ZV_Common_Ui::LibraryMessageBox(nullptr, L"载入配置文件失败！", L"启动失败", MB_ICONWARNING | MB_OK);
        return 0;
    }
    settings.bLoaded = true;
    CIniFile& ini = settings.iniFile;
    settings.nCpu = ini.GetInt("AUTOSWITCH", "cpu", 80);
    settings.nMemory = ini.GetInt("AUTOSWITCH", "memory", 80);
    settings.nCompute = ini.GetInt("AUTOSWITCH", "compute", 1);
    settings.nSwitchLimitTime = ini.GetInt("AUTOSWITCH", "switchlimitime", 120);
    settings.nCaptureIntervalTime = ini.GetInt("VideoConfig", "CaptureIntervalTime", 1000);
    return 1;
}

int CZVConfigFile::SaveIni(SClientIniConfig& settings, const char* path) {
    // Saving the empty document of a file that could not be read would wipe the user's file.
    if (!settings.bLoaded) {
        CLIENT_TRACE(1, "%s", ZV_A("配置文件未载入,不保存"));
        return 0;
    }
    CIniFile& ini = settings.iniFile;
    ini.SetInt("AUTOSWITCH", "cpu", settings.nCpu, "");
    ini.SetInt("AUTOSWITCH", "memory", settings.nMemory, "");
    ini.SetInt(
        "AUTOSWITCH", "compute", settings.nCompute,
        ZV_A("计算方式，1：只计算cpu，2：只计算内存，3：CPU和内存同时计算；4：CPU和内存其中一个超过就切换"));
    ini.SetInt("AUTOSWITCH", "switchlimitime", settings.nSwitchLimitTime,
               ZV_A("用户无操作时限，超过这个时限，开启自动切换主辅码流功能,单位为s"));
    ini.SetInt("VideoConfig", "CaptureIntervalTime", settings.nCaptureIntervalTime,
               ZV_A("连续抓拍时间间隔（毫秒）"));
    if (!ini.Save(path)) {
        ZV_Common_Ui::LibraryMessageBox(nullptr, L"保存配置文件失败！", L"保存失败", MB_ICONWARNING | MB_OK);
        return 0;
    }
    return 1;
}
