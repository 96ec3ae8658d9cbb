#include "ZVJson.h"

#include <json/json.h>

#include <cstring>
#include <exception>
#include <memory>

namespace {

const Json::StreamWriterBuilder& CompactWriter() {
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        // Writes bytes above 0x7F unchanged: the texts are GBK, not UTF-8.
        b["emitUTF8"] = true;
        // A host text's comments stay with the values read from it; written back, a line comment
        // would swallow the rest of the one-line text.
        b["commentStyle"] = "None";
        return b;
    }();
    return builder;
}

}  // namespace

std::string WriteJsonText(const Json::Value& value) {
    std::string text = Json::writeString(CompactWriter(), value);
    text += '\n';
    return text;
}

bool ReadJsonText(const char* text, Json::Value& out) {
    if (!text) return false;
    static const Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text, text + strlen(text), &out, &errors);
    } catch (const std::exception&) {
        return false;  // the reader throws beyond its nesting limit
    }
}

const Json::Value* JsonFind(const Json::Value& object, const char* key) {
    return object.isObject() ? object.find(key, key + strlen(key)) : nullptr;
}

bool JsonMemberString(const Json::Value& object, const char* key, std::string& out) {
    const Json::Value* member = JsonFind(object, key);
    if (!member || !member->isString()) return false;
    out = member->asString();
    return true;
}

bool JsonMemberInt(const Json::Value& object, const char* key, int& out) {
    const Json::Value* member = JsonFind(object, key);
    if (!member || !member->isInt()) return false;
    out = member->asInt();
    return true;
}
