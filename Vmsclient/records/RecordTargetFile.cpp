// The media library's target file, built into the client SDK for the cutter: a cut is written
// under a temporary name beside its target, as conversions and merges are.
#include "../../Common/Media/MediaFiles/MediaTarget.cpp"
