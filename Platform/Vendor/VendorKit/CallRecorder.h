#pragma once
// What a stand-in records of the calls it receives, and what a test asks of it: failures to
// inject, numeric and text settings. Each stand-in owns one recorder and exposes it through
// exports named <Prefix>Test_* (ZVKIT_TEST_EXPORTS). Recording starts with the first Reset, so a
// stand-in that no test drives keeps nothing.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define ZVKIT_EXPORT __attribute__((visibility("default")))

namespace zvkit {

class CallRecorder {
public:
    // Records "name(args)" while recording; true when an injected failure applies to the call.
    bool Call(const char* name, const std::string& args = {});
    // The recorded calls, one a line.
    std::string Text() const;
    // Clears calls, failures and settings, and starts recording.
    void Reset();
    // The next count calls of name fail; -1: every call.
    void Fail(const char* name, int count);
    void Set(const std::string& key, int64_t value);
    int64_t Get(const std::string& key, int64_t fallback) const;
    void SetText(const std::string& key, const std::string& value);
    std::string GetText(const std::string& key) const;

private:
    mutable std::mutex mu_;
    bool recording_ = false;
    std::vector<std::string> calls_;
    std::map<std::string, int> failures_;
    std::map<std::string, int64_t> values_;
    std::map<std::string, std::string> texts_;
};

// "a,b,c" of the arguments: integers in decimal, pointers as 0 or 0x<hex>, texts as they are.
inline std::string ArgText(int64_t v) {
    return std::to_string(v);
}
inline std::string ArgText(int v) {
    return std::to_string(v);
}
inline std::string ArgText(unsigned v) {
    return std::to_string(v);
}
std::string ArgText(const void* p);
inline std::string ArgText(const char* s) {
    return s ? s : "null";
}
inline std::string Args() {
    return {};
}
template <class T, class... R>
std::string Args(T first, R... rest) {
    std::string s = ArgText(first);
    if constexpr (sizeof...(rest) > 0) s += "," + Args(rest...);
    return s;
}

// Copies text into out (size bytes, NUL-terminated when size > 0); returns the full length.
int CopyOut(const std::string& text, char* out, int size);

}  // namespace zvkit

// The test controls of one stand-in: <Prefix>Test_Calls, _Reset, _Fail, _Set, _SetText.
#define ZVKIT_TEST_EXPORTS(Prefix, recorder)                                                \
    extern "C" ZVKIT_EXPORT int Prefix##Test_Calls(char* out, int size) {                   \
        return zvkit::CopyOut((recorder).Text(), out, size);                                \
    }                                                                                       \
    extern "C" ZVKIT_EXPORT void Prefix##Test_Reset(void) {                                 \
        (recorder).Reset();                                                                 \
    }                                                                                       \
    extern "C" ZVKIT_EXPORT void Prefix##Test_Fail(const char* name, int count) {           \
        (recorder).Fail(name, count);                                                       \
    }                                                                                       \
    extern "C" ZVKIT_EXPORT void Prefix##Test_Set(const char* key, int64_t value) {         \
        if (key) (recorder).Set(key, value);                                                \
    }                                                                                       \
    extern "C" ZVKIT_EXPORT void Prefix##Test_SetText(const char* key, const char* value) { \
        if (key) (recorder).SetText(key, value ? value : "");                               \
    }
