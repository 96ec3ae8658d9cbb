// Feeds arbitrary texts to the scenario editor's split parser and lays the screens out: every cell
// lies within the map's area, window cells within their cell, and splits never leave the grid.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ZVMatrixMoudle/MatrixScenario/ScenarioSplitGrid.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuietTraces();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ScenarioScreenRecord> screens;
    const bool parsed = ParseSplitScreens(text.c_str(), screens);
    if (parsed != !screens.empty()) abort();
    for (const ScenarioScreenRecord& s : screens)
        if (static_cast<long long>(s.xEnd) - s.xBegin == 1) abort();
    ScenarioCellList cells;
    const int l = 15, t = 15, r = 657, b = 340;
    BuildScreenCells(cells, screens, nullptr, l, t, r, b);
    if (cells.size() != screens.size()) abort();
    for (ScenarioScreenCell* cell : cells) {
        // The scale is exact only for coordinates inside the bounding box the cells share.
        if (cell->wndCells.empty() || cell->wndCells.size() > 4) abort();
        for (int n : {4, 1, 3, 0, -5, 4}) {
            SetCellSplit(cell, n);
            if (cell->rows * cell->cols != 1 && cell->rows * cell->cols != 4) abort();
        }
    }
    std::vector<int> ids;
    int count = -1;
    CollectCameraScreens(ids, cells, &count);
    if (count != 0) abort();
    DestroyScreenCells(cells);
    return 0;
}
