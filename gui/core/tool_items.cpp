/*
 * Keeps a list of user commands and moves it to and from an archive. The writing and reading
 * overloads mirror each other: a count, then for each element a null marker or a class tag
 * followed by the bare field values, so both sides must change together. The array owns its items,
 * and reading replaces what it held.
 */
#include "gui/core/tool_items.h"

namespace zel::gui {

void CToolEntryItem::Serialize(ArchiveWriter &ar) const {
    ar.write_string(Arguments);
    ar.write_i32(CloseWindow);
    ar.write_string(Command);
    ar.write_string(Dir);
    ar.write_string(MenuText);
    ar.write_i32(PromptForArgs);
    ar.write_i32(RedirectOutput);
}

void CToolEntryItem::Serialize(ArchiveReader &ar) {
    Arguments = ar.read_string();
    CloseWindow = ar.read_i32();
    Command = ar.read_string();
    Dir = ar.read_string();
    MenuText = ar.read_string();
    PromptForArgs = ar.read_i32();
    RedirectOutput = ar.read_i32();
}

void CToolItemArray::InsertAt(int index, std::unique_ptr<CToolEntryItem> item, int count) {
    // A position outside 0 to the size appends instead.
    if (index < 0 || index > GetSize()) index = GetSize();
    // Copies go in first because the last step moves the original away; a count of 3 inserts two
    // copies, then the original in front of them.
    for (int i = 1; i < count; ++i) items_.insert(items_.begin() + index, std::make_unique<CToolEntryItem>(*item));
    if (count > 0) items_.insert(items_.begin() + index, std::move(item));
}

int CToolItemArray::Add(std::unique_ptr<CToolEntryItem> item) {
    items_.push_back(std::move(item));
    return GetSize() - 1;
}

void CToolItemArray::Serialize(ArchiveWriter &ar) const {
    ar.write_count(uint32_t(items_.size()));
    for (const auto &item : items_) {
        if (!item) {
            ar.write_null_object();
            continue;
        }
        ar.write_object_tag(CToolEntryItem::class_name, 0);
        item->Serialize(ar);
    }
}

void CToolItemArray::Serialize(ArchiveReader &ar) {
    items_.clear();
    uint32_t n = ar.read_count();
    // With 10 bytes left, at most 5 elements are accepted, so an excessive count fails before the
    // loop.
    if (n > ar.remaining() / 2) throw ArchiveError("count past the end");  // each takes a tag at least
    for (uint32_t i = 0; i < n; ++i) {
        ArchiveReader::ObjectRef ref = ar.read_object_ref();
        if (ref.kind == ArchiveReader::ObjectRef::None) {
            items_.push_back(nullptr);
            continue;
        }
        if (ref.class_name != CToolEntryItem::class_name || ref.schema != 0)
            throw ArchiveError("unexpected class " + ref.class_name);
        if (ref.kind == ArchiveReader::ObjectRef::Earlier) {
            // The array owns its items: a second reference to one gets a copy.
            auto *earlier = static_cast<const CToolEntryItem *>(ar.recall(ref.index));
            if (!earlier) throw ArchiveError("reference to an unfinished object");
            items_.push_back(std::make_unique<CToolEntryItem>(*earlier));
            continue;
        }
        auto item = std::make_unique<CToolEntryItem>();
        item->Serialize(ar);
        // Recorded once its fields are complete; the move below passes on ownership without
        // changing the address, so the pointer stays good while the array keeps the item.
        ar.remember(ref.index, item.get());
        items_.push_back(std::move(item));
    }
}

}  // namespace zel::gui
