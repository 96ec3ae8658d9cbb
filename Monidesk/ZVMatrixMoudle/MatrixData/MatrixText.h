#pragma once
// Reading of the wall's configuration texts (platform texts): numbers the way the C library's atoi
// reads them, but without its undefined overflow, and separated fields.
#include <string_view>

class XMLNode;

// Leading blanks, an optional sign and the decimal digits that follow; 0 when there are none.
// Values beyond the int range stop at INT_MIN or INT_MAX.
int LeadingInt(std::string_view text);
// The same, and whether any digit was read; *rest (when given) is the text after the digits.
bool ReadLeadingInt(std::string_view text, int& value, std::string_view* rest = nullptr);
// The next field of a separated list: the text up to the next separator (or the end), which is
// consumed with it. False once the list is used up; an empty list still holds one empty field.
bool NextField(std::string_view& list, std::string_view& field, char separator = ',');
// The number of an element name made of the prefix (letters in any case) and a decimal number
// from 1 to INT_MAX without leading zeros ("CONFIG3", "screen12").
bool NumberedName(const char* name, const char* prefix, int& number);
// An attribute read as LeadingInt reads it; 0 when absent.
int IntAttribute(const XMLNode& element, const char* name);
