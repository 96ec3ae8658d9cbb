#include "CamlinkThread.h"

namespace {

thread_local bool t_own = false;

}  // namespace

void CamlinkMarkOwnThread() {
    t_own = true;
}

bool CamlinkOnOwnThread() {
    return t_own;
}
