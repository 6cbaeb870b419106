// Coprocessor descriptions as a target gives them: the kept description
// built from the input's entries, each register shown by its formatter and
// read back from the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dbg/module/zel_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    // The description as the target's record: a count, then 16-byte entries.
    std::vector<uint32_t> block((size + 3) / 4 + 4, 0);
    std::memcpy(block.data(), data, size);
    const uint32_t available = uint32_t((size - 4) / sizeof(QEVCoProDescEntry));
    std::unique_ptr<ZelCoprocessorView> view;
    if (Zel_BuildCoprocessorView(reinterpret_cast<const QEVCoProDesc *>(block.data()), available, view) != 0) return 0;
    for (const RegisterDesc &row : view->rows) {
        if (row.size > 64) continue;
        uint32_t value[17] = {};
        std::memcpy(value, data, size < sizeof value ? size : sizeof value);
        char text[RegFmt_TextMax];
        if (row.formatter(nullptr, 1, text, value, row.argument) != 0) std::abort();
        if (std::strlen(text) >= RegFmt_TextMax) std::abort();
        row.formatter(nullptr, 0, text, value, row.argument);
    }
    return 0;
}
