/*
 * Converts window records to and from a flat run of fields that carries no names or tags, so the
 * writer and the reader must handle the same fields in the same order. The show state travels as
 * two integers instead of the show command, and the whole-file reader calls the record reader
 * until the bytes run out.
 */
#include "projman/core/workspace.h"

namespace zel::tav {

void WriteWorkspaceRecord(gui::ArchiveWriter &ar, const CWorkspaceRecord &r) {
    const WindowPlacement &p = r.placement;
    ar.write_string(r.key);
    ar.write_string(r.title);
    ar.write_string(r.owner);
    ar.write_i32(p.normal.left);
    ar.write_i32(p.normal.top);
    ar.write_i32(p.normal.right);
    ar.write_i32(p.normal.bottom);
    // Fills the places that the reader takes as min_x, min_y, max_x and max_y; without them the
    // flags and the fields after them would be read from the wrong offsets.
    for (int i = 0; i < 4; ++i) ar.write_i32(-1);
    int minimised = 0, maximised = 0;
    switch (p.show) {
    case WindowPlacement::SW_SHOWMAXIMIZED: maximised = 1; break;
    case WindowPlacement::SW_SHOWMINIMIZED:
    case WindowPlacement::SW_SHOWMINNOACTIVE:
        // A window minimised from the maximised state gives 1, 1 and one minimised from normal
        // gives 1, 0, so the restore state is kept.
        minimised = 1;
        maximised = (p.flags & WindowPlacement::WPF_RESTORETOMAXIMIZED) ? 1 : 0;
        break;
    default: break;
    }
    ar.write_i32(minimised);
    ar.write_i32(maximised);
    ar.write_i32(r.sel_start);
    ar.write_i32(r.sel_end);
    ar.write_i32(r.scroll_h);
    ar.write_i32(r.scroll_v);
}

CWorkspaceRecord ReadWorkspaceRecord(gui::ArchiveReader &ar) {
    CWorkspaceRecord r;
    WindowPlacement &p = r.placement;
    r.key = ar.read_string();
    r.title = ar.read_string();
    r.owner = ar.read_string();
    p.normal.left = ar.read_i32();
    p.normal.top = ar.read_i32();
    p.normal.right = ar.read_i32();
    p.normal.bottom = ar.read_i32();
    p.min_x = ar.read_i32();
    p.min_y = ar.read_i32();
    p.max_x = ar.read_i32();
    p.max_y = ar.read_i32();
    int minimised = ar.read_i32();
    int maximised = ar.read_i32();
    r.sel_start = ar.read_i32();
    r.sel_end = ar.read_i32();
    r.scroll_h = ar.read_i32();
    r.scroll_v = ar.read_i32();
    // Tested before maximised because 1, 1 means minimised with a maximised restore state. Either
    // minimised show value comes back as SW_SHOWMINNOACTIVE.
    if (minimised) {
        p.show = WindowPlacement::SW_SHOWMINNOACTIVE;
        p.flags = maximised ? WindowPlacement::WPF_RESTORETOMAXIMIZED : 0;
    } else if (maximised) {
        p.show = WindowPlacement::SW_SHOWMAXIMIZED;
        p.flags = WindowPlacement::WPF_RESTORETOMAXIMIZED;
    } else {
        p.show = WindowPlacement::SW_SHOWNORMAL;
        p.flags = 0;
    }
    return r;
}

std::vector<CWorkspaceRecord> ReadWorkspace(std::span<const uint8_t> bytes) {
    // Declared outside the try so that it outlives a throw; a record is pushed only once it has
    // been read to its end.
    std::vector<CWorkspaceRecord> out;
    gui::ArchiveReader ar(bytes);
    try {
        while (!ar.at_end()) out.push_back(ReadWorkspaceRecord(ar));
    } catch (const gui::ArchiveError &) {
        // a record cut short or a damaged length: what was read stays
    }
    return out;
}

}  // namespace zel::tav
