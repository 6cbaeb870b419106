// Fuzz target of the TEV object reader and of the link over what it
// accepts: a damaged object is an error naming the damage, never a crash,
// and every field the reader passes lies inside its area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asm/output/tev_object.h"
#include "linker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tev_object o;
    std::string problem;
    const int r = tev_object_read(data, size, &o, &problem);
    if (r == TEV_DAMAGED && problem.empty()) std::abort();
    if (r != TEV_OK) return 0;
    for (const tev_area &a : o.areas) {
        if (!(a.attributes & TEV_AREA_NOINIT) && a.contents.size() != a.size) std::abort();
        for (const tev_relocation &rel : a.relocations)
            if (rel.field + (rel.quill_field ? 2u : 4u) > a.size) std::abort();
    }
    for (LinkFormat format : {LINK_ELF, LINK_KEX}) {
        link_options options;
        options.format = format;
        try {
            link_image(options, {{"fuzz.o", std::vector<uint8_t>(data, data + size)}});
        } catch (const link_error &) {}
    }
    return 0;
}
