#pragma once
// A camera maker's stand-in, driven through its test exports (<Prefix>Test_*): the calls it
// recorded, failures to inject and settings. The library is opened by its path in the module
// folder, so it is the very one the plug-in or analyzer under test loaded.
#include <cstdint>
#include <string>
#include <vector>

namespace vendortest {

// The module folder of the build (with a trailing '/').
std::string BinDir();

class StandIn {
public:
    // path: absolute, or relative to the module folder; prefix: "PlayCtrl", "Dhplay", ...
    StandIn(const std::string& path, const std::string& prefix);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    void* Module() const { return module_; }
    // The entry of the library, null (and a test failure) when it has none.
    void* Entry(const char* name) const;
    template <class Fn>
    Fn Sym(const char* name) const {
        return reinterpret_cast<Fn>(Entry(name));
    }

    // Clears calls, failures and settings and starts recording.
    void Reset();
    std::vector<std::string> Calls() const;
    // The calls recorded since the previous Take.
    std::vector<std::string> Take();
    void Fail(const char* name, int count);
    void Set(const char* key, int64_t value);
    void SetText(const char* key, const std::string& value);

private:
    void* module_ = nullptr;
    std::string prefix_;
    size_t taken_ = 0;
};

// How many of the calls start with "name(".
int CountCalls(const std::vector<std::string>& calls, const std::string& name);

}  // namespace vendortest
