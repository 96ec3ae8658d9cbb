#pragma once
// An in-process stand-in for the platform, for benchmarks of the client: a thread on 127.0.0.1
// that answers the login (1), the data versions (550) and the device tree (705) with replies
// serialised once up front, so that what a benchmark times is the client's own work. Only the
// SessionId of a reply is written per request. TreeText makes a tree of the platform
// simulator's shape and names (domains of devices of channels, GBK names).
#include <atomic>
#include <string>
#include <thread>

namespace benchtree {

struct Shape {
    int domains, devices, channels;
    long long Nodes() const { return 1 + domains + (long long)domains * devices * (channels + 1); }
};
// About 10,000 and 100,000 nodes.
Shape ShapeFor(int nodes);

// The tree text as the platform sends it inside the 705 reply.
std::string TreeText(const Shape& shape);

class TreeReplier {
public:
    // Serves `tree` as the 705 reply's "root" text.
    explicit TreeReplier(std::string tree);
    ~TreeReplier();
    TreeReplier(const TreeReplier&) = delete;
    TreeReplier& operator=(const TreeReplier&) = delete;

    // 0 when the listener could not start.
    int port() const { return m_port; }
    const std::string& tree() const { return m_tree; }
    // CPU seconds the serving thread had used when it finished its last tree, so that a
    // benchmark can leave them out; Answered() counts the trees sent so far.
    double ServerCpuSeconds() const { return m_serverCpu.load(); }
    long Answered() const { return m_answered.load(); }

private:
    void Serve();
    void Answer(int fd, const std::string& request);

    std::string m_tree;
    std::string m_treeBody;  // the 705 reply's body from just after its SessionId value
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_serverCpu{0};
    std::atomic<long> m_answered{0};
    std::thread m_thread;
};

}  // namespace benchtree
