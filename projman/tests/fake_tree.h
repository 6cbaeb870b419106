// The project tree's selection as a test scripts it.
#pragma once
#include <string>

#include "projman/core/project_doc.h"

namespace zel::tav::test {

// Plays the project tree for a test: the test sets the pointers and names by hand, and the getters
// hand them back unchanged. The three selected-variant getters share one pointer, so a test cannot
// make their answers differ.
struct FakeTree : IProjectSelection {
    kiv_entry *partition = nullptr, *file = nullptr, *variant = nullptr, *current = nullptr;
    std::string names;
    int cleared = 0;
    kiv_entry *GetSelectedPartition() override { return partition; }
    kiv_entry *GetSelectedFile() override { return file; }
    kiv_entry *GetSelectedVariant() override { return variant; }
    kiv_entry *GetSelectedFileVariant() override { return variant; }
    kiv_entry *GetSelectedPartitionVariant() override { return variant; }
    std::string GetSelectedVariantNames() override { return names; }
    kiv_entry *GetCurrentVariant() override { return current; }
    // After this the partition getter returns null; the file and variants stay selected.
    void ClearPartitionSelection() override {
        ++cleared;
        partition = nullptr;
    }
};

}  // namespace zel::tav::test
