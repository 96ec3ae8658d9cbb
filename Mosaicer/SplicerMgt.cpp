#include "SplicerMgt.h"

#include <new>
#include <string>

#include "OdinAccess.h"
#include "SplicerLog.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"
#include "ZVWin32Path.h"

namespace {

// The folder of the Mosaicer library, ending in '/'; "./" when it cannot be had.
std::string ModuleFolder() {
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&ModuleFolder));
    return folder.empty() ? "./" : folder + "/";
}

constexpr int kLevelMask = 434;

}  // namespace

CSplicerMgt::~CSplicerMgt() {
    UnInit();
}

int CSplicerMgt::Init() {
    CSplicerLog* log = CurrentSplicerLog();
    if (!log) {
        // One facade for the library's life: a second Init reuses it instead of leaking another.
        log = new (std::nothrow) CSplicerLog;
        if (!log) return SPLICER_ERR_NO_MEMORY;
        SetCurrentSplicerLog(log);
    }
    // A folder its user cannot write (a system install) moves the log to the user's data folder.
    const std::string folder = ZVLogFolder(ModuleFolder(), "log/Mosaicer");
    return log->Open(folder.c_str(), "SplicerSDK", kLevelMask, true);
}

void CSplicerMgt::UnInit() {
    CAutoRWMutex lock(&m_lock, 1);
    for (auto& entry : m_splicers) entry.second->Close();
    m_splicers.clear();
}

int CSplicerMgt::CreateObj(const ZVSPLICER_INFO* info) {
    if (!info) return SPLICER_ERR_PARAM;
    if (info->vendor != SPLICER_VENDOR_ODIN) return SPLICER_OK;
    CAutoRWMutex lock(&m_lock, 1);
    int result = SPLICER_OK;
    std::unique_ptr<CSplicerVenderAccess> splicer;
    if (info->splicerId >= 0 && m_splicers.count(info->splicerId)) {
        // The splicer already there keeps its port; a second one would fight it for the line.
        result = SPLICER_ERR_PARAM;
    } else {
        splicer.reset(new (std::nothrow) COdinAccess);
        result = splicer ? splicer->Init(info->splicerId, info->comPort, info->baudRate, info->matrixAddress)
                         : SPLICER_ERR_NO_MEMORY;
    }
    if (result != SPLICER_OK) {
        SplicerLog(ILogLibrary::LERROR, "初始化拼接库对象失败,错误码[%d]", result);
        return result;
    }
    m_splicers.emplace(info->splicerId, std::move(splicer));
    return SPLICER_OK;
}

int CSplicerMgt::ReleaseObj(int splicerId) {
    CAutoRWMutex lock(&m_lock, 1);
    auto it = m_splicers.find(splicerId);
    if (it != m_splicers.end()) {
        it->second->Close();
        m_splicers.erase(it);
    }
    return SPLICER_OK;
}

int CSplicerMgt::SendRange(RangeFrame frame, int splicerId, int first, int second, const char* paramText,
                           const char* missingText) {
    if (splicerId < 0 || first < 0 || second < 0) {
        SplicerLog(ILogLibrary::LERROR, "%s", ZV_A(paramText));
        return SPLICER_ERR_PARAM;
    }
    CAutoRWMutex lock(&m_lock, 0);
    auto it = m_splicers.find(splicerId);
    if (it == m_splicers.end()) {
        SplicerLog(ILogLibrary::LERROR, "%s", ZV_A(missingText));
        return SPLICER_ERR_NOT_INIT;
    }
    return (it->second.get()->*frame)(splicerId, first, second);
}

int CSplicerMgt::SendPower(PowerFrame frame, int splicerId, const char* paramText, const char* missingText) {
    if (splicerId < 0) {
        SplicerLog(ILogLibrary::LERROR, paramText, splicerId);
        return SPLICER_ERR_PARAM;
    }
    CAutoRWMutex lock(&m_lock, 0);
    auto it = m_splicers.find(splicerId);
    if (it == m_splicers.end()) {
        SplicerLog(ILogLibrary::LERROR, missingText, splicerId);
        return SPLICER_ERR_NOT_INIT;
    }
    return (it->second.get()->*frame)(splicerId);
}

int CSplicerMgt::MatixSwitch(int splicerId, int input, int output) {
    return SendRange(&CSplicerVenderAccess::MatrixSwitch, splicerId, input, output, "矩阵切换失败,参数错误",
                     "矩阵切换失败,找不到初始化拼接库对象");
}

int CSplicerMgt::StartSplite(int splicerId, int startChannel, int endChannel) {
    return SendRange(&CSplicerVenderAccess::StartSplice, splicerId, startChannel, endChannel,
                     "开始拼接失败,参数错误", "开始拼接失败,找不到初始化拼接库对象");
}

int CSplicerMgt::StopSplite(int splicerId, int startChannel, int endChannel) {
    return SendRange(&CSplicerVenderAccess::StopSplice, splicerId, startChannel, endChannel,
                     "停止拼接失败,参数错误", "停止拼接失败,找不到初始化拼接库对象");
}

int CSplicerMgt::OpenSplite(int splicerId) {
    return SendPower(&CSplicerVenderAccess::OpenSplicer, splicerId, "打开拼接器[%d]失败,参数错误",
                     "打开拼接器[%d]失败,找不到初始化拼接库对象");
}

int CSplicerMgt::CloseSplite(int splicerId) {
    return SendPower(&CSplicerVenderAccess::CloseSplicer, splicerId, "关闭拼接器[%d]失败,参数错误",
                     "关闭拼接器[%d]失败,找不到初始化拼接库对象");
}
