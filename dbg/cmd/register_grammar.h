// The text forms of coprocessor descriptions and register field formats
// that `coproc` and `cregdef` read.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dbg/target/qev.h"
#include "dbg/run/regfmt.h"

namespace cmd {

// A field format list as typed: the items, ended by one of op 0, and the
// texts they point into (kept at stable addresses).
struct TypedFormat {
    TypedFormat() = default;
    TypedFormat(TypedFormat &&) = default;
    TypedFormat &operator=(TypedFormat &&) = default;
    // A copy would point into the original's texts.
    TypedFormat(const TypedFormat &) = delete;
    TypedFormat &operator=(const TypedFormat &) = delete;

    std::vector<RegFieldDesc> items;
    std::deque<std::string> texts;
    std::deque<std::vector<const char *>> names;
};

// One item of a description with the formats of its registers.
struct TypedCoprocessorItem {
    QEVCoProDescEntry entry{};
    TypedFormat format;
};

// A C-style unsigned number after blanks, blanks after it skipped; -3
// without digits.
int read_number(const char *&text, uint32_t *out);

// Field formats from text on, for registers of `words` value words; text
// ends at the first character that begins no format. 0, -3 or 4101;
// nothing is kept on failure.
int parse_field_formats(const char *&text, uint32_t words, TypedFormat *out);

// The whole description text of `coproc` after the coprocessor number.
int parse_coprocessor_description(const char *text, std::vector<TypedCoprocessorItem> *out);

// The description record handed to the processor: the count, then the entries.
std::vector<uint32_t> description_block(const std::vector<TypedCoprocessorItem> &items);

}  // namespace cmd
