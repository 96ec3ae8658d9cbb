/*
 * Finds the relative library path for a vendor type code by searching a constant table in which
 * each code appears once.
 */
#include "VendorPluginTable.h"

namespace {

struct Row {
    int vendorType;
    const char* path;
};

// One folder per vendor.
constexpr Row kRows[] = {
    {1, "plugin/vendor01/libRealPlay01.so"},  {2, "plugin/vendor02/libRealPlay02.so"},
    {3, "plugin/vendor03/libRealPlay03.so"},  {4, "plugin/vendor04/libRealPlay04.so"},
    {5, "plugin/vendor05/libRealPlay05.so"},  {6, "plugin/vendor06/libRealPlay06.so"},
    {7, "plugin/vendor07/libRealPlay07.so"},  {8, "plugin/vendor08/libRealPlay08.so"},
    {9, "plugin/vendor09/libRealPlay09.so"},  {10, "plugin/vendor10/libRealPlay10.so"},
    {11, "plugin/vendor11/libRealPlay11.so"}, {12, "plugin/vendor12/libRealPlay12.so"},
};

}  // namespace

// Returns a string literal, which the caller must not free. Codes 0 and 13, for example, match no
// row and give null.
const char* VendorPluginPath(int vendorType) {
    for (const Row& row : kRows)
        if (row.vendorType == vendorType) return row.path;
    return nullptr;
}
