// The gateway's INI profile as the viewer list reads it: whatever the
// text, every entry has a name the list can hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel_viewers.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zel::Profile p;
    p.parse(std::string(reinterpret_cast<const char *>(data), size));
    razevoz_viewers_clear();
    razevoz_viewers_from_profile(p);
    size_t position = 0;
    int more = 0;
    while (razevoz_viewer *e = razevoz_viewer_next(&position, &more))
        if (e->name.empty() || e->name.size() > kRazevozViewerNameMax || e->module) __builtin_trap();
    razevoz_viewers_clear();
    return 0;
}
