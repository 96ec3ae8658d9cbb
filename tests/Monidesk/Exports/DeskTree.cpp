#include "DeskTree.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

DeskTree::DeskTree(const std::vector<std::string>& leaveOut)
    : m_folder(m_dir.path() + "/bin/"), m_data(m_dir.path() + "/data") {
    fs::create_directories(m_folder);
    fs::create_directories(m_data);
    for (const fs::directory_entry& e : fs::directory_iterator(ZV_TEST_BIN_DIR)) {
        const std::string name = e.path().filename().string();
        if (name == "Log" || std::find(leaveOut.begin(), leaveOut.end(), name) != leaveOut.end()) continue;
        // The two libraries that find their folder from their own address are copies: a link
        // would make them see the build's folder.
        if (name == "libMonidesk.so" || name == "libVmsclient.so" || name == "libZVServerSDK.so")
            fs::copy_file(e.path(), m_folder + name);
        else
            fs::create_symlink(e.path(), m_folder + name);
    }
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    setenv("HOME", m_data.c_str(), 1);
}

DeskTree::~DeskTree() {
    // The library stays loaded: its threads and singletons belong to the process from now on.
}

void* DeskTree::Load() {
    m_module = dlopen((m_folder + "libMonidesk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_module, nullptr) << dlerror();
    return m_module;
}

void* DeskTree::Find(const char* name) const {
    void* p = m_module ? dlsym(m_module, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return p;
}

std::vector<std::string> HostExportNames() {
    std::istringstream in(zvtest::ReadFile(zvtest::SourceDir() + "/tests/Monidesk/Exports/export_names.txt"));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

std::string GbkProblems(const std::string& folder, const std::string& mustHold) {
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {zvtest::Python(), "-c",
         "import codecs, pathlib, sys\n"
         "files = sorted(p for p in pathlib.Path(sys.argv[1]).rglob('*') if p.is_file())\n"
         "if not files: print('no log files')\n"
         "seen = not sys.argv[2]\n"
         "for p in files:\n"
         "    data = p.read_bytes()\n"
         "    text = codecs.decode(data, 'gbk', errors='replace')\n"
         "    if '\\ufffd' in text: print(p.name, 'has bytes that are not GBK')\n"
         "    seen = seen or sys.argv[2] in text\n"
         "    for n, line in enumerate(data.split(b'\\n'), 1):\n"
         "        if max(line, default=0) < 0x80: continue\n"
         "        try: line.decode('utf-8')\n"
         "        except UnicodeDecodeError: continue\n"
         "        print(p.name, n, 'is UTF-8:', line.decode('utf-8'))\n"
         "if files and not seen: print('no GBK', sys.argv[2])\n",
         folder, mustHold});
    return r.exitCode == 0 ? r.out : "python: " + r.err;
}

namespace {
constexpr int kHostBoundMs = 120000;
}

DeskHost::DeskHost(const DeskTree& tree, const std::string& log, const std::vector<std::string>& options) {
    std::vector<std::string> argv{std::string(ZV_TEST_BIN_DIR) + "/deskhost", "--module", tree.Folder(), "--log", log};
    argv.insert(argv.end(), options.begin(), options.end());
    EXPECT_TRUE(m_child.Start(argv, {"XDG_DATA_HOME=" + tree.DataFolder(), "HOME=" + tree.DataFolder()}));
    EXPECT_EQ(Reply(), "exports 146");
}

std::string DeskHost::Ask(const std::string& command) {
    m_child.WriteStdin(command + "\n");
    return Reply();
}

std::string DeskHost::Reply() {
    std::string line;
    while (m_child.ReadLine(line, kHostBoundMs)) {
        // Notification texts may end in a line break of their own.
        if (!line.empty() && line.rfind("notify ", 0) != 0 && line.rfind("20", 0) != 0) return line;
    }
    return "<no answer>";
}

int DeskHost::Quit() {
    m_child.WriteStdin("quit\n");
    m_child.CloseStdin();
    return m_child.Wait(kHostBoundMs);
}
