#pragma once
// Makes the algorithm object of a record's type.
#include "IAlgorithm.h"

namespace qelvar::Clarifix {

class CAlgorithmFactory {
public:
    virtual ~CAlgorithmFactory();
    // A new object the caller owns, or null for a type out of 0 to 9.
    IAlgorithm* CreateAlgorithm(JYR_IET_PARAM params);
};

}  // namespace qelvar::Clarifix
