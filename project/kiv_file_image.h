// The .kiv project file as plain records, one for each item the file holds,
// with the reader that checks a file from outside and the writer that lays
// the records out byte for byte (big-endian, markers after each section).
// References are 1-based indexes into the entry table (0 none); pattern outputs
// and steps are referenced by their numbers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using kiv_ftext = std::optional<std::string>;  // a string item; none is length 0

// Kinds of the entry table, by the numbers the file stores.
enum kiv_fkind : uint8_t {
    kiv_fkind_variant = 0,
    kiv_fkind_partition = 1,
    kiv_fkind_variable = 2,
    kiv_fkind_file = 3,
    kiv_fkind_pattern = 4,
    kiv_fkind_tool_data = 5,
};

struct kiv_fvar {
    kiv_ftext name, value;
    uint8_t kind = kiv_fkind_variable, flags = 0;
    uint16_t id = 0;
    uint32_t variants = 0, listed = 0, change_time = 0;
};

struct kiv_ftoken {
    kiv_ftext name, text;
    uint8_t flags = 0;
};

struct kiv_fentry {
    kiv_ftext name;
    uint8_t kind = kiv_fkind_variant, flags = 0;  // a kiv_fkind, or unknown
    uint16_t id = 0;
    uint32_t variants = 0, listed = 0, change_time = 0;
};

struct kiv_fvariant {
    uint16_t entry = 0, dir_var = 0;
    std::vector<kiv_fvar> scope;
};

struct kiv_fpartition {
    uint16_t entry = 0;
    std::vector<uint16_t> files;
    std::vector<kiv_fvar> scope;
};

struct kiv_fprojvar {
    uint16_t entry = 0;
    kiv_ftext value;
};

struct kiv_foutspec {
    uint16_t partition = 0;
    std::vector<kiv_ftoken> tokens;
    uint16_t number = 0;
};

// A match element: its binding name and its pieces, in file order (the last
// piece first); a piece that is none stands for "*".
struct kiv_felement {
    kiv_ftext binding;
    std::vector<kiv_ftext> pieces;
};

struct kiv_finspec {
    uint16_t partition = 0;
    std::vector<uint16_t> links;        // numbers of pattern outputs
    std::vector<kiv_felement> program;  // the last element first
};

struct kiv_fbinding {
    uint16_t file = 0;
    std::vector<kiv_ftoken> tokens;
};

struct kiv_fbinding_list {
    kiv_ftext name;
    std::vector<kiv_fbinding> elements;
};

struct kiv_fgroup {
    kiv_ftext name;
    std::vector<kiv_ftoken> tokens;
};

struct kiv_fcommand {
    uint32_t ignore = 0;
    std::vector<kiv_fgroup> groups;
};

struct kiv_fpattern {
    uint16_t entry = 0;
    std::vector<kiv_foutspec> outputs;
    std::vector<kiv_finspec> inputs;
    uint32_t flags = 0;
    std::vector<kiv_fvar> vars;  // always written empty; read and dropped
    std::vector<kiv_fbinding_list> lists;
    std::vector<kiv_fcommand> commands;
};

struct kiv_fdependency {
    uint16_t file = 0;
    uint32_t variants = 0;
};

struct kiv_ffile {
    uint16_t entry = 0;
    uint16_t producer = 0;            // step number, 0 none
    std::vector<uint16_t> consumers;  // step numbers
    std::vector<kiv_fdependency> deps;
    std::array<uint8_t, 12> packed{};
    uint32_t up_to_date = 0, known = 0;
    std::vector<kiv_fvar> scope;
};

struct kiv_fstep {
    std::vector<uint16_t> inputs, outputs;  // file entries
    uint16_t depth = 0, number = 0;
    uint16_t file = 0;
    uint32_t time = 0;
    std::vector<kiv_fvar> bindings;
    uint16_t pattern = 0;
};

struct kiv_ftool_data {
    uint16_t entry = 0;
    kiv_ftext text;
};

struct kiv_file_image {
    uint8_t version = 1, revision = 3, level = 0;
    uint32_t last_build = 0, variant_set = 0;
    uint16_t partition_counter = 0;
    kiv_ftext title, description;
    std::vector<kiv_fentry> entries;  // entry i is index i + 1
    std::vector<kiv_fvariant> variants;
    std::vector<kiv_fpartition> partitions;
    std::vector<kiv_fprojvar> project_vars;
    uint16_t output_spec_slots = 1;  // S + 1 (0 in a file that wrote none)
    std::vector<kiv_fpattern> patterns;
    uint16_t step_slots = 0;  // T + 1 (0 at level 0)
    std::vector<kiv_ffile> files;
    std::vector<kiv_fstep> steps;
    std::vector<kiv_ftool_data> tool_data;
};

constexpr uint32_t kiv_file_magic = 0x4B495600;

// Reads a whole file image. Every count, index and length is checked
// against the data; references must name entries of the right kind, and
// pattern output and step numbers must be known. Answers false (with a short
// reason) for a damaged file. A marker that does not hold its own offset is
// reported to `lost_sync` (with that offset) and reading goes on.
bool kiv_decode_image(const uint8_t *data, size_t size, kiv_file_image &image, std::string *reason,
                      void (*lost_sync)(long offset) = nullptr);

// Reads only the header and the entry table (other sections stay empty).
bool kiv_decode_head(const uint8_t *data, size_t size, kiv_file_image &image);

// Lays the image out as a file. A count, text or offset beyond what the
// format holds sets *too_big (the bytes are then no valid file) and *why.
std::vector<uint8_t> kiv_encode_image(const kiv_file_image &image, bool *too_big = nullptr, std::string *why = nullptr);
