#pragma once
// The reading of a download's Content-Length text, apart from the Internet handle it comes from so
// that it can be driven on any text.

// The body length `text` announces; LLONG_MAX (more than any download may hold) when it is not a
// number, is negative or is past what a long long holds.
long long AnnouncedLengthOfText(const char* text);
