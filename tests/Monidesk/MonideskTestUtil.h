#pragma once
// Shared pieces of Monidesk's tests: the traces written through Monidesk's log object, GBK bytes
// from python's codec, hex texts for the python peers, and a bound for waits.
#include <mutex>
#include <string>
#include <vector>

#include "ZVDataMgt/TreeDataMgt.h"
#include "MonideskBase/LogLibrary.h"

namespace mdtest {

constexpr int kBoundMs = 20000;

// Installs a log object that keeps every trace message while the capture lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The messages after the "[file] [function] [line]" header line.
    std::vector<std::string> Texts();
    // The header lines.
    std::vector<std::string> Headers();
    bool Has(const std::string& text);

private:
    static int OnLog(void* user, const char* level, const char* module, const char* message);
    CLogLibrary m_log;
    ILogLibrary* m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
};

// Copies of the tree cache's four indexes.
struct TreeIndexes {
    explicit TreeIndexes(CTreeDataMgt& cache);
    bool Empty() const { return nodes.empty() && order.empty() && children.empty() && channels.empty(); }
    TreeNodeMap nodes;
    TreeOrderIndex order;
    TreeChildIndex children;
    TreeChannelIndex channels;
};

// The text in GBK as python's codec encodes it (cached).
const std::string& Gbk(const char* utf8);
std::string Hex(const std::string& bytes);

}  // namespace mdtest
