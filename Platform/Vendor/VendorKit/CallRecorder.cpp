/*
 * Keeps a log of calls, a table of failures to inject and two tables of settings, all under one
 * mutex. Call both logs and answers whether the named call should fail; the settings are plain
 * lookups that Reset empties together with the rest.
 */
#include "CallRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zvkit {

bool CallRecorder::Call(const char* name, const std::string& args) {
    std::lock_guard<std::mutex> lock(mu_);
    if (recording_) calls_.push_back(std::string(name) + "(" + args + ")");
    auto it = failures_.find(name);
    if (it == failures_.end() || it->second == 0) return false;
    // Fail(name, 2) makes the next two calls return true and the third false. A negative count is
    // not lowered, so it lasts until replaced or Reset.
    if (it->second > 0) --it->second;
    return true;
}

std::string CallRecorder::Text() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string text;
    for (const std::string& c : calls_) text += c + "\n";
    return text;
}

void CallRecorder::Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    recording_ = true;
    calls_.clear();
    failures_.clear();
    values_.clear();
    texts_.clear();
}

void CallRecorder::Fail(const char* name, int count) {
    if (!name) return;
    std::lock_guard<std::mutex> lock(mu_);
    // Replaces a count still pending rather than adding to it; 0 turns the failure off.
    failures_[name] = count;
}

void CallRecorder::Set(const std::string& key, int64_t value) {
    std::lock_guard<std::mutex> lock(mu_);
    values_[key] = value;
}

int64_t CallRecorder::Get(const std::string& key, int64_t fallback) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void CallRecorder::SetText(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mu_);
    texts_[key] = value;
}

std::string CallRecorder::GetText(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = texts_.find(key);
    // A text that was not set and one set to empty look the same to the caller.
    return it == texts_.end() ? std::string() : it->second;
}

std::string ArgText(const void* p) {
    // Null is written by hand because what %p prints for it depends on the C library.
    if (!p) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

int CopyOut(const std::string& text, char* out, int size) {
    if (out && size > 0) {
        // One byte is kept for the terminator: "hello" into size 4 gives "hel" and returns 5,
        // which tells the caller that the text was cut.
        const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(text.size());
}

}  // namespace zvkit
