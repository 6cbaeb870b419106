// The branding library "CUSTOM.DLL" (CUSTOM.so here): its strings name the
// profile key and fill the splash and About boxes; icon 104 is the logo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::gui {

// What the library exports (extern "C").
using custom_load_string_fn = int32_t (*)(uint32_t id, char *buffer, int32_t size);
using custom_icon_png_fn = const uint8_t *(*)(uint32_t id, uint32_t *size);

class Branding {
  public:
    Branding() = default;
    Branding(const Branding &) = delete;
    Branding &operator=(const Branding &) = delete;
    ~Branding();

    // False when the library is missing; the strings are then empty.
    bool Load(const std::string &name = "CUSTOM.DLL");
    bool loaded() const { return module_ != nullptr; }
    // At most 79 characters (the system's 80-character buffers).
    std::string String(uint32_t id) const;
    std::vector<uint8_t> Icon(uint32_t id) const;
    // The profile key of strings 10, 7 and 8.
    std::string ProfileKey() const;

  private:
    void *module_ = nullptr;
    custom_load_string_fn load_string_ = nullptr;
    custom_icon_png_fn icon_png_ = nullptr;
};

}  // namespace zel::gui
