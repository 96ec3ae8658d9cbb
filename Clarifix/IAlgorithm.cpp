/*
 * Supplies the argument check and the error slot that the algorithm classes inherit; a refusal
 * returns false and leaves its text and code here.
 */
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

IAlgorithm::IAlgorithm() : m_logger(kLoggerName) {}

IAlgorithm::~IAlgorithm() = default;

bool IAlgorithm::Initialize(int) {
    return true;
}

bool IAlgorithm::HandleData(cv::Mat src, cv::Mat*, cv::Rect region, int mode, JYR_IET_PARAM params) {
    if (!src.data || src.total() == 0 || region.width == 0 || region.height == 0 || mode == 0 ||
        params.type < IET_ALG_REMOVE_FOG || params.type > IET_ALG_DEBLUR) {
        SetError("param is null.", IET_ERR_PARAM);
        return false;
    }
    // Success does not clear an error stored by an earlier call.
    return true;
}

void IAlgorithm::SetError(const std::string& text, int code) {
    m_errorText = text;
    m_errorCode = code;
}

}  // namespace qelvar::Clarifix
