// The framework archive form that TAV2's files share: 32-bit little-endian
// integers, strings with a 1, 3 or 7 byte length prefix, counts, and object
// references with class tags numbered by a running index.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::gui {

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
  public:
    void write_u8(uint8_t v) { bytes_.push_back(v); }
    void write_u16(uint16_t v);
    void write_u32(uint32_t v);
    void write_i32(int32_t v) { write_u32(static_cast<uint32_t>(v)); }
    void write_string(const std::string &s);
    void write_count(uint32_t n);
    // An object reference to a new object of the class: the class's first
    // use writes its name and schema, later uses its index.
    void write_object_tag(const std::string &class_name, uint16_t schema);
    void write_null_object() { write_u16(0); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

  private:
    void write_index_tag(uint32_t index, bool is_class);
    std::vector<uint8_t> bytes_;
    std::map<std::string, uint32_t> classes_;
    uint32_t next_index_ = 1;  // 0 is the null object
};

// Reads from bytes; every read past the end, and every damaged length or
// tag, throws ArchiveError.
class ArchiveReader {
  public:
    explicit ArchiveReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t read_u8();
    uint16_t read_u16();
    uint32_t read_u32();
    int32_t read_i32() { return static_cast<int32_t>(read_u32()); }
    std::string read_string();
    uint32_t read_count();
    // The class of the next object; false for the null object.  Back
    // references to objects already read are refused.
    bool read_object_tag(std::string &class_name, uint16_t &schema);

    // An object reference as read: no object, a new object of a class (the
    // object takes the next index), or an object read before.
    struct ObjectRef {
        enum Kind { None, New, Earlier } kind = None;
        std::string class_name;
        uint16_t schema = 0;
        uint32_t index = 0;  // the object's index in the archive
    };
    // Damaged tags, classes no tag described and references to no object
    // read before throw ArchiveError.
    ObjectRef read_object_ref();
    // What the caller made of a new object, for later references to it
    // (it must live as long as the reading); none when it noted nothing.
    void remember(uint32_t index, const void *object);
    const void *recall(uint32_t index) const;
    size_t position() const { return pos_; }
    size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ >= bytes_.size(); }

  private:
    void need(size_t n) const;
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::map<uint32_t, std::pair<std::string, uint16_t>> classes_;
    // Per object read: its class's index and what the caller noted.
    std::map<uint32_t, std::pair<uint32_t, const void *>> objects_;
    uint32_t next_index_ = 1;
};

}  // namespace zel::gui
