#include "CChannel.h"

#include <cstring>

namespace CMM {

CChannel::CChannel(const CommonStackParserCallback& parser, CStackHolder* stack)
    : m_parser(parser), m_pStack(stack) {
    std::memset(&m_address, 0, sizeof(m_address));
    m_pStack->AddRef();
    int maxLength = m_pStack->Get()->maxMessageLength;
    if (m_parser.createDecoder)
        m_pDecoder = m_parser.createDecoder(maxLength, m_parser.user);
    if (m_parser.createEncoder)
        m_pEncoder = m_parser.createEncoder(maxLength, m_parser.user);
}

CChannel::~CChannel() {
    if (m_pDecoder)
        m_pDecoder->Destroy(m_pDecoder);
    if (m_pEncoder)
        m_pEncoder->Destroy(m_pEncoder);
    // Last: the stack may end here, and with it the worker pool.
    m_pStack->Release();
}

}  // namespace CMM
