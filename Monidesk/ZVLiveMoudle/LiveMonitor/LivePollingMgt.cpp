/*
 * Cycles cameras through video panes on a worker thread and hands each step to a target as a
 * queued command. A start ends the previous run, then copies the settings and the set of playing
 * panes into a plan that the new thread owns, so later changes do not reach a run in progress. The
 * thread walks either fixed groups of node ids or a rotating queue of a scheme's channels, waiting
 * on the stop event between cycles. A stop moves the run serial, which marks the steps still
 * queued as stale.
 */
#include "ZVLiveMoudle/LiveMonitor/LivePollingMgt.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <system_error>

#include <json/json.h>
#include "HostNotify.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVDataMgt/CircleSchemaInfo.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "ZVJson.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"

namespace ZV_Live_Moudle {

namespace {

// Refuses an empty array too, so an accepted plan has at least one pane. A failure halfway leaves
// the earlier items in out; SetPollingInfo reads into locals, so nothing half-read reaches the
// plan.
bool ReadIntArray(const Json::Value& v, std::vector<int>& out) {
    if (!v.isArray() || v.empty()) return false;
    for (const Json::Value& item : v) {
        if (!item.isInt()) return false;
        out.push_back(item.asInt());
    }
    return true;
}

bool ReadTextArray(const Json::Value& v, std::vector<std::string>& out) {
    if (!v.isArray() || v.empty()) return false;
    for (const Json::Value& item : v) {
        if (!item.isString()) return false;
        out.push_back(item.asString());
    }
    return true;
}

}  // namespace

CLivePollingMgt::CLivePollingMgt(ILivePollingTarget* target)
    : m_pTarget(target), m_hStopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CLivePollingMgt::~CLivePollingMgt() {
    StopPolling();
    CloseHandle(m_hStopEvent);
}

// Id i goes to group i / panes + 1 and pane windows[i % panes]. With five ids and panes {1, 2},
// the fifth (i = 4) gets group 4 / 2 + 1 = 3 and pane windows[0] = 1, alone in its group. The
// early return for no panes also avoids a division by zero.
CLivePollingMgt::Groups CLivePollingMgt::BuildGroups(const std::vector<std::string>& nodeIds,
                                                     const std::vector<int>& windows) {
    Groups groups;
    if (windows.empty()) return groups;
    for (size_t i = 0; i < nodeIds.size(); ++i)
        groups[static_cast<int>(i / windows.size()) + 1].emplace_back(nodeIds[i],
                                                                      windows[i % windows.size()]);
    return groups;
}

void CLivePollingMgt::StopPolling() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStop = true;
    ++*m_nRunSerial;
    SetEvent(m_hStopEvent);
    // The join runs under m_lock, so the worker must not take that lock, nor may its posts wait
    // for the thread that is stopping it.
    if (m_thread.joinable()) m_thread.join();
}

int CLivePollingMgt::StartPolling(int tourId) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nTourId = tourId;
    }
    return RestartPolling();
}

int CLivePollingMgt::RestartPolling() {
    StopPolling();
    Plan plan;
    // Read before m_lock is taken, so the container's pane lock is not nested inside it.
    m_pTarget->PollingPlayingPanes(plan.playing);
    std::lock_guard<std::mutex> guard(m_lock);
    plan.tourId = m_nTourId;
    plan.dispSplit = m_nDispSplit;
    plan.interval = m_nInterval;
    plan.windows = m_windows;
    plan.groups = m_groups;
    // Taken here, before the thread runs: a stop bumps the serial, so a step it posts carries the
    // run it belongs to however late the GUI thread gets to it.
    plan.run = m_nRunSerial->load();
    // The event is manual-reset and still set from StopPolling; left so, the new run's waits would
    // return at once and its loop would spin.
    ResetEvent(m_hStopEvent);
    m_bStop = false;
    try {
        m_thread = std::thread(&CLivePollingMgt::Run, this, std::move(plan));
    } catch (const std::system_error&) {
        m_bStop = true;
        CLIENT_TRACE(1, ZV_A("轮巡线程启动失败"));
        return 2;
    }
    return 0;
}

int CLivePollingMgt::SetPollingInfo(const char* json) {
    StopPolling();
    Json::Value root;
    int split = 0, interval = 0;
    std::vector<int> windows;
    std::vector<std::string> nodeIds;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The old plan goes before the new text is read, so after a refusal a later start of host
        // polling finds no groups and only waits for the stop.
        m_nodeIds.clear();
        m_windows.clear();
        m_groups.clear();
        if (!ReadJsonText(json, root) || !root.isObject() || !JsonMemberInt(root, "nDispSplit", split) ||
            !JsonMemberInt(root, "pollingInterval", interval) || interval < 1 ||
            !ReadIntArray(root["nDispWndArray"], windows) || !ReadTextArray(root["szNodeIDArray"], nodeIds)) {
            CLIENT_TRACE(1, ZV_A("轮巡参数错误"));
            return VMS_BAD_ARGUMENT;
        }
        m_nDispSplit = split;
        m_nInterval = interval;
        m_groups = BuildGroups(nodeIds, windows);
        m_nodeIds = std::move(nodeIds);
        m_windows = std::move(windows);
    }
    RestartPolling();
    return 0;
}

