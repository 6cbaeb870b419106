#include "memory.h"

#include <algorithm>
#include <cstring>

namespace zelulate {

void Memory::read_bytes(uint32_t address, uint8_t *out, size_t count) const {
    while (count) {
        const uint32_t offset = address & (PAGE_SIZE - 1);
        const size_t n = std::min<size_t>(count, PAGE_SIZE - offset);
        if (const uint8_t *p = page(address)) std::memcpy(out, p + offset, n);
        else std::memset(out, 0, n);
        out += n;
        count -= n;
        address += uint32_t(n);  // wraps at the top of memory
    }
}

void Memory::write_bytes(uint32_t address, const uint8_t *in, size_t count) {
    while (count) {
        const uint32_t offset = address & (PAGE_SIZE - 1);
        const size_t n = std::min<size_t>(count, PAGE_SIZE - offset);
        std::memcpy(page_for_write(address) + offset, in, n);
        in += n;
        count -= n;
        address += uint32_t(n);
    }
}

void Memory::clear() {
    for (auto &l2 : top_) l2.reset();
    cache_tag_ = ~0u;
    cache_page_ = nullptr;
    code_tag_ = ~0u;
    code_page_ = nullptr;
}

}  // namespace zelulate
