// First-format project files of any shape: a damaged archive is refused
// and nothing else; a readable one is written as "0004", reads back the
// same, and answers what the conversion asks of it.
#include <cstddef>
#include <cstdint>

#include "projman/core/first_format_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel;
    tav::CProjectDoc doc;
    doc.path = "/fuzz/Project.kiv";
    try {
        gui::ArchiveReader ar({data, size});
        if (doc.Serialize(ar) == tav::FirstFormatVersion::Newer) return 0;
    } catch (const gui::ArchiveError &) {
        return 0;
    }
    gui::ArchiveWriter first;
    doc.Serialize(first);
    tav::CProjectDoc back;
    back.path = doc.path;
    gui::ArchiveReader ar(first.bytes());
    if (back.Serialize(ar) != tav::FirstFormatVersion::Read) __builtin_trap();
    gui::ArchiveWriter second;
    back.Serialize(second);
    if (second.bytes() != first.bytes()) __builtin_trap();

    int interworking = 0, zel_main = 0, executable = 0;
    tav::DescribeOldProject(&doc, interworking, zel_main, executable);
    tav::DescribeOutputLocation(&doc);
    doc.GetOutputName(1);
    doc.GetCLibraryName();
    std::vector<std::string> paths, options;
    doc.CollectConvertibleFiles(paths, options);
    if (paths.size() != options.size() || paths.size() > doc.m_FileList.size()) __builtin_trap();
    return 0;
}
