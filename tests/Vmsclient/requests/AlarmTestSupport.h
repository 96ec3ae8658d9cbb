#pragma once
// Pieces of the alarm and AR label tests: the client log's new lines, GBK bytes from python's
// codec, the analysis-server XML cases and numbers read from a request's "Message".
#include <map>
#include <string>

namespace alarmtest {

// Size of the client log now, and the bytes written to it from that size on.
size_t LogSize();
std::string LogSince(size_t offset);
// The text in GBK as python's codec encodes it.
std::string Gbk(const char* utf8);
// Name -> XML bytes, as alarm_xml.py makes them (once per process).
const std::map<std::string, std::string>& XmlCases();
// A number of a request's "Message" (a path "a.0.b" reaches into objects and arrays), or -99999 when absent.
double MessageNumber(const std::string& request, const std::string& path);
// A text of a request's "Message" by the same kind of path; "<none>" when absent.
std::string MessageText(const std::string& request, const std::string& path);

}  // namespace alarmtest
