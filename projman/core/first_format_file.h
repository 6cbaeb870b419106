// The project file of the first format: a framework archive of the first
// project manager's document (same .kiv extension as today's binary file),
// read and written field by field in the archive's order, versions "0001"
// to "0004".
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gui/core/archive.h"
#include "gui/core/tool_items.h"

namespace zel::tav {

using CStringList = std::vector<std::string>;
// A dependency list: the target's name in lower case, then the files it is
// built from.  A prebuilt object or library is a list of its own whose
// target contains "prebuilt item".
using CDependencyList = CStringList;
// The container of the dependency lists; each list is held once.
using CDependencyLists = std::vector<CDependencyList>;

// The fields of a first-format project document, in declared order, with
// their initial values.  Paths are kept as the first system wrote them
// (drive letters, backslashes); they become host paths where used.
struct FirstFormatFields {
    CStringList m_FileList;                               // as entered; relative to the project folder unless rooted
    CStringList m_FileOptions;                            // element k: the options of m_FileList's entry k
    std::map<std::string, std::string> m_OldFileOptions;  // "0001", "0002": upper-cased file name -> options
    CStringList m_ScanErrors;                             // tool lines of the last failed full scan; not stored
    std::unique_ptr<CDependencyLists> m_pDependencies;    // none when there are none
    std::string m_strPrebuiltItems;
    std::string m_strTargetName;  // name and extension; empty: from the project's name
    uint32_t m_nWarningFlags = 0;
    uint32_t m_nErrorFlags = 0;
    uint32_t m_nFeatureFlags = 0;
    std::string m_strCompilerExtra;
    int m_bPcc = 0;
    int m_bStrict = 0;
    int m_bScanFailed = 0;  // not stored
    int m_bDefaultOptimisation = 1;
    int m_nOptimisation = 0;  // 0 default, 1 space, 2 time
    std::string m_strAssemblerExtra;
    int m_bNoCache = 0;
    int m_bNoEscapes = 0;
    int m_bNoWarnings = 0;
    std::string m_strLinkOptions;
    std::string m_strSecondLinkOptions;
    int m_b32Bit = 1;
    int m_bLittleEndian = 1;
    int m_bDebug = 1;
    std::string m_strProjectType = "ZEL Image Format";
    int m_nToolSet = 0;       // 0 zelcc/zelasm, 1 zelcpp/zelasm, 2 qcc/qasm
    int m_nBuiltToolSet = 0;  // the tool set as loaded or last chosen; the dependency scan reads it
    int m_nProcessor = 0;     // 0 Generic, 1 Extended Multiplier, 2 Half-word Support
    std::string m_strCommandLine;
    int m_bFullDependencyScan = 1;
    int m_bDualLink = 0;
    int m_bObjectsInSourceDirs = 0;
    int m_bExternalDependencies = 0;
    gui::CToolItemArray m_CustomCommands1, m_CustomCommands2, m_CustomCommands3;
    int m_bRebuildPending = 1;  // the project window's force-build flag as stored

    // Deletes every list and the container.
    void DeleteDependencies() { m_pDependencies.reset(); }
};

// The version that this program writes.
inline constexpr const char *kFirstFormatVersion = "0004";

enum class FirstFormatVersion {
    Read,   // "0001" to "0004": every item of that version was read
    Older,  // sorts before "0004" but is none of them: nothing past the version was read
    Newer,  // sorts after "0004": this program cannot load it
};

// Reads the archive's items into fields that hold their initial values,
// then renames the old project types, takes the built tool set from the
// tool set and drops an empty dependency container.  A damaged archive
// (ending early, lengths or counts past its end, unknown classes or
// schemas, references to nothing, NUL bytes in a text) throws
// gui::ArchiveError; the fields are then half read and must be dropped.
FirstFormatVersion ReadFirstFormat(gui::ArchiveReader &ar, FirstFormatFields &fields);
// The whole file; bytes after the last item are not looked at.
FirstFormatVersion ReadFirstFormat(std::span<const uint8_t> bytes, FirstFormatFields &fields);

// Writes version "0004"; item 23 is the rebuild flag given.  An absent
// dependency container is written as an empty one.
void WriteFirstFormat(gui::ArchiveWriter &ar, const FirstFormatFields &fields, int rebuild_pending);

}  // namespace zel::tav
