#pragma once
// CKeyBoardMgt: binds the serial control keyboards that the platform configured for one TV-wall
// service to the wall this client controls. Once the main wall dialog holds the wall's control
// right (and keyboards are enabled), it initialises the keyboard SDK with its event callback, then
// starts the keyboard worker here, which fetches the keyboard list, creates the wall's keyboards in
// the keyboard SDK (keyed by their position in the list) and, when it found one, starts the map
// worker, which fetches the map from camera matrix numbers to node ids. The dialog's keyboard events
// look camera numbers up here (on the keyboard SDK's reader threads). Releasing the wall releases
// every keyboard and shuts the keyboard SDK down.
//
// Platform requests and keyboard-SDK calls run with no lock held: a worker builds its table apart
// and puts it in place at once, so a lookup never waits on the platform.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Joylink/ZVKB_SDK.h"
#include "MonideskError.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "MonideskBase/CZVThread.h"

// The platform's records under their wall names.
typedef KeyBoardInfo SKeyBoardInfo;
typedef MatrixIDMapInfo SDevMatrixIDMap;

// The keyboard SDK's record of a keyboard: key as id, the platform's protocol, access type and COM
// port, and the line settings of szSerialParam "baud,data bits,parity,stop bits" (reading stops at
// the first field that is missing or no number: baud and data bits then 0, stop bits 1; the parity
// letter N, E, O, M or S after any blanks, else N), then szIP, nPort, szUsrName and szPsw in the
// trailing fields.
ZVKB_KEYBOARD_INFO MakeKeyBoardInfo(int key, const SKeyBoardInfo& info);

class CKeyBoardMgt {
public:
    CKeyBoardMgt();
    // Stops and joins both workers, then releases the keyboards and the keyboard SDK.
    ~CKeyBoardMgt();
    CKeyBoardMgt(const CKeyBoardMgt&) = delete;
    CKeyBoardMgt& operator=(const CKeyBoardMgt&) = delete;

    // The wall dialog's host control id, put into host notifications.
    void SetOcxID(const std::string& ocxId);
    // The wall service whose keyboards are wanted.
    void SetVMSID(int vmsId);
    int GetVMSID() const;
    // Starts the keyboard worker (call StopWorkThreads first); 1 when it started.
    int StartKBWorker();

    // The keyboard worker's body: always 0.
    int SaveKBInfo();
    // 0 or the keyboard SDK's error.
    int CreateKBObj(int key, SKeyBoardInfo info);
    // The map worker's body: always 0.
    int SaveDevMatrixIDMap();
    // The node id "%d_#_%d_%d_%d" of the camera with that matrix number, or "".
    std::string GetDevIDByMatrixID(int matrixId);
    // Releases every created keyboard and shuts the keyboard SDK down; ZVKB_SDK_UnInit's result.
    int ReleaseKBObj();
    // Stops and joins the keyboard worker, then the map worker.
    void StopWorkThreads();
    // {"code":code,"ocxID":..,"action":action,"data":{"description":description}} to the host.
    void SendOcxMessage(const std::string& action, const std::string& description, int code);

    // Keys of the keyboards that exist in the keyboard SDK, ascending.
    std::vector<int> GetCreatedKeys();

private:
    friend void GetKeyBoardInfoCallBack(const SKeyBoardInfo* info, void* user);
    friend void GetKBDevIDMapFnCB(const SDevMatrixIDMap* item, void* user);

    int m_nVMSID = 0;
    std::map<int, SKeyBoardInfo> m_keyboards;  // by position in the platform's list
    std::map<int, std::string> m_devMap;       // matrix number -> node id
    mutable std::mutex m_lock;                 // over every member above and below
    std::map<int, SKeyBoardInfo> m_created;    // keys the keyboard SDK accepted
    std::map<int, std::string> m_pendingMap;   // the map worker's table under construction
    std::string m_ocxId;
    CZVThread m_kbWorker;
    CZVThread m_mapWorker;
};

// The result callbacks of the two platform requests; user is the manager (null: ignored).
void GetKeyBoardInfoCallBack(const SKeyBoardInfo* info, void* user);
void GetKBDevIDMapFnCB(const SDevMatrixIDMap* item, void* user);
