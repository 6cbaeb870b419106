// A user-defined Tools-menu command and the array of them that the main
// frame and the first-format project documents keep and archive.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gui/core/archive.h"

namespace zel::gui {

struct CToolEntryItem {
    static constexpr const char *class_name = "CToolEntryItem";
    std::string MenuText, Command, Arguments, Dir;
    int PromptForArgs = 0;
    int RedirectOutput = 1;
    int CloseWindow = 0;

    void Serialize(ArchiveWriter &ar) const;
    void Serialize(ArchiveReader &ar);
    bool operator==(const CToolEntryItem &) const = default;
};

class CToolItemArray {
  public:
    static constexpr const char *class_name = "CToolItemArray";
    int GetSize() const { return int(items_.size()); }
    CToolEntryItem *GetAt(int index) const { return items_.at(size_t(index)).get(); }
    void InsertAt(int index, std::unique_ptr<CToolEntryItem> item, int count = 1);
    int Add(std::unique_ptr<CToolEntryItem> item);
    void RemoveAt(int index) { items_.erase(items_.begin() + index); }
    void DeleteAll() { items_.clear(); }

    // The framework's object array: the count, then each element as an
    // object reference (class "CToolEntryItem", schema 0) and its fields.
    void Serialize(ArchiveWriter &ar) const;
    void Serialize(ArchiveReader &ar);

  private:
    std::vector<std::unique_ptr<CToolEntryItem>> items_;
};

}  // namespace zel::gui
