/*
 * Parses numbers and separated fields out of configuration texts without copying them. LeadingInt
 * and IntAttribute build on ReadLeadingInt, and a text without a number comes back as 0.
 */
#include "MatrixText.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "XMLNode.h"

bool ReadLeadingInt(std::string_view text, int& value, std::string_view* rest) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digitsAt = i;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once past INT_MAX the value stops growing, so the long long cannot overflow, yet the
        // remaining digits are still consumed: "99999999999" stops at 9999999999 and is clamped to
        // INT_MAX.
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text[i] - '0');
    }
    const bool any = i > digitsAt;
    if (!any) {
        value = 0;
        // Without digits the rest is the whole text, blanks and sign included.
        if (rest) *rest = text;
        return false;
    }
    if (negative) {
        value = magnitude > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-magnitude);
    } else {
        value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    }
    if (rest) *rest = text.substr(i);
    return true;
}

int LeadingInt(std::string_view text) {
    int value = 0;
    ReadLeadingInt(text, value);
    return value;
}

bool NextField(std::string_view& list, std::string_view& field, char separator) {
    // A null data pointer marks the end, as distinct from an empty remainder: "a," yields "a",
    // then "", then false.
    if (list.data() == nullptr) return false;
    const size_t at = list.find(separator);
    field = list.substr(0, at);
    list = at == std::string_view::npos ? std::string_view() : list.substr(at + 1);
    return true;
}

bool NumberedName(const char* name, const char* prefix, int& number) {
    const size_t length = strlen(prefix);
    if (!name || strncasecmp(name, prefix, length) != 0) return false;
    const std::string_view digits(name + length);
    // Ten digits are enough for INT_MAX and keep value within long long; "CONFIG03" and a bare
    // "CONFIG" are refused.
    if (digits.empty() || digits[0] < '1' || digits[0] > '9' || digits.size() > 10) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return false;
    number = static_cast<int>(value);
    return true;
}

int IntAttribute(const XMLNode& element, const char* name) {
    const char* value = element.getAttribute(name);
    return value ? LeadingInt(value) : 0;
}
