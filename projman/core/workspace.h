// TAV2.TWS: records of the main window and the MDI windows, in the
// framework archive form, with no header and no count.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gui/core/archive.h"
#include "projman/core/documents.h"

namespace zel::tav {

struct CWorkspaceRecord {
    std::string key, title, owner;
    WindowPlacement placement;
    int sel_start = 0, sel_end = 0;
    int scroll_h = 0, scroll_v = 0;
    CDocument *document = nullptr;  // reader only
};

inline constexpr const char *kParentWindowKey = "TAV Parent Window";
inline constexpr const char *kEmptyDocumentKey = "Empty TAV Document";
inline constexpr const char *kEmptyProjectKey = "Empty Project Document";
inline constexpr const char *kEmptyMapKey = "Empty Map Document";

// Minimised and maximised flags from a placement; the positions are not
// kept (-1).  A hidden window is written 0, 0.
void WriteWorkspaceRecord(gui::ArchiveWriter &ar, const CWorkspaceRecord &record);
// The placement is rebuilt from the two flags.  Throws ArchiveError for a
// record cut short.
CWorkspaceRecord ReadWorkspaceRecord(gui::ArchiveReader &ar);
// Every whole record; reading stops at the first damaged one.
std::vector<CWorkspaceRecord> ReadWorkspace(std::span<const uint8_t> bytes);

}  // namespace zel::tav
