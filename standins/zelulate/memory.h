// Sparse target memory: 4 KB pages made on first write, zero until then,
// words and halfwords in the target's byte order.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/byteorder.h"

namespace zelulate {

class Memory {
  public:
    static constexpr uint32_t PAGE_BITS = 12;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;

    explicit Memory(bool big_endian = false) : big_(big_endian) {}

    bool big_endian() const { return big_; }
    void set_big_endian(bool big) { big_ = big; }

    // The page holding an address, or none when it was never written.
    const uint8_t *page(uint32_t address) const {
        if ((address >> PAGE_BITS) == cache_tag_) return cache_page_;
        const Level2 *l2 = top_[address >> 22].get();
        uint8_t *p = l2 ? (*l2)[(address >> PAGE_BITS) & 1023].get() : nullptr;
        if (p) {
            cache_tag_ = address >> PAGE_BITS;
            cache_page_ = p;
        }
        return p;
    }
    // As page(), with a cache of its own for instruction fetches.
    const uint8_t *code_page(uint32_t address) const {
        if ((address >> PAGE_BITS) == code_tag_) return code_page_;
        const Level2 *l2 = top_[address >> 22].get();
        const uint8_t *p = l2 ? (*l2)[(address >> PAGE_BITS) & 1023].get() : nullptr;
        if (p) {
            code_tag_ = address >> PAGE_BITS;
            code_page_ = p;
        }
        return p;
    }
    uint8_t *page_for_write(uint32_t address) {
        if ((address >> PAGE_BITS) == cache_tag_) return cache_page_;
        std::unique_ptr<Level2> &l2 = top_[address >> 22];
        if (!l2) l2 = std::make_unique<Level2>();
        std::unique_ptr<uint8_t[]> &p = (*l2)[(address >> PAGE_BITS) & 1023];
        if (!p) p = std::make_unique<uint8_t[]>(PAGE_SIZE);  // zeroed
        cache_tag_ = address >> PAGE_BITS;
        cache_page_ = p.get();
        return p.get();
    }

    uint8_t read8(uint32_t a) const {
        const uint8_t *p = page(a);
        return p ? p[a & (PAGE_SIZE - 1)] : 0;
    }
    // a must be aligned to the access size.
    uint16_t read16(uint32_t a) const {
        const uint8_t *p = page(a);
        return p ? load16(p + (a & (PAGE_SIZE - 1))) : 0;
    }
    uint32_t read32(uint32_t a) const {
        const uint8_t *p = page(a);
        return p ? load32(p + (a & (PAGE_SIZE - 1))) : 0;
    }
    void write8(uint32_t a, uint8_t v) { page_for_write(a)[a & (PAGE_SIZE - 1)] = v; }
    void write16(uint32_t a, uint16_t v) { store16(page_for_write(a) + (a & (PAGE_SIZE - 1)), v); }
    void write32(uint32_t a, uint32_t v) { store32(page_for_write(a) + (a & (PAGE_SIZE - 1)), v); }

    // Bytes as they lie in target memory, across pages and the top of memory.
    void read_bytes(uint32_t address, uint8_t *out, size_t count) const;
    void write_bytes(uint32_t address, const uint8_t *in, size_t count);

    void clear();

    uint16_t load16(const uint8_t *p) const { return zel::load_u16(p, big_); }
    uint32_t load32(const uint8_t *p) const { return zel::load_u32(p, big_); }
    void store16(uint8_t *p, uint16_t v) const { zel::store_u16(p, v, big_); }
    void store32(uint8_t *p, uint32_t v) const { zel::store_u32(p, v, big_); }

  private:
    using Level2 = std::array<std::unique_ptr<uint8_t[]>, 1024>;
    std::array<std::unique_ptr<Level2>, 1024> top_;
    bool big_;
    // The last page used (a page never moves until clear()).
    mutable uint32_t cache_tag_ = ~0u;
    mutable uint8_t *cache_page_ = nullptr;
    mutable uint32_t code_tag_ = ~0u;
    mutable const uint8_t *code_page_ = nullptr;
};

}  // namespace zelulate
