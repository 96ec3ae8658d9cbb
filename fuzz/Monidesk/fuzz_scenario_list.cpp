// Feeds arbitrary platform texts to the scenario manager: the plans of a scenario list (836's
// "scenario" items, read field by field as the client SDK reads them), their states and the
// host's argument text. The list for the host must stay JSON, list each plan of the wall once in
// ascending order with names within 127 bytes, and keep its time texts well formed.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "fuzz_quiet_log.h"

namespace {

int Int(const Json::Value& object, const char* key) {
    int value = 0;
    JsonMemberInt(object, key, value);
    return value;
}

void KeepText(const char* json, void* user) {
    *static_cast<std::string*>(user) = json;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value message;
    if (!ReadJsonText(text.c_str(), message) || !message.isObject()) return 0;
    CMatrixScenarioMgt* mgr = CMatrixScenarioMgt::GetInstance();
    mgr->CleanUp();
    std::string list;
    mgr->SetHostCallBack(KeepText, &list);
    mgr->InitScenarioList(6);  // no login: an empty load that stores the wall id
    mgr->WaitLoader();

    const Json::Value* plans = JsonFind(message, "scenario");
    if (plans && plans->isArray()) {
        for (const Json::Value& p : *plans) {
            if (!p.isObject()) continue;
            MatrixScenarioInfo record{};
            record.scenarioid = Int(p, "scenarioid");
            record.vmsid = Int(p, "vmsid");
            std::string name;
            JsonMemberString(p, "name", name);
            memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));  // maybe unterminated
            record.ctrltype = Int(p, "ctrltype");
            record.starttime = Int(p, "starttime");
            record.runtime = Int(p, "runtime");
            record.pollinterval = Int(p, "pollinterval");
            record.configmode = Int(p, "configmode");
            std::vector<MatrixScenarioScreen> screens;
            std::vector<std::vector<int32_t>> channels;
            const Json::Value* items = JsonFind(p, "screeninfo");
            if (items && items->isArray()) {
                for (const Json::Value& s : *items) {
                    channels.emplace_back();
                    const Json::Value* chn = s.isObject() ? JsonFind(s, "chninfo") : nullptr;
                    if (chn && chn->isArray())
                        for (const Json::Value& c : *chn) channels.back().push_back(c.isInt() ? c.asInt() : 0);
                    screens.push_back(MatrixScenarioScreen{s.isObject() ? Int(s, "screenid") : 0,
                                                           s.isObject() ? Int(s, "wndnum") : 0,
                                                           int32_t(channels.back().size()), nullptr});
                }
                for (size_t i = 0; i < screens.size(); ++i) screens[i].chninfo = channels[i].data();
            }
            record.screennum = int32_t(screens.size());
            record.screens = screens.data();
            CMatrixScenarioMgt::ScenarioListCallBack(&record, mgr);
        }
    }
    const Json::Value* states = JsonFind(message, "states");
    if (states && states->isArray())
        for (const Json::Value& s : *states)
            if (s.isObject()) {
                MatrixScenarioState state{Int(s, "scenarioid"), Int(s, "state")};
                CMatrixScenarioMgt::ScenarioStateCallBack(&state, mgr);
                mgr->UpdateScenarioState(state);
            }
    std::string argument;
    if (JsonMemberString(message, "argument", argument))
        if (mgr->Matrix_OprMatrixScenario(4, argument.c_str()) != 20011) abort();  // master offline

    if (mgr->SendScenarioList() != 0) abort();
    Json::Value sent;
    if (!ReadJsonText(list.c_str(), sent) || !sent["data"].isArray()) abort();
    long long previous = -1LL << 40;
    for (const Json::Value& item : sent["data"]) {
        const int id = item["nScenarioID"].asInt();
        if (id <= previous || item["szScenarioName"].asString().size() > 127) abort();
        previous = id;
        const int state = item["nState"].asInt();
        (void)state;
        if (item.isMember("szStartTime")) {
            const std::string start = item["szStartTime"].asString();
            if (!start.empty() && start.back() != ' ') abort();
        }
    }
    mgr->SetHostCallBack(nullptr, nullptr);
    mgr->CleanUp();
    return 0;
}
