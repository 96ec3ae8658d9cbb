#include "CamlinkThread.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_run{1};
std::atomic<bool> g_cleaning{false};
thread_local uint32_t t_run = 0;  // 0: not a thread of the library
thread_local const std::atomic<int>* t_cut = nullptr;

}  // namespace

uint32_t CamlinkRun() {
    return g_run.load();
}

void CamlinkMarkOwnThread(uint32_t run) {
    t_run = run;
}

bool CamlinkOnOwnThread() {
    return t_run != 0;
}

bool CamlinkRunEnded() {
    return t_run != 0 && t_run != g_run.load();
}

bool CamlinkBeginCleanup() {
    bool idle = false;
    if (!g_cleaning.compare_exchange_strong(idle, true)) return false;
    // Run 0 marks no thread.
    if (g_run.fetch_add(1) + 1 == 0) g_run.fetch_add(1);
    return true;
}

void CamlinkEndCleanup() {
    g_cleaning = false;
}

bool CamlinkMayStart() {
    return !g_cleaning.load() && !CamlinkRunEnded();
}

CamlinkExchangeScope::CamlinkExchangeScope(const std::atomic<int>* cut) : m_pOuter(t_cut) {
    t_cut = cut;
}

CamlinkExchangeScope::~CamlinkExchangeScope() {
    t_cut = m_pOuter;
}

bool CamlinkExchangeCut() {
    return g_cleaning.load() || (t_cut && t_cut->load() != 0);
}
