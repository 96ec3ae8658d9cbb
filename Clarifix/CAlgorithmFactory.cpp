/*
 * Maps a record's type to the object that does the work. Detect creates one per request, calls its
 * HandleData once and then destroys it, so nothing an algorithm keeps in its members carries over
 * to the next request.
 */
#include "CAlgorithmFactory.h"

#include "CBrightAdjust.h"
#include "CDeStrongLight.h"
#include "CDenoise.h"
#include "CEqhist.h"
#include "CImageSharp.h"
#include "CLightCompensation.h"
#include "CUndistort.h"
#include "ImageRestore.h"
#include "RemoveFog.h"

namespace qelvar::Clarifix {

CAlgorithmFactory::~CAlgorithmFactory() = default;

IAlgorithm* CAlgorithmFactory::CreateAlgorithm(JYR_IET_PARAM params) {
    switch (params.type) {
        case IET_ALG_REMOVE_FOG:
            return new RemoveFog;
        case IET_ALG_EQHIST:
            return new CEqhist;
        case IET_ALG_LIGHT_COMPENSATION:
            return new CLightCompensation;
        case IET_ALG_UNDISTORT:
            return new CUndistort;
        case IET_ALG_DENOISE:
        case IET_ALG_DENOISE_B:  // one class; HandleData picks the method by the type
            return new CDenoise;
        case IET_ALG_BRIGHT_ADJUST:
            return new CBrightAdjust;
        case IET_ALG_IMAGE_SHARP:
            return new CImageSharp;
        case IET_ALG_DE_STRONG_LIGHT:
            return new CDeStrongLight;
        case IET_ALG_DEBLUR:
            return new ImageRestore;
        // Detect checks the type range first but still tests for null, so a type allowed there
        // without a case here ends as a parameter error.
        default:
            return nullptr;
    }
}

}  // namespace qelvar::Clarifix
