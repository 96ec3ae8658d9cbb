#include "MonideskTestUtil.h"

#include <map>

#include "MonideskBase/ClientTrace.h"
#include "zv_test_support.h"

namespace mdtest {

TraceCapture::TraceCapture() : m_previous(g_pLogLibrary) {
    m_log.SetLogCallBack(this, OnLog);
    g_pLogLibrary = &m_log;
}

TraceCapture::~TraceCapture() {
    g_pLogLibrary = m_previous;
}

int TraceCapture::OnLog(void* user, const char*, const char*, const char* message) {
    auto* self = static_cast<TraceCapture*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_messages.emplace_back(message);
    return 0;
}

std::vector<std::string> TraceCapture::Texts() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const std::string& m : m_messages) {
        const size_t end = m.find('\n');
        out.push_back(end == std::string::npos ? m : m.substr(end + 1));
    }
    return out;
}

std::vector<std::string> TraceCapture::Headers() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const std::string& m : m_messages) out.push_back(m.substr(0, m.find('\n')));
    return out;
}

bool TraceCapture::Has(const std::string& text) {
    for (const std::string& t : Texts())
        if (t == text) return true;
    return false;
}

TreeIndexes::TreeIndexes(CTreeDataMgt& cache) {
    cache.CopyAllNodes(nodes);
    cache.CopyNodeIndexA(order);
    cache.CopyNodeIndexB(children);
    cache.CopyChannelIndex(channels);
}

const std::string& Gbk(const char* utf8) {
    static std::mutex lock;
    static std::map<std::string, std::string> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(utf8);
    if (found != cache.end()) return found->second;
    const auto r = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8').encode('gbk'))"},
        utf8);
    return cache.emplace(utf8, r.out).first->second;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace mdtest
