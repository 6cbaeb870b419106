/*
 * Writes values to a growing byte vector and reads them back from a span, low byte first. Classes
 * and objects draw their numbers from one running index that starts at 1, and writer and reader
 * each keep their own copy of it. The two stay in step only if objects are read in the order they
 * were written. The reader checks the bytes left before each access and throws ArchiveError when
 * there are too few.
 */
#include "gui/core/archive.h"

namespace zel::gui {

namespace {
constexpr uint16_t NEW_CLASS_TAG = 0xFFFF;
constexpr uint16_t CLASS_TAG = 0x8000;
constexpr uint16_t BIG_OBJECT_TAG = 0x7FFF;
constexpr uint32_t BIG_CLASS_TAG = 0x80000000u;
// One below BIG_OBJECT_TAG, so a small index is never mistaken for that marker. With the class bit
// added the largest tag is 0xFFFE, which keeps clear of NEW_CLASS_TAG.
constexpr uint32_t MAX_SMALL_INDEX = 0x7FFE;
}  // namespace

void ArchiveWriter::write_u16(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

void ArchiveWriter::write_u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
}

// Length 254 takes one byte, FE; length 255 takes FF FF 00. Length 0xFFFE already goes to the
// 32-bit form, because the reader refuses that 16-bit value as the mark of a wide string.
void ArchiveWriter::write_string(const std::string &s) {
    size_t n = s.size();
    if (n < 0xFF) {
        write_u8(uint8_t(n));
    } else if (n < 0xFFFE) {
        write_u8(0xFF);
        write_u16(uint16_t(n));
    } else {
        write_u8(0xFF);
        write_u16(0xFFFF);
        write_u32(uint32_t(n));
    }
    bytes_.insert(bytes_.end(), s.begin(), s.end());
}

// 65534 is written as FE FF, while 65535 needs the escape and becomes FF FF FF FF 00 00.
void ArchiveWriter::write_count(uint32_t n) {
    if (n < 0xFFFF) {
        write_u16(uint16_t(n));
    } else {
        write_u16(0xFFFF);
        write_u32(n);
    }
}

void ArchiveWriter::write_index_tag(uint32_t index, bool is_class) {
    if (index <= MAX_SMALL_INDEX) {
        write_u16(uint16_t(index | (is_class ? CLASS_TAG : 0)));
    } else {
        write_u16(BIG_OBJECT_TAG);
        write_u32(index | (is_class ? BIG_CLASS_TAG : 0));
    }
}

// A first use takes two indices, one for the class and one for the object. In a fresh archive the
// first object's class gets 1 and the object 2; a second object of that class writes tag 0x8001
// and gets 3.
void ArchiveWriter::write_object_tag(const std::string &class_name, uint16_t schema) {
    auto it = classes_.find(class_name);
    if (it != classes_.end()) {
        write_index_tag(it->second, true);
    } else {
        write_u16(NEW_CLASS_TAG);
        write_u16(schema);
        write_u16(uint16_t(class_name.size()));
        bytes_.insert(bytes_.end(), class_name.begin(), class_name.end());
        classes_[class_name] = next_index_++;
    }
    ++next_index_;  // the object itself
}

// Comparing with remaining() avoids the sum pos_ + n, which could wrap for a huge n.
void ArchiveReader::need(size_t n) const {
    if (remaining() < n) throw ArchiveError("archive ends early");
}

uint8_t ArchiveReader::read_u8() {
    need(1);
    return bytes_[pos_++];
}

uint16_t ArchiveReader::read_u16() {
    need(2);
    uint16_t v = uint16_t(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
}

uint32_t ArchiveReader::read_u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return v;
}

std::string ArchiveReader::read_string() {
    uint32_t n = read_u8();
    if (n == 0xFF) {
        n = read_u16();
        if (n == 0xFFFE) throw ArchiveError("wide string");
        if (n == 0xFFFF) n = read_u32();
    }
    need(n);  // a length past the end stops here, before any allocation
    std::string s(reinterpret_cast<const char *>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
}

uint32_t ArchiveReader::read_count() {
    uint32_t n = read_u16();
    if (n == 0xFFFF) n = read_u32();
    return n;
}

// For the null object both outputs keep their old values.
bool ArchiveReader::read_object_tag(std::string &class_name, uint16_t &schema) {
    ObjectRef ref = read_object_ref();
    if (ref.kind == ObjectRef::Earlier) throw ArchiveError("object reference");
    if (ref.kind == ObjectRef::None) return false;
    class_name = std::move(ref.class_name);
    schema = ref.schema;
    return true;
}

ArchiveReader::ObjectRef ArchiveReader::read_object_ref() {
    ObjectRef ref;
    uint32_t tag = read_u16();
    if (tag == 0) return ref;
    uint32_t class_index = 0;
    if (tag == NEW_CLASS_TAG) {
        ref.schema = read_u16();
        uint16_t len = read_u16();
        need(len);
        ref.class_name.assign(reinterpret_cast<const char *>(bytes_.data() + pos_), len);
        pos_ += len;
        class_index = next_index_++;
        classes_[class_index] = {ref.class_name, ref.schema};
    } else {
        bool is_class = false;
        // The escape moves the class flag to the top bit of a 32-bit value: 0x7FFF followed by
        // 0x80008000 means class index 0x8000.
        if (tag == BIG_OBJECT_TAG) {
            tag = read_u32();
            is_class = tag & BIG_CLASS_TAG;
            tag &= ~BIG_CLASS_TAG;
        } else {
            is_class = tag & CLASS_TAG;
            tag &= ~uint32_t(CLASS_TAG);
        }
        if (!is_class) {
            auto it = objects_.find(tag);
            if (it == objects_.end()) throw ArchiveError("reference to no object");
            ref.kind = ObjectRef::Earlier;
            ref.index = tag;
            ref.class_name = classes_.at(it->second.first).first;
            ref.schema = classes_.at(it->second.first).second;
            return ref;
        }
        // Classes and objects share the numbering but not the map, so a class tag that carries an
        // object's index is refused here.
        auto it = classes_.find(tag);
        if (it == classes_.end()) throw ArchiveError("unknown class index");
        class_index = tag;
        ref.class_name = it->second.first;
        ref.schema = it->second.second;
    }
    ref.kind = ObjectRef::New;
    // The object is numbered before its contents are read, so objects nested in it get higher
    // indices, as in write_object_tag.
    ref.index = next_index_++;
    objects_[ref.index] = {class_index, nullptr};
    return ref;
}

// An index that no object has taken is ignored.
void ArchiveReader::remember(uint32_t index, const void *object) {
    auto it = objects_.find(index);
    if (it != objects_.end()) it->second.second = object;
}

// Null means either an unknown index or an object for which nothing was noted.
const void *ArchiveReader::recall(uint32_t index) const {
    auto it = objects_.find(index);
    return it == objects_.end() ? nullptr : it->second.second;
}

}  // namespace zel::gui
