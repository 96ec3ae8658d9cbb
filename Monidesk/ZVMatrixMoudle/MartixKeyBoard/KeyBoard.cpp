/*
 * Connects the matrix keyboards of one service to the keyboard SDK and translates the camera
 * numbers typed on them into node ids. One worker fetches the keyboard list, creates an object for
 * each match and then starts a second worker that fetches the number map. SDK callbacks fill the
 * shared maps one record at a time under m_lock, so the lock is never held across those requests.
 * Release stops both workers before it touches the created objects.
 */
#include "KeyBoard.h"

#include <json/json.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

namespace {

// Copies at most N - 1 characters and writes no terminator, so the target must already be zeroed.
// Into a 4-byte array "abcdef" becomes "abc".
template <size_t N, size_t M>
void CopyArrayText(char (&to)[N], const char (&from)[M]) {
    const size_t length = strnlen(from, M);
    memcpy(to, from, length < N ? length : N - 1);
}

void KBWorkerProc(CZVThread*, void* user) {
    if (user) static_cast<CKeyBoardMgt*>(user)->SaveKBInfo();
}

void MapWorkerProc(CZVThread*, void* user) {
    if (user) static_cast<CKeyBoardMgt*>(user)->SaveDevMatrixIDMap();
}

}  // namespace

// Fields "9600", "8", "e" and "2" give 9600 baud, 8 data bits, parity 'E' and 2 stop bits. If
// parity is missing or blank, the record keeps 'N' and 1 stop bit.
ZVKB_KEYBOARD_INFO MakeKeyBoardInfo(int key, const SKeyBoardInfo& info) {
    // All zero: the record's own defaults are not the platform's.
    ZVKB_KEYBOARD_INFO kb;
    memset(static_cast<void*>(&kb), 0, sizeof kb);
    kb.id = key;
    kb.matrixServiceId = info.nVMSID;
    CopyArrayText(kb.name, info.szKBName);
    kb.protocol = info.nKBType;
    kb.accessType = info.nKBInputType;
    kb.comPort = info.nSerialPort;
    kb.stopBits = 1;
    // The keyboard SDK needs the parity letter of its line settings; a keyboard without one runs
    // without parity.
    char parity = 'N';
    // Bounded by the array size, as the text may fill the array without a terminator.
    std::string_view rest(info.szSerialParam, strnlen(info.szSerialParam, sizeof info.szSerialParam));
    std::string_view field;
    const bool haveParity = NextField(rest, field) && ReadLeadingInt(field, kb.baudRate) && NextField(rest, field) &&
                      ReadLeadingInt(field, kb.dataBits) && NextField(rest, field);
    // The letter after any blanks, as the numbers are read after theirs.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (haveParity && !field.empty() && blank(field.front())) field.remove_prefix(1);
    if (haveParity && !field.empty()) {
        const char letter = static_cast<char>(toupper(static_cast<unsigned char>(field.front())));
        // An unknown letter leaves parity at 'N', but the stop bits after it are still read.
        if (strchr("NEOMS", letter)) parity = letter;
        int stopBits = 0;
        if (NextField(rest, field) && ReadLeadingInt(field, stopBits)) kb.stopBits = stopBits;
    }
    kb.parity = parity;
    // szIP, nPort, szUsrName and szPsw travel in the record's reserved fields.
    CopyArrayText(kb.reservedText1, info.szIP);
    kb.reservedValue = info.nPort;
    CopyArrayText(kb.reservedText2, info.szUsrName);
    CopyArrayText(kb.reservedText3, info.szPsw);
    return kb;
}

void GetKeyBoardInfoCallBack(const SKeyBoardInfo* info, void* user) {
    if (!info || !user) return;
    auto* self = static_cast<CKeyBoardMgt*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    // Keys are 0, 1, 2 in order of arrival, which holds because SaveKBInfo empties the map before
    // each request. The key later serves as the SDK's object id.
    const int key = static_cast<int>(self->m_keyboards.size());
    self->m_keyboards[key] = *info;
}

