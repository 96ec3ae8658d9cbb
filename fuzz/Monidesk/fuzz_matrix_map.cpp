// Feeds arbitrary texts as the channel extension of one camera-to-matrix map item, through the
// keyboard manager's map worker over the client SDK's test double. A camera is found under a
// number only when the text is JSON whose "basicparam" object has that positive int "matrixid".
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MartixKeyBoard/KeyBoard.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    static int login = 0;
    CVideoSDKMgt::GetInstance()->SetLoginHandle(&login);
    SDevMatrixIDMap item{};
    item.iPlatformID = 3;
    item.iDevID = 5;
    item.iDevChannelID = 2;
    item.iChannelType = 101;
    memcpy(item.strChannelExtParam, data,
           size < sizeof item.strChannelExtParam ? size : sizeof item.strChannelExtParam);
    vmsfake::Reset();
    vmsfake::SetReplies("GetMatrixIDMap", {vmsfake::RecordBytes(item)});

    CKeyBoardMgt mgr;
    mgr.SaveDevMatrixIDMap();

    // The number the text names, read apart from the manager.
    int wanted = 0;
    Json::Value ext;
    const std::string text(item.strChannelExtParam,
                           strnlen(item.strChannelExtParam, sizeof item.strChannelExtParam));
    if (ReadJsonText(text.c_str(), ext) && ext.isObject() && ext["basicparam"].isObject() &&
        ext["basicparam"]["matrixid"].isInt())
        wanted = ext["basicparam"]["matrixid"].asInt();
    for (int number : {wanted, 1, 7, -1, 0}) {
        const std::string node = mgr.GetDevIDByMatrixID(number);
        const bool expected = number == wanted && wanted > 0;
        if (node != (expected ? "3_#_5_2_101" : "")) abort();
    }
    return 0;
}
