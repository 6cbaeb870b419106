// The .kiv project file as plain records, one for each item the file holds,
// with the reader that checks a file from outside and the writer that lays
// the records out byte for byte (big-endian, markers after each section).
// The records come as an editable image that owns its texts and lists, or
// as a view over the file's bytes (what opening reads). References are
// 1-based indexes into the entry table (0 none); pattern outputs and steps
// are referenced by their numbers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "kiv_heap.h"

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

// A list of the view (below): the place of its first item in the view's
// array for items of that type, and its length.
template <class T>
struct kiv_vrun {
    uint32_t first = 0, count = 0;
};

// A text of the view: its first character's offset in the file's bytes (0:
// none; a text never starts there) and its length without the zero.
struct kiv_vtext {
    uint64_t at : 48 = 0;
    uint64_t size : 16 = 0;
    explicit operator bool() const { return at != 0; }
};

template <class T>
using kiv_fvector = std::vector<T>;

// The records of a file, with texts and lists of either form: owned (the
// image) or in place (the view).
template <class Text, template <class> class List>
struct kiv_frecords {
    struct var {
        Text name, value;
        uint8_t kind = kiv_fkind_variable, flags = 0;
        uint16_t id = 0;
        uint32_t variants = 0, listed = 0, change_time = 0;
    };

    struct token {
        Text name, text;
        uint8_t flags = 0;
    };

    struct entry {
        Text name;
        uint8_t kind = kiv_fkind_variant, flags = 0;  // a kiv_fkind, or unknown
        uint16_t id = 0;
        uint32_t variants = 0, listed = 0, change_time = 0;
    };

    struct variant {
        uint16_t entry = 0, dir_var = 0;
        List<var> scope;
    };

    struct partition {
        uint16_t entry = 0;
        List<uint16_t> files;
        List<var> scope;
    };

    struct projvar {
        uint16_t entry = 0;
        Text value;
    };

    struct outspec {
        uint16_t partition = 0;
        List<token> tokens;
        uint16_t number = 0;
    };

    // A match element: its binding name and its pieces, in file order (the
    // last piece first); a piece that is none stands for "*".
    struct element {
        Text binding;
        List<Text> pieces;
    };

    struct inspec {
        uint16_t partition = 0;
        List<uint16_t> links;   // numbers of pattern outputs
        List<element> program;  // the last element first
    };

    struct binding {
        uint16_t file = 0;
        List<token> tokens;
    };

    struct binding_list {
        Text name;
        List<binding> elements;
    };

    struct group {
        Text name;
        List<token> tokens;
    };

    struct command {
        uint32_t ignore = 0;
        List<group> groups;
    };

    struct pattern {
        uint16_t entry = 0;
        List<outspec> outputs;
        List<inspec> inputs;
        uint32_t flags = 0;
        List<var> vars;  // always written empty; read and dropped
        List<binding_list> lists;
        List<command> commands;
    };

    struct dependency {
        uint16_t file = 0;
        uint32_t variants = 0;
    };

    struct file {
        uint16_t entry = 0;
        uint16_t producer = 0;     // step number, 0 none
        List<uint16_t> consumers;  // step numbers
        List<dependency> deps;
        std::array<uint8_t, 12> packed{};
        uint32_t up_to_date = 0, known = 0;
        List<var> scope;
    };

    struct step {
        List<uint16_t> inputs, outputs;  // file entries
        uint16_t depth = 0, number = 0;
        uint16_t file = 0;
        uint32_t time = 0;
        List<var> bindings;
        uint16_t pattern = 0;
    };

    struct tool_data {
        uint16_t entry = 0;
        Text text;
    };
};

using kiv_fimage_records = kiv_frecords<kiv_ftext, kiv_fvector>;
using kiv_fvar = kiv_fimage_records::var;
using kiv_ftoken = kiv_fimage_records::token;
using kiv_fentry = kiv_fimage_records::entry;
using kiv_fvariant = kiv_fimage_records::variant;
using kiv_fpartition = kiv_fimage_records::partition;
using kiv_fprojvar = kiv_fimage_records::projvar;
using kiv_foutspec = kiv_fimage_records::outspec;
using kiv_felement = kiv_fimage_records::element;
using kiv_finspec = kiv_fimage_records::inspec;
using kiv_fbinding = kiv_fimage_records::binding;
using kiv_fbinding_list = kiv_fimage_records::binding_list;
using kiv_fgroup = kiv_fimage_records::group;
using kiv_fcommand = kiv_fimage_records::command;
using kiv_fpattern = kiv_fimage_records::pattern;
using kiv_fdependency = kiv_fimage_records::dependency;
using kiv_ffile = kiv_fimage_records::file;
using kiv_fstep = kiv_fimage_records::step;
using kiv_ftool_data = kiv_fimage_records::tool_data;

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

