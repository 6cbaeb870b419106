// TAV2.TWS bytes of any shape: records read until the first damaged one,
// written again and read back the same; the same bytes as a tool array.
#include <cstddef>
#include <cstdint>

#include "gui/core/tool_items.h"
#include "projman/core/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel;
    std::vector<tav::CWorkspaceRecord> records = tav::ReadWorkspace({data, size});
    gui::ArchiveWriter w;
    for (const auto &r : records) tav::WriteWorkspaceRecord(w, r);
    if (tav::ReadWorkspace(w.bytes()).size() != records.size()) __builtin_trap();
    try {
        gui::CToolItemArray items;
        gui::ArchiveReader ar({data, size});
        items.Serialize(ar);
    } catch (const gui::ArchiveError &) {}
    return 0;
}
