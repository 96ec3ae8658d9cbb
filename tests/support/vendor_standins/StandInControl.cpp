#include "StandInControl.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sstream>

namespace vendortest {

std::string BinDir() {
    return std::string(ZV_TEST_BIN_DIR) + "/";
}

StandIn::StandIn(const std::string& path, const std::string& prefix) : prefix_(prefix) {
    const std::string full = !path.empty() && path[0] == '/' ? path : BinDir() + path;
    module_ = dlopen(full.c_str(), RTLD_NOW);
    if (!module_) ADD_FAILURE() << "cannot open " << full << ": " << dlerror();
}

// The library stays loaded: the plug-in under test may still hold it, and its threads run in it.
StandIn::~StandIn() = default;

void* StandIn::Entry(const char* name) const {
    void* p = module_ ? dlsym(module_, name) : nullptr;
    if (!p) ADD_FAILURE() << "no entry " << name;
    return p;
}

void StandIn::Reset() {
    if (auto f = Sym<void (*)()>((prefix_ + "Test_Reset").c_str())) f();
    taken_ = 0;
}

std::vector<std::string> StandIn::Calls() const {
    auto f = Sym<int (*)(char*, int)>((prefix_ + "Test_Calls").c_str());
    if (!f) return {};
    // The first call, without a buffer, gives the length; the extra byte leaves room for a
    // terminator, and the second call's return value trims the text.
    std::string text(static_cast<size_t>(f(nullptr, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(f(text.data(), static_cast<int>(text.size()))));
    std::vector<std::string> calls;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

std::vector<std::string> StandIn::Take() {
    std::vector<std::string> all = Calls();
    // The bound keeps the start inside a log that has shrunk: with 5 taken and 3 now present,
    // nothing is fresh and the count becomes 3.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(taken_, all.size())),
                                   all.end());
    taken_ = all.size();
    return fresh;
}

void StandIn::Fail(const char* name, int count) {
    if (auto f = Sym<void (*)(const char*, int)>((prefix_ + "Test_Fail").c_str())) f(name, count);
}

void StandIn::Set(const char* key, int64_t value) {
    if (auto f = Sym<void (*)(const char*, int64_t)>((prefix_ + "Test_Set").c_str())) f(key, value);
}

void StandIn::SetText(const char* key, const std::string& value) {
    if (auto f = Sym<void (*)(const char*, const char*)>((prefix_ + "Test_SetText").c_str()))
        f(key, value.c_str());
}

int CountCalls(const std::vector<std::string>& calls, const std::string& name) {
    int n = 0;
    for (const auto& c : calls)
        if (c.rfind(name + "(", 0) == 0) ++n;
    return n;
}

}  // namespace vendortest
