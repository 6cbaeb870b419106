// Any text as a coprocessor description of `coproc` and as the field
// formats of `cregdef`; what parses is shown with words of every value and
// read back, as the register commands would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbg/cmd/register_grammar.h"

namespace {

// The formats of a register of `words` value words, shown and read back.
void use(const cmd::TypedFormat &format, uint32_t words) {
    if (format.items.empty() || format.items.back().op != RegOp_End) std::abort();
    std::vector<uint32_t> value(words ? words : 1, 0xA5A5A5A5u);
    char text[RegFmt_TextMax];
    const uintptr_t list = reinterpret_cast<uintptr_t>(format.items.data());
    RegFmt_Convert(nullptr, 1, text, value.data(), list);
    if (std::strlen(text) >= RegFmt_TextMax) std::abort();
    RegFmt_Convert(nullptr, 0, text, value.data(), list);
    RegFieldDesc *copy = nullptr;
    if (RegFmt_CopyList(nullptr, &copy, format.items.data()) == 0) RegFmt_ReleaseList(nullptr, copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<cmd::TypedCoprocessorItem> items;
    if (cmd::parse_coprocessor_description(text.c_str(), &items) == 0) {
        if (items.empty()) std::abort();
        const std::vector<uint32_t> block = cmd::description_block(items);
        if (block[0] != items.size()) std::abort();
        for (const cmd::TypedCoprocessorItem &item : items)
            if (item.entry.size <= 64) use(item.format, (item.entry.size + 3) / 4);
    }
    for (uint32_t words = 0; words <= 2; ++words) {
        const char *t = text.c_str();
        cmd::TypedFormat format;
        if (cmd::parse_field_formats(t, words, &format) != 0) continue;
        if (t < text.c_str() || t > text.c_str() + text.size()) std::abort();
        use(format, words);
    }
    return 0;
}
