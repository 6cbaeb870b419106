// The linked image as the file writers see it: loaded bytes by segment,
// the debug sections, the symbols and the layout's addresses.
#ifndef ZEL_STANDINS_ZELLINK_LINK_IMAGE_H
#define ZEL_STANDINS_ZELLINK_LINK_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

// Low-level kinds, as the debugger's symbol readers know them.
enum ImageSymbolKind { IMAGE_ZEL_CODE = 0, IMAGE_QUILL_CODE = 1, IMAGE_DATA = 2, IMAGE_ABSOLUTE = 3 };

// Output sections that hold symbols.
enum ImageSection { IMAGE_TEXT = 0, IMAGE_RW_DATA = 1, IMAGE_BSS = 2, IMAGE_NO_SECTION = 3 };

struct image_symbol {
    std::string name;
    uint32_t value;  // the address (a literal pool's end symbol: its last byte), or the absolute value
    ImageSymbolKind kind;
    ImageSection section;
    bool global;
};

// One output section per debug area name; the objects' parts concatenated.
struct image_debug_section {
    std::string name;
    bool wik;  // "DEBUG_AREA": flagged for the WIK reader
    std::vector<uint8_t> bytes;
};

struct linked_image {
    bool big_endian = false;
    uint32_t entry = 0;
    uint32_t ro_base = 0, ro_limit = 0;
    uint32_t rw_base = 0, rw_data_limit = 0, rw_limit = 0;  // data, then zero-initialised
    bool rw_based = false;                                  // -rw-base given
    std::vector<uint8_t> ro, rw;                            // rw: initialised data only
    std::vector<image_debug_section> debug;
    std::vector<image_symbol> symbols;  // locals first
};

std::vector<uint8_t> image_write_elf(const linked_image &image);
std::vector<uint8_t> image_write_kex(const linked_image &image);

// The language-0 low-level table of the image's symbols plus, for each
// debug section at its offset in the debug area, "<name>$$DbgOffset" and
// "<name>$$Limit".
std::vector<uint8_t> image_low_level_table(const linked_image &image, const std::vector<uint32_t> &section_offsets);

#endif
