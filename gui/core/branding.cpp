/*
 * Loads the branding library at run time and fetches its strings and icons through two exported
 * functions. While either function pointer is null, its getter returns an empty result.
 */
#include "gui/core/branding.h"

#include <cstring>

#include "platform/dynlib.h"
#include "platform/profile.h"

namespace zel::gui {

Branding::~Branding() {
    if (module_) dl_free(module_);
}

bool Branding::Load(const std::string &name) {
    // Once a library is loaded, later calls succeed without looking at the name.
    if (module_) return true;
    module_ = dl_load(name.c_str());
    if (!module_) return false;
    load_string_ = reinterpret_cast<custom_load_string_fn>(dl_symbol(module_, "custom_load_string"));
    icon_png_ = reinterpret_cast<custom_icon_png_fn>(dl_symbol(module_, "custom_icon_png"));
    return true;
}

std::string Branding::String(uint32_t id) const {
    if (!load_string_) return "";
    char buffer[80] = {};
    int32_t n = load_string_(id, buffer, sizeof buffer);
    if (n <= 0) return "";
    // Ends the text even if the library filled all 80 bytes.
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer, strnlen(buffer, 79));
}

std::vector<uint8_t> Branding::Icon(uint32_t id) const {
    if (!icon_png_) return {};
    uint32_t size = 0;
    const uint8_t *data = icon_png_(id, &size);
    if (!data) return {};
    // The caller gets its own copy of the bytes.
    return std::vector<uint8_t>(data, data + size);
}

std::string Branding::ProfileKey() const { return profile_key(String(10), String(7), String(8)); }

}  // namespace zel::gui
