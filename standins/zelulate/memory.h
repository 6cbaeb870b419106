// Sparse target memory: 4 KB pages made on first write, zero until then,
// words and halfwords in the target's byte order.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/byteorder.h"

namespace zelulate {

class Memory {
  public:
    static constexpr uint32_t PAGE_BITS = 12;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;

    explicit Memory(bool big_endian = false) : big_(big_endian) {}

    bool big_endian() const { return big_; }
    void set_big_endian(bool big) {
        if (big != big_ && code_listener_) code_listener_(code_context_, 0, 0);
        big_ = big;
    }

    // Pages whose instructions someone keeps decoded: every write into one
    // is told to the listener (size 0: all of memory may have changed).
    using CodeListener = void (*)(void *context, uint32_t address, uint32_t size);
    void set_code_listener(CodeListener listener, void *context) {
        code_listener_ = listener;
        code_context_ = context;
    }
    void mark_code(uint32_t page_number) {
        if (code_bits_.empty()) code_bits_.assign(size_t(1) << (32 - PAGE_BITS - 6), 0);
        code_bits_[page_number >> 6] |= uint64_t(1) << (page_number & 63);
        if (page_number == cache_tag_) cache_code_ = true;
    }
    void unmark_code() {
        std::fill(code_bits_.begin(), code_bits_.end(), 0);
        cache_code_ = false;
    }

    // The page holding an address, or none when it was never written.
    const uint8_t *page(uint32_t address) const {
        if ((address >> PAGE_BITS) == cache_tag_) return cache_page_;
        return find_page(address);
    }
    // As page(), with a cache of its own for instruction fetches.
    const uint8_t *code_page(uint32_t address) const {
        if ((address >> PAGE_BITS) == code_tag_) return code_page_;
        const uint8_t *p = lookup(address);
        if (p) {
            code_tag_ = address >> PAGE_BITS;
            code_page_ = p;
        }
        return p;
    }
    uint8_t *page_for_write(uint32_t address) {
        if ((address >> PAGE_BITS) == cache_tag_) return cache_page_;
        return make_page(address);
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
    void write8(uint32_t a, uint8_t v) {
        page_for_write(a)[a & (PAGE_SIZE - 1)] = v;
        if (cache_code_) code_listener_(code_context_, a, 1);
    }
    void write16(uint32_t a, uint16_t v) {
        store16(page_for_write(a) + (a & (PAGE_SIZE - 1)), v);
        if (cache_code_) code_listener_(code_context_, a, 2);
    }
    void write32(uint32_t a, uint32_t v) {
        store32(page_for_write(a) + (a & (PAGE_SIZE - 1)), v);
        if (cache_code_) code_listener_(code_context_, a, 4);
    }

    // Bytes as they lie in target memory, across pages and the top of memory.
    void read_bytes(uint32_t address, uint8_t *out, size_t count) const;
    void write_bytes(uint32_t address, const uint8_t *in, size_t count);

    void clear();

    // Whole words where the host's order is known, byte by byte elsewhere.
    uint16_t load16(const uint8_t *p) const {
        if constexpr (std::endian::native == std::endian::little) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return big_ ? zel::byte_swap16(v) : v;
        }
        return zel::load_u16(p, big_);
    }
    uint32_t load32(const uint8_t *p) const {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return big_ ? zel::byte_swap32(v) : v;
        }
        return zel::load_u32(p, big_);
    }
    void store16(uint8_t *p, uint16_t v) const {
        if constexpr (std::endian::native == std::endian::little) {
            if (big_) v = zel::byte_swap16(v);
            std::memcpy(p, &v, 2);
            return;
        }
        zel::store_u16(p, v, big_);
    }
    void store32(uint8_t *p, uint32_t v) const {
        if constexpr (std::endian::native == std::endian::little) {
            if (big_) v = zel::byte_swap32(v);
            std::memcpy(p, &v, 4);
            return;
        }
        zel::store_u32(p, v, big_);
    }

  private:
    using Level2 = std::array<std::unique_ptr<uint8_t[]>, 1024>;

    const uint8_t *lookup(uint32_t address) const {
        const Level2 *l2 = top_[address >> 22].get();
        return l2 ? (*l2)[(address >> PAGE_BITS) & 1023].get() : nullptr;
    }
    // The slow paths of page() and page_for_write(): kept out of the
    // accesses that the cache answers.
    const uint8_t *find_page(uint32_t address) const;
    uint8_t *make_page(uint32_t address);

    std::array<std::unique_ptr<Level2>, 1024> top_;
    bool big_;
    // The last page used (a page never moves until clear()).
    mutable uint32_t cache_tag_ = ~0u;
    mutable uint8_t *cache_page_ = nullptr;
    mutable uint32_t code_tag_ = ~0u;
    mutable const uint8_t *code_page_ = nullptr;
    // One bit a page: marked by the listener's decoding (empty: none).
    std::vector<uint64_t> code_bits_;
    mutable bool cache_code_ = false;  // the page of cache_page_ is marked
    CodeListener code_listener_ = nullptr;
    void *code_context_ = nullptr;
};

}  // namespace zelulate
