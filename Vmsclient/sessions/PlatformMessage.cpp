#include "PlatformMessage.h"

#include "SdkLog.h"
#include "ZVWipe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ResultText {
    int code;
    const char* text;  // UTF-8 in the sources
};

// Searched in this order.
const ResultText kResultTexts[] = {
    {0, "操作成功"},
    {1, "操作失败"},
    {2, "未知错误"},
    {52, "设备不支持该功能"},
    {3, "用户名不存在"},
    {4, "用户被禁用"},
    {5, "密码错误"},
    {6, "登录ID已存在"},
    {7, "服务器容量达到极限"},
    {8, "角色不存在"},
    {9, "角色时间段无效"},
    {10, "不允许该用户重复登录"},
    {11, "IP地址不在有效范围内"},
    {12, "免登录失败"},
    {53, "平台ID错误"},
    {13, "流不存在"},
    {14, "设备不存在，或者不可以使用"},
    {15, "设备对应通道不存在"},
    {16, "点流超时"},
    {17, "设备对应的DAS服务没有登陆"},
    {18, "点流等待处理保持连接"},
    {19, "获取数据版本失败"},
    {20, "平台录像规则获取失败"},
    {21, "获取预置点失败"},
    {22, "告警规则获取失败"},
    {23, "告警联动事件通知OK"},
    {24, "告警联动事件通知错误"},
    {25, "获取用户权限失败"},
    {26, "用户无操作权限"},
    {27, "查找传输通道错误！"},
    {28, "包长度校验错误！"},
    {29, "查询参数错非法"},
    {30, "数据库操作失败"},
    {31, "不支持的存储类型查找"},
    {32, "不支持的版本号"},
    {33, "文件不存在"},
    {34, "文件不可以操作"},
    {51, "录像回放/下载接入数已达到最大值"},
    {35, "获取布防撤防规则失败"},
    {36, "布防撤防命令通知成功"},
    {37, "布防撤防命令通知失败"},
    {38, "数据包错误"},
    {39, "参数非法"},
    {40, "无法找到传输通道"},
    {41, "无法找到相应数据"},
    {42, "操作被独占控制锁定"},
    {43, "转发数据包发送失败"},
    {44, "参数未配置"},
    {45, "数据库操作失败"},
    {46, "未能解码"},
    {48, "不支持录像功能"},
    {49, "数据库操作失败"},
    {50, "没有存储器"},
    {54, "用户优先级不够"},
    {55, "CMS不在线"},
    {56, "下级BMS不在线"},
    {57, "设备不在线"},
    {58, "超过最大值"},
    {60, "用户名密码错误"},
    {61, "操作无权限"},
    {62, "超过最大连接数"},
    {63, "版本不匹配"},
    {64, "参数错误"},
    {65, "服务器不支持"},
    {66, "服务器忙"},
    {67, "设备不在线"},
    {68, "服务关闭"},
    {69, "相关服务未注册"},
    {70, "相关服务设备不存在"},
    {71, "相关服务没有资源"},
    {72, "相关服务没有该功能"},
    {73, "相关服务插件调用失败"},
    {74, "相关服务协议错误"},
    {75, "打开录像文件失败"},
    {76, "解析服务协议失败"},
};
static_assert(sizeof(kResultTexts) / sizeof(kResultTexts[0]) == 75);

}  // namespace

bool IsKnownPushCommand(int id) {
    switch (id) {
    case CMD_PUSH_DEVICE_STATUS:
    case CMD_PUSH_PTZ_CONTROL:
    case CMD_PUSH_ALARM:
    case CMD_PUSH_IGNORED:
    case CMD_PUSH_DEVICE_LOCK:
    case CMD_PUSH_TIME_SYNC:
    case CMD_PUSH_MATRIX_SCREEN_CONTROL:
    case CMD_PUSH_MATRIX_SERVICE_STATE:
    case CMD_PUSH_DATA_VERSION:
    case CMD_PUSH_DATA_NOTICE:
    case CMD_PUSH_INCREMENT_UPDATE:
    case CMD_PUSH_JSON_NOTICE:
    case CMD_PUSH_JSON_PASS_THROUGH:
        return true;
    default:
        return false;
    }
}

const char* PlatformResultText(int code) {
    for (const ResultText& r : kResultTexts)
        if (r.code == code) return AcpText(r.text).c_str();
    return nullptr;
}

bool GetJsonItem(const char* name, const cJSON* object, cJSON** item) {
    if (!name || !object || !item) {
        WriteSdkLog(4, AcpText("获取json节点出错,参数值为空"));
        return false;
    }
    *item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!*item) {
        WriteSdkLog(4, AcpText("获取json节点[") + name + AcpText("]出错"));
        return false;
    }
    return true;
}

bool AddEnvelope(cJSON* root, uint16_t sessionId, uint32_t srcPlatformId, uint32_t sysId, uint32_t dstPlatformId,
                 uint32_t dstId, int commandId) {
    return cJSON_AddNumberToObject(root, "SessionId", sessionId) &&
           cJSON_AddNumberToObject(root, "SrcPlatformID", srcPlatformId) &&
           cJSON_AddNumberToObject(root, "SysID", sysId) &&
           cJSON_AddNumberToObject(root, "DstPlatformID", dstPlatformId) &&
           cJSON_AddNumberToObject(root, "DstID", dstId) && cJSON_AddNumberToObject(root, "CommandID", commandId);
}

std::string PrintJson(const cJSON* root) {
    char* text = root ? cJSON_Print(root) : nullptr;
    if (!text) return std::string();
    std::string out = text;
    cJSON_free(text);
    return out;
}

std::string PrintSecretJson(const cJSON* root) {
    if (!root) return std::string();
    // A buffer too small is wiped and doubled; cJSON asks for a few bytes more than the text.
    for (size_t size = 1024; size <= (size_t(1) << 24); size *= 2) {
        std::string out(size, '\0');
        if (cJSON_PrintPreallocated(const_cast<cJSON*>(root), out.data(), int(size), 1)) {
            out.resize(strlen(out.c_str()));
            return out;
        }
        ZVWipeText(out);
    }
    return std::string();
}

void WipeJsonString(cJSON* object, const char* key) {
    cJSON* item = object ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    if (cJSON_IsString(item) && item->valuestring) ZVWipeMemory(item->valuestring, strlen(item->valuestring));
}
