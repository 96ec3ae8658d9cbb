/*
 * Turns a parsed tree into JSON and lets a Python script judge it against the bytes it came from.
 * CompareWithEtree parses each text, writes the bytes and the dump into a temporary folder as a
 * pair of files, and passes the script one argument per pair. DomJson owns the output string;
 * NodeJson appends to it, calling itself for the children and JsonString for names, values and
 * texts. The script runs only when each text has parsed.
 */
#pragma once
// Camlink's XML trees as JSON, and the check of them against python3's xml.etree
// (tests/support/xml_etree_compare.py).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "xml/XmlDom.h"
#include "zv_test_support.h"

namespace domtest {

// Every byte as one character U+0000..U+00FF, so the script can decode the bytes itself.
inline void JsonString(std::string& out, const std::string& s) {
    out += '"';
    // With plain char, a byte such as 0xe4 could be negative and print as more than four hex
    // digits.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Recursion is as deep as the tree. Attributes, texts and children go into separate lists, so how
// texts and children alternate is not in the dump.
inline void NodeJson(std::string& out, const XmlDomNode* n) {
    out += "{\"name\": ";
    if (n->IsDocument())
        out += "null";
    else
        JsonString(out, n->name);
    out += n->declaration ? ", \"decl\": true" : ", \"decl\": false";
    out += ", \"attrs\": [";
    for (size_t i = 0; i < n->attributes.size(); ++i) {
        out += i ? ", [" : "[";
        JsonString(out, n->attributes[i].name);
        out += ", ";
        // null keeps an attribute without a value apart from one with an empty value.
        if (n->attributes[i].value)
            JsonString(out, *n->attributes[i].value);
        else
            out += "null";
        out += "]";
    }
    out += "], \"texts\": [";
    for (size_t i = 0; i < n->texts.size(); ++i) {
        if (i) out += ", ";
        JsonString(out, n->texts[i]);
    }
    out += "], \"children\": [";
    for (size_t i = 0; i < n->children.size(); ++i) {
        if (i) out += ", ";
        NodeJson(out, n->children[i].get());
    }
    out += "]}";
}

inline std::string DomJson(const XmlDomNode* n) {
    std::string out;
    NodeJson(out, n);
    return out;
}

// Parses every (name, bytes) with Camlink's reader and has the script compare each tree with
// xml.etree's. Returns the script's result; a text Camlink could not parse is reported in err.
inline zvtest::ProcessResult CompareWithEtree(const std::vector<std::pair<std::string, std::string>>& texts,
                                              const std::string& encoding = "") {
    zvtest::TempDir dir;
    std::vector<std::string> argv = {zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/support/xml_etree_compare.py"};
    if (!encoding.empty()) {
        argv.push_back("--encoding");
        argv.push_back(encoding);
    }
    zvtest::ProcessResult failed;
    for (size_t i = 0; i < texts.size(); ++i) {
        XmlDomStatus status;
        XmlDomTree tree(XmlDomParse(texts[i].second.c_str(), &status));
        if (!tree || status.error != XML_DOM_OK) {
            failed.err += texts[i].first + ": error " + std::to_string(status.error) + " at " +
                          std::to_string(status.position) + "\n";
            continue;
        }
        // The index keeps equal names apart; a slash would name a folder and a colon separates the
        // two paths below. Index 2 with "a/b:c" gives 2_a_b_c.
        std::string base = std::to_string(i) + "_" + texts[i].first;
        for (char& c : base)
            if (c == '/' || c == ':') c = '_';
        const std::string xml = dir.File(base + ".xml");
        const std::string dump = dir.File(base + ".json");
        zvtest::WriteFile(xml, texts[i].second);
        zvtest::WriteFile(dump, DomJson(tree.get()));
        argv.push_back(xml + ":" + dump);
    }
    if (!failed.err.empty()) return failed;
    return zvtest::RunProcess(argv);
}

}  // namespace domtest