// Called per camera. Records whose text is not JSON or has no "basicparam" object are skipped.
void GetKBDevIDMapFnCB(const SDevMatrixIDMap* item, void* user) {
    if (!item || !user) return;
    Json::Value ext;
    const std::string text(item->strChannelExtParam,
                           strnlen(item->strChannelExtParam, sizeof item->strChannelExtParam));
    if (!ReadJsonText(text.c_str(), ext)) return;
    const Json::Value* basic = JsonFind(ext, "basicparam");
    if (!basic || !basic->isObject()) return;
    int matrixId = 0;
    char nodeId[64];
    // Platform 1, device 1000, channel 2 and type 1 give "1_#_1000_2_1".
    snprintf(nodeId, sizeof nodeId, "%d_#_%d_%d_%d", item->iPlatformID, item->iDevID, item->iDevChannelID,
             item->iChannelType);
    if (const Json::Value* number = JsonFind(*basic, "matrixid")) {
        if (!number->isInt()) {
            // A number the keyboard cannot type: the camera stays out of the map, and the log says why.
            CLIENT_TRACE(1, ZV_A("摄像机矩阵编号不是整数,已忽略,UUID[%s],参数[%s]"), nodeId, text.c_str());
            return;
        }
        matrixId = number->asInt();
    }
    auto* self = static_cast<CKeyBoardMgt*>(user);
    // A missing number counts as 0 and, like a negative one, is traced but not stored. If two
    // cameras share a number, the later one wins.
    if (matrixId > 0) {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_pendingMap[matrixId] = nodeId;
    }
    CLIENT_TRACE(1, ZV_A("保存摄像机信息,nMatrixID[%d],UUID[%s]"), matrixId, nodeId);
}

CKeyBoardMgt::CKeyBoardMgt() = default;

CKeyBoardMgt::~CKeyBoardMgt() {
    // The workers stop before the service id goes: a worker that saw it gone would tell the host
    // that the wall has no keyboard.
    StopWorkThreads();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nVMSID = 0;
        // m_created is left alone here, because ReleaseKBObj below still needs its keys.
        m_keyboards.clear();
        m_devMap.clear();
    }
    ReleaseKBObj();
}

void CKeyBoardMgt::SetOcxID(const std::string& ocxId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ocxId = ocxId;
}

void CKeyBoardMgt::SetVMSID(int vmsId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nVMSID = vmsId;
}

int CKeyBoardMgt::GetVMSID() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nVMSID;
}

int CKeyBoardMgt::StartKBWorker() {
    return m_kbWorker.Start(KBWorkerProc, this);
}

// Body of the keyboard worker. It always returns 0; failures are traced, and finding no keyboard
// is reported to the host.
int CKeyBoardMgt::SaveKBInfo() {
    int vmsId = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_keyboards.clear();
        m_created.clear();
        vmsId = m_nVMSID;
    }
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    const int result =
        login ? ROZediv_SDK_GetKeyBoardInfo(login, GetKeyBoardInfoCallBack, this) : VMS_LOGIN_NOT_FOUND;
    if (result != 0) CLIENT_TRACE(1, ZV_A("获取键盘信息错误，错误码[%d]"), result);

    std::map<int, SKeyBoardInfo> keyboards;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Works on a copy, so objects are created without holding the lock.
        keyboards = m_keyboards;
    }
    bool found = false;
    for (const auto& [key, info] : keyboards) {
        // Only keyboards of this service with use type 1 count. One that matches but cannot be
        // created still counts as found, so the host gets no message.
        if (info.nVMSID != vmsId || info.nUseType != 1) continue;
        found = true;
        const int created = CreateKBObj(key, info);
        if (created == 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            // Only objects that exist are recorded, so ReleaseKBObj asks for no others.
            m_created[key] = info;
        } else {
            CLIENT_TRACE(1, ZV_A("创建键盘对象失败，错误码[%d]"), created);
        }
    }
    if (found) {
        // A release waiting for this worker wants no new request. A map worker of an earlier run
        // is joined first: one that has ended stays started until then.
        if (!m_kbWorker.TestStop()) {
            m_mapWorker.Stop();
            m_mapWorker.Join();
            m_mapWorker.Start(MapWorkerProc, this);
        }
    } else if (!m_kbWorker.TestStop()) {
        // A run cut short by a release or teardown tells the host nothing.
        const char* text = ZV_A("未查找到当前电视墙关联矩阵键盘");
        SendOcxMessage("OcxMessage", text, MD_MATRIX_NO_KEYBOARD);
        CLIENT_TRACE(1, "%s", text);
    }
    return 0;
}