// For a cycle begun at 10000 ms with an interval of 5 s and 200 ms spent posting, the deadline is
// 15000 and the wait lasts about 4800 ms. After an overrun the next cycle counts from now, so
// missed cycles are not made up in a burst. cycleStart may be null only when seconds is 0 or less.
bool CLivePollingMgt::WaitStop(int seconds, ULONGLONG* cycleStart) {
    if (seconds <= 0) {
        WaitForSingleObject(m_hStopEvent, INFINITE);
        return m_bStop.load();
    }
    // Cycles keep their pace from the moment each began, however long the posting took.
    const ULONGLONG deadline = *cycleStart + static_cast<ULONGLONG>(std::min(seconds, 86400)) * 1000u;
    // Short slices: a wait that began late on the clock still ends close to the deadline.
    ULONGLONG now = GetTickCount64();
    while (now < deadline && !m_bStop.load()) {
        WaitForSingleObject(m_hStopEvent, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)));
        now = GetTickCount64();
    }
    *cycleStart = std::max(deadline, now);
    return m_bStop.load();
}

void CLivePollingMgt::Notify(int group, int groupCount, unsigned run) {
    SLivePollingCmd notice;
    notice.kind = SLivePollingCmd::NOTICE;
    notice.value = group;
    notice.count = groupCount;
    notice.run = run;
    m_pTarget->PostPollingCmd(notice);
}

void CLivePollingMgt::SendNotice(const std::string& ocxId, int group, int groupCount) {
    Json::Value data(Json::objectValue);
    data["nCurGroup"] = group;
    data["nGroupNum"] = groupCount;
    Json::Value msg(Json::objectValue);
    msg["action"] = "PollingInfoCb";
    msg["ocxID"] = ocxId;
    msg["data"] = data;
    SendHostText(WriteJsonText(msg));
}

void CLivePollingMgt::Run(Plan plan) {
    if (plan.tourId == kHostPolling)
        RunHostPolling(plan);
    else
        RunSchemeTour(plan);
}

void CLivePollingMgt::RunHostPolling(const Plan& plan) {
    // Without a plan (refused, or never given) there is nothing to show: wait for the stop.
    if (plan.groups.empty()) {
        WaitStop(0, nullptr);
        return;
    }
    // Posted first, since the container takes commands in order and the layout has to change
    // before the first group's requests arrive.
    SLivePollingCmd split;
    split.kind = SLivePollingCmd::SPLIT;
    split.value = plan.dispSplit;
    split.run = plan.run;
    m_pTarget->PostPollingCmd(split);
    const int groupCount = static_cast<int>(plan.groups.size());
    auto current = plan.groups.begin();
    ULONGLONG cycleStart = GetTickCount64();
    while (!m_bStop.load()) {
        Notify(current->first, groupCount, plan.run);
        for (const auto& [nodeId, pane] : current->second) {
            SLivePollingCmd req;
            req.kind = SLivePollingCmd::REQUEST;
            req.value = pane;
            req.nodeId = nodeId;
            req.run = plan.run;
            m_pTarget->PostPollingCmd(req);
        }
        if (++current == plan.groups.end()) current = plan.groups.begin();
        if (WaitStop(plan.interval, &cycleStart)) break;
    }
    // The closes carry no run: the container applies them even after the serial has moved, but
    // only to panes whose request type is still polling.
    for (int pane : plan.windows) {
        SLivePollingCmd close;
        close.kind = SLivePollingCmd::CLOSE_IF_POLLING;
        close.value = pane;
        m_pTarget->PostPollingCmd(close);
    }
}

void CLivePollingMgt::RunSchemeTour(const Plan& plan) {
    // The schemes edited in the tour editor; an id it does not hold leaves the fresh record.
    SCircleSchemaInfo scheme;
    CCircleGroupDataMgt::FindTourSchema(plan.tourId, scheme);
    const unsigned run = plan.run;
    const std::set<int>& playing = plan.playing;
    std::vector<std::pair<int, std::string>> channels = scheme.channels;
    // Channels without a pane (-1) come after the placed ones, in the scheme's order.
    auto position = [](int pane) { return pane < 1 ? INT_MAX : pane; };
    // The pane number serves only as a sort key here: (-1, A), (2, B), (1, C) become C, B, A.
    std::stable_sort(channels.begin(), channels.end(),
                     [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
    std::set<int> tourPanes;
    std::deque<std::string> rotation;
    // Channels are paired with the playing panes in turn, so with fewer channels than panes only
    // the first panes join the tour. Panes {1, 3} and channels A, B, C show A and B, then C and A,
    // then B and C. With no pane playing both containers stay empty and the loop only waits for
    // the stop.
    if (!playing.empty()) {
        auto pane = playing.begin();
        for (const auto& channel : channels) {
            tourPanes.insert(*pane);
            rotation.push_back(channel.second);
            if (++pane == playing.end()) pane = playing.begin();
        }
    }
    ULONGLONG cycleStart = GetTickCount64();
    while (!m_bStop.load()) {
        for (int pane : tourPanes) {
            if (rotation.empty()) break;
            SLivePollingCmd req;
            req.kind = SLivePollingCmd::REQUEST;
            req.value = pane;
            req.run = run;
            req.nodeId = rotation.front();
            rotation.pop_front();
            rotation.push_back(req.nodeId);
            m_pTarget->PostPollingCmd(req);
        }
        // A scheme the table does not hold has no interval: wait for the stop, never spin.
        if (WaitStop(rotation.empty() ? 0 : scheme.nInterval, &cycleStart)) break;
    }
    for (int pane : tourPanes) {
        SLivePollingCmd close;
        close.kind = SLivePollingCmd::CLOSE_IF_POLLING;
        close.value = pane;
        m_pTarget->PostPollingCmd(close);
    }
}

}  // namespace ZV_Live_Moudle
