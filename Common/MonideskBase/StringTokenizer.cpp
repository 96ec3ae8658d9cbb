/*
 * Walks a private copy of the text, keeping a position between calls so that each NextToken
 * resumes where the last token ended.
 */
#include "StringTokenizer.h"

CStringTokenizer::CStringTokenizer(const std::string& text, const std::string& delimiters)
    : m_text(text), m_delimiters(delimiters) {}

bool CStringTokenizer::NextToken() {
    const size_t begin = m_text.find_first_not_of(m_delimiters, m_position);
    if (begin == std::string::npos) {
        m_position = m_text.size();
        return false;
    }
    size_t end = m_text.find_first_of(m_delimiters, begin);
    // For ",a,,b" split at ",", the first call takes 1 to 2, the second 4 to 5, the text's end.
    if (end == std::string::npos) end = m_text.size();
    m_token = m_text.substr(begin, end - begin);
    m_position = end;
    return true;
}

void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& tokens) {
    tokens.clear();
    CStringTokenizer tokenizer(text, delimiters);
    while (tokenizer.NextToken()) tokens.push_back(tokenizer.GetToken());
}