int CKeyBoardMgt::CreateKBObj(int key, SKeyBoardInfo info) {
    const ZVKB_KEYBOARD_INFO kb = MakeKeyBoardInfo(key, info);
    CLIENT_TRACE(
        1, ZV_A("创建键盘对象,vmsid[%d],键盘ID[%d],名称[%s],波特率[%d],串口号[%d],键盘厂家[%d],接入类型[%d]"),
        kb.matrixServiceId, kb.id, kb.name, kb.baudRate, kb.comPort, kb.protocol, kb.accessType);
    const int result = ZVKB_SDK_CreateKBObj(kb);
    if (result != 0) CLIENT_TRACE(1, ZV_A("创建键盘对象失败,错误码[%d]"), result);
    return result;
}

// Body of the map worker. Records collect in m_pendingMap, and lookups keep using the old map
// until the swap.
int CKeyBoardMgt::SaveDevMatrixIDMap() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pendingMap.clear();
    }
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    const int result =
        login ? ROZediv_SDK_GetMatrixIDMap(login, GetKBDevIDMapFnCB, this) : VMS_LOGIN_NOT_FOUND;
    if (result != 0) CLIENT_TRACE(1, ZV_A("获取键盘与设备ID映射关系列表失败，错误码[%d]"), result);
    std::lock_guard<std::mutex> guard(m_lock);
    // A failed request leaves the map empty until the next run.
    if (result != 0) m_pendingMap.clear();
    m_devMap.swap(m_pendingMap);
    // After the swap this holds the previous map, which is no longer needed.
    m_pendingMap.clear();
    return 0;
}

// An unknown number gives an empty string.
std::string CKeyBoardMgt::GetDevIDByMatrixID(int matrixId) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_devMap.find(matrixId);
    return found == m_devMap.end() ? std::string() : found->second;
}

// Returns the code of the SDK shutdown; an object that fails to release is only traced.
int CKeyBoardMgt::ReleaseKBObj() {
    StopWorkThreads();
    std::map<int, SKeyBoardInfo> created;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Taking the whole map under the lock means a second call finds no object to release
        // twice.
        created.swap(m_created);
    }
    for (const auto& [key, info] : created) {
        if (ZVKB_SDK_ReleaseKBObj(key) != 0) CLIENT_TRACE(1, ZV_A("释放键盘对象[%d]失败"), key);
    }
    const int result = ZVKB_SDK_UnInit();
    if (result != 0) CLIENT_TRACE(1, ZV_A("卸载SDK失败,错误码[%d]"), result);
    return result;
}

void CKeyBoardMgt::StopWorkThreads() {
    // The order matters: the keyboard worker can start the map worker, so it must have ended
    // before the map worker is joined. Neither worker may call this, as it would wait for itself.
    for (CZVThread* worker : {&m_kbWorker, &m_mapWorker}) {
        worker->Stop();
        worker->Join();
    }
}

// Takes m_lock to copy the id, so callers must not hold it; the host is called after it is
// released.
void CKeyBoardMgt::SendOcxMessage(const std::string& action, const std::string& description, int code) {
    std::string ocxId;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ocxId = m_ocxId;
    }
    Json::Value data(Json::objectValue);
    data["description"] = description;
    SendHostMessage(code, ocxId.c_str(), action.c_str(), data);
}

// The keys come in ascending order, as the map keeps them.
std::vector<int> CKeyBoardMgt::GetCreatedKeys() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<int> keys;
    for (const auto& entry : m_created) keys.push_back(entry.first);
    return keys;
}
