// zellink: TEV objects and MUB libraries in, one ELF or KEX image out.
// Inputs are taken in the order given; a library member joins while it
// defines a global that is still undefined and not weak. Areas are laid out
// by class from the read-only base, never merged; relocations are applied
// field by field; the image is written to a temporary file and renamed.
#ifndef ZEL_STANDINS_ZELLINK_LINKER_H
#define ZEL_STANDINS_ZELLINK_LINKER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum LinkFormat { LINK_ELF = 0, LINK_KEX = 1 };

struct link_options {
    LinkFormat format = LINK_ELF;
    std::string output = "image";
    uint32_t ro_base = 0x8000;
    bool has_rw_base = false;
    uint32_t rw_base = 0;
    std::vector<std::string> inputs;
    bool help = false;  // -h: the usage, nothing linked
};

// Every failure of a link: the text names what and where.
struct link_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One input file held in memory.
struct link_input {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Links inputs in memory into image bytes; throws link_error.
std::vector<uint8_t> link_image(const link_options &options, const std::vector<link_input> &inputs);

// The command line: options and files. Throws link_error on bad usage.
link_options link_parse_arguments(const std::vector<std::string> &arguments);

// The whole program: reads the inputs, links, writes the image through a
// temporary file. 0, or 1 with the reason on standard error and no image.
int zellink_main(const std::vector<std::string> &arguments);

// The patched-field arithmetic, open to tests.

// Adds delta to the pc-relative offset of a Zel branch, BLX, single or
// halfword transfer; to_quill (-1 unknown, 0 Zel, 1 Quill) turns BL into
// BLX and back. Throws link_error (without place) when the field cannot
// take it.
uint32_t link_patch_zel_pcrel(uint32_t word, int32_t delta, int to_quill);
// The same for a Quill BL/BLX pair (first, second halfword; place the
// pair's address, for BLX's alignment) or a Quill PC-relative load or ADR
// (second unused).
void link_patch_quill_pcrel(uint16_t *first, uint16_t *second, uint32_t place, int32_t delta, int to_quill);
// ADR (one instruction) or ADRL (two): the immediate grows by delta.
void link_patch_adr(uint32_t *first, uint32_t *second, int32_t delta);

#endif
