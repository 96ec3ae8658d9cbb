#pragma once
// Monidesk's JSON texts: every text that Monidesk writes for its host (notifications, texts handed
// back through out parameters, the parent information of the device tree) comes from the one
// writer here, and host and platform texts are read with the one reader.
#include <json/forwards.h>

#include <string>

// Compact: no blanks or line breaks, object members in ascending byte order of their keys, string
// bytes as they are (8-bit, in the ANSI code page) with only the quote, the backslash and the
// control characters below 0x20 escaped; a line feed after the value.
std::string WriteJsonText(const Json::Value& value);

// Parses an 8-bit text (comments allowed). False for a null text, a text that does not parse or
// one nested too deep; out is then unspecified.
bool ReadJsonText(const char* text, Json::Value& out);

// The member of an object, null when the value is no object or has no such member.
const Json::Value* JsonFind(const Json::Value& object, const char* key);

// Typed reads of an object member: the member when it exists with that type, else nothing.
// Integers are JSON numbers with an integral value within the int range.
bool JsonMemberString(const Json::Value& object, const char* key, std::string& out);
bool JsonMemberInt(const Json::Value& object, const char* key, int& out);