// ---- the same records as a view over the file's bytes ----
//
// What opening a project reads: the records in a few flat arrays, each list
// a run of items of one of them, each text where the bytes hold it (with
// its zero). The view refers to the bytes it was read from, which must
// outlive it; it is made by the one reader that checks a file,
// kiv_decode_image being that read turned into the image above.

using kiv_fview_records = kiv_frecords<kiv_vtext, kiv_vrun>;
using kiv_vvar = kiv_fview_records::var;
using kiv_vtoken = kiv_fview_records::token;
using kiv_ventry = kiv_fview_records::entry;
using kiv_vvariant = kiv_fview_records::variant;
using kiv_vpartition = kiv_fview_records::partition;
using kiv_vprojvar = kiv_fview_records::projvar;
using kiv_voutspec = kiv_fview_records::outspec;
using kiv_velement = kiv_fview_records::element;
using kiv_vinspec = kiv_fview_records::inspec;
using kiv_vbinding = kiv_fview_records::binding;
using kiv_vbinding_list = kiv_fview_records::binding_list;
using kiv_vgroup = kiv_fview_records::group;
using kiv_vcommand = kiv_fview_records::command;
using kiv_vpattern = kiv_fview_records::pattern;
using kiv_vdependency = kiv_fview_records::dependency;
using kiv_vfile = kiv_fview_records::file;
using kiv_vstep = kiv_fview_records::step;
using kiv_vtool_data = kiv_fview_records::tool_data;

// The view's arrays are written straight through as the file is read.
template <class T>
using kiv_vvector = std::vector<T, kiv_buffer_allocator<T>>;

struct kiv_file_view {
    const uint8_t *bytes = nullptr;
    uint8_t version = 1, revision = 3, level = 0;
    uint32_t last_build = 0, variant_set = 0;
    uint16_t partition_counter = 0;
    kiv_vtext title, description;
    uint16_t output_spec_slots = 1, step_slots = 0;
    // The sections, in file order (entry i is index i + 1).
    kiv_vvector<kiv_ventry> entries;
    kiv_vvector<kiv_vvariant> variants;
    kiv_vvector<kiv_vpartition> partitions;
    kiv_vvector<kiv_vprojvar> project_vars;
    kiv_vvector<kiv_vpattern> patterns;
    kiv_vvector<kiv_vfile> files;
    kiv_vvector<kiv_vstep> steps;
    kiv_vvector<kiv_vtool_data> tool_data;
    // The items of the lists.
    kiv_vvector<kiv_vvar> vars;
    kiv_vvector<kiv_vtoken> tokens;
    kiv_vvector<uint16_t> numbers;  // indexes and numbers
    kiv_vvector<kiv_vtext> texts;   // match pieces
    kiv_vvector<kiv_velement> elements;
    kiv_vvector<kiv_voutspec> outputs;
    kiv_vvector<kiv_vinspec> inputs;
    kiv_vvector<kiv_vbinding> bindings;
    kiv_vvector<kiv_vbinding_list> lists;
    kiv_vvector<kiv_vgroup> groups;
    kiv_vvector<kiv_vcommand> commands;
    kiv_vvector<kiv_vdependency> deps;

    // A text's characters (zero-terminated), none for none.
    const char *text(kiv_vtext t) const { return t ? reinterpret_cast<const char *>(bytes + t.at) : nullptr; }
    template <class T>
    std::span<const T> operator[](kiv_vrun<T> r) const {
        return std::span<const T>(items<T>().data() + r.first, r.count);
    }
    template <class T>
    const kiv_vvector<T> &items() const {
        if constexpr (std::is_same_v<T, kiv_vvar>) return vars;
        else if constexpr (std::is_same_v<T, kiv_vtoken>) return tokens;
        else if constexpr (std::is_same_v<T, uint16_t>) return numbers;
        else if constexpr (std::is_same_v<T, kiv_vtext>) return texts;
        else if constexpr (std::is_same_v<T, kiv_velement>) return elements;
        else if constexpr (std::is_same_v<T, kiv_voutspec>) return outputs;
        else if constexpr (std::is_same_v<T, kiv_vinspec>) return inputs;
        else if constexpr (std::is_same_v<T, kiv_vbinding>) return bindings;
        else if constexpr (std::is_same_v<T, kiv_vbinding_list>) return lists;
        else if constexpr (std::is_same_v<T, kiv_vgroup>) return groups;
        else if constexpr (std::is_same_v<T, kiv_vcommand>) return commands;
        else return deps;
    }
};

// Reads a whole file as a view, with the checks of kiv_decode_image (the
// same reasons, and lost synchronisation reported the same way); the view
// is emptied when the file is refused.
bool kiv_decode_view(const uint8_t *data, size_t size, kiv_file_view &view, std::string *reason,
                     void (*lost_sync)(long offset) = nullptr);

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
