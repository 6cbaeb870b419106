/*
 * Walks the two-level page table when the inline one-page cache misses, and moves bytes in
 * page-sized pieces. Bits 22-31 of an address choose the Level2, bits 12-21 the page. Reads leave
 * absent pages absent, writes make them, and both leave the page they found as the cached one.
 */
#include "memory.h"

#include <algorithm>
#include <cstring>

namespace zelulate {

const uint8_t *Memory::find_page(uint32_t address) const {
    const uint8_t *p = lookup(address);
    if (p) {
        // A miss stays out of the cache: page_for_write() would otherwise match the tag and hand
        // back a null page.
        cache_tag_ = address >> PAGE_BITS;
        cache_page_ = const_cast<uint8_t *>(p);
        cache_code_ = !code_bits_.empty() && (code_bits_[cache_tag_ >> 6] >> (cache_tag_ & 63) & 1);
    }
    return p;
}

uint8_t *Memory::make_page(uint32_t address) {
    std::unique_ptr<Level2> &l2 = top_[address >> 22];
    if (!l2) l2 = std::make_unique<Level2>();
    std::unique_ptr<uint8_t[]> &p = (*l2)[(address >> PAGE_BITS) & 1023];
    if (!p) p = std::make_unique<uint8_t[]>(PAGE_SIZE);  // zeroed
    cache_tag_ = address >> PAGE_BITS;
    cache_page_ = p.get();
    cache_code_ = !code_bits_.empty() && (code_bits_[cache_tag_ >> 6] >> (cache_tag_ & 63) & 1);
    return p.get();
}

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
        // page_for_write() has just made this the cached page, so cache_code_ speaks for it.
        if (cache_code_) code_listener_(code_context_, address, uint32_t(n));
        in += n;
        count -= n;
        address += uint32_t(n);
    }
}

void Memory::clear() {
    for (auto &l2 : top_) l2.reset();
    // Page numbers have 20 bits, so ~0u matches none and the freed pages cannot be reached.
    cache_tag_ = ~0u;
    cache_page_ = nullptr;
    code_tag_ = ~0u;
    code_page_ = nullptr;
    if (code_listener_) code_listener_(code_context_, 0, 0);
}

}  // namespace zelulate
