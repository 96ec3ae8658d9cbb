#pragma once
// The record a tour scheme is read into. A fresh record has all numbers 0 and empty texts and lists.
#include <string>
#include <utility>
#include <vector>

struct SCircleSchemaInfo {
    int nSchemaID = 0;
    int nInterval = 0;  // seconds per cycle
    std::string strName;
    std::vector<std::string> otherList;                 // not used by the tour
    std::vector<std::pair<int, std::string>> channels;  // (position number, node id)
};
