#pragma once
// Splits a text at any of a set of delimiter characters; runs of delimiters count as one, so
// tokens are never empty.
#include <string>
#include <vector>

class CStringTokenizer {
public:
    CStringTokenizer(const std::string& text, const std::string& delimiters);

    // Moves to the next token; false once only delimiters remain.
    bool NextToken();
    std::string GetToken() const { return m_token; }

private:
    std::string m_text;
    std::string m_delimiters;
    size_t m_position = 0;
    std::string m_token;
};

// Clears tokens, then appends every token of text.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& tokens);
