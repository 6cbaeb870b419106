/*
 * Reads and writes the first project format as a fixed sequence of archive items. The plain fields
 * carry no names, so ReadOldVersion and WriteFirstFormat must list the items in the same order and
 * widths. ReadFirstFormat takes the version text first, lets ReadOldVersion fill what that version
 * holds, and then brings the fields into today's form. Texts, counts and object references pass
 * through small checking helpers that throw ArchiveError, which ends the read at the first bad
 * item. Writing knows only version "0004".
 */
#include "projman/core/first_format_file.h"

#include <algorithm>

#include "gui/core/helpers.h"

namespace zel::tav {

using gui::ArchiveError;
using gui::ArchiveReader;
using gui::ArchiveWriter;
using gui::UpperCase;

namespace {

constexpr const char *kStringListClass = "CStringList";

// Texts of the first system never hold a NUL byte; one in a name would
// name another file once it reaches the host.
std::string read_text(ArchiveReader &ar) {
    std::string s = ar.read_string();
    if (s.find('\0') != std::string::npos) throw ArchiveError("NUL byte in a text");
    return s;
}

// A count of things of at least min_size bytes each that the rest of the
// archive cannot hold is refused before anything is made for them.
uint32_t read_count(ArchiveReader &ar, size_t min_size) {
    uint32_t n = ar.read_count();
    // Dividing what is left, instead of multiplying n, cannot overflow: with 10 bytes left and a
    // min_size of 2, a count of 5 passes and 6 throws. min_size must not be zero.
    if (n > ar.remaining() / min_size) throw ArchiveError("count past the end");
    return n;
}

CStringList read_string_list(ArchiveReader &ar) {
    CStringList list;
    for (uint32_t i = 0, n = read_count(ar, 1); i < n; ++i) list.push_back(read_text(ar));
    return list;
}

void write_string_list(ArchiveWriter &ar, const CStringList &list) {
    ar.write_count(uint32_t(list.size()));
    for (const std::string &s : list) ar.write_string(s);
}

int read_small(ArchiveReader &ar) { return ar.read_u16(); }

// The low 16 bits are stored, so a value outside 0 to 65535 does not come back as it was.
void write_small(ArchiveWriter &ar, int v) { ar.write_u16(uint16_t(v)); }

// Item 27: an object list of string lists.  A second reference to a list
// already read is that same list, which the container holds once already.
void read_dependencies(ArchiveReader &ar, FirstFormatFields &f) {
    f.m_pDependencies = std::make_unique<CDependencyLists>();
    for (uint32_t i = 0, n = read_count(ar, 2); i < n; ++i) {
        ArchiveReader::ObjectRef ref = ar.read_object_ref();
        if (ref.kind == ArchiveReader::ObjectRef::None) continue;  // no list to hold
        if (ref.class_name != kStringListClass || ref.schema != 0)
            throw ArchiveError("unexpected class " + ref.class_name);
        // No list body follows such a reference, so reading one here would eat the items that come
        // next.
        if (ref.kind == ArchiveReader::ObjectRef::Earlier) continue;
        f.m_pDependencies->push_back(read_string_list(ar));
    }
}

void check_commands(const gui::CToolItemArray &commands) {
    // Serialize reads these texts by itself, past read_text, so the NUL rule is applied to them
    // afterwards.
    for (int i = 0; i < commands.GetSize(); ++i)
        if (const gui::CToolEntryItem *item = commands.GetAt(i))
            for (const std::string *s : {&item->MenuText, &item->Command, &item->Arguments, &item->Dir})
                if (s->find('\0') != std::string::npos) throw ArchiveError("NUL byte in a text");
}

// Items 2 to 35 as the version has them; absent items keep their initial
// values.
void ReadOldVersion(ArchiveReader &ar, const std::string &version, FirstFormatFields &f) {
    f.m_FileList = read_string_list(ar);
    // The versions are four digits each, so comparing them as text gives their numeric order.
    if (version <= "0002") {
        for (uint32_t i = 0, n = read_count(ar, 2); i < n; ++i) {
            // The key is read in a statement of its own because an assignment evaluates its right
            // side first: in one expression the value would be taken for the key. A key that comes
            // twice keeps the later options.
            std::string key = read_text(ar);
            f.m_OldFileOptions[key] = read_text(ar);
        }
        f.m_FileOptions.clear();
        // One entry goes in for each file, empty where the map has none, so that index k means the
        // same file in both lists.
        for (const std::string &file : f.m_FileList) {
            auto it = f.m_OldFileOptions.find(UpperCase(file));
            f.m_FileOptions.push_back(it == f.m_OldFileOptions.end() ? "" : it->second);
        }
    } else {
        f.m_FileOptions = read_string_list(ar);
    }
    f.m_nWarningFlags = ar.read_u32();
    f.m_nErrorFlags = ar.read_u32();
    f.m_nFeatureFlags = ar.read_u32();
    f.m_strCompilerExtra = read_text(ar);
    f.m_strAssemblerExtra = read_text(ar);
    f.m_strLinkOptions = read_text(ar);
    f.m_bPcc = read_small(ar);
    f.m_bStrict = read_small(ar);
    f.m_bNoCache = read_small(ar);
    f.m_bNoEscapes = read_small(ar);
    f.m_bNoWarnings = read_small(ar);
    f.m_b32Bit = read_small(ar);
    if (version >= "0002") f.m_nToolSet = read_small(ar);
    if (version >= "0003") {
        f.m_nProcessor = read_small(ar);
        f.m_strCommandLine = read_text(ar);
        f.m_bFullDependencyScan = read_small(ar);
    }
    f.m_bLittleEndian = read_small(ar);
    f.m_bDebug = read_small(ar);
    f.m_strProjectType = read_text(ar);
    f.m_bRebuildPending = read_small(ar);
    f.m_bDefaultOptimisation = read_small(ar);
    f.m_nOptimisation = read_small(ar);
    if (version < "0004") return;
    f.m_strTargetName = read_text(ar);
    read_dependencies(ar, f);
    f.m_strPrebuiltItems = read_text(ar);
    for (gui::CToolItemArray *commands : {&f.m_CustomCommands1, &f.m_CustomCommands2, &f.m_CustomCommands3}) {
        commands->Serialize(ar);
        check_commands(*commands);
    }
    f.m_bDualLink = read_small(ar);
    f.m_strSecondLinkOptions = read_text(ar);
    f.m_bObjectsInSourceDirs = read_small(ar);
    f.m_bExternalDependencies = read_small(ar);
}

}  // namespace

FirstFormatVersion ReadFirstFormat(ArchiveReader &ar, FirstFormatFields &f) {
    std::string version = read_text(ar);
    FirstFormatVersion result = FirstFormatVersion::Older;
    if (version == "0001" || version == "0002" || version == "0003" || version == "0004") {
        ReadOldVersion(ar, version, f);
        result = FirstFormatVersion::Read;
    } else if (version > kFirstFormatVersion) {
        // The comparison is bytewise: "0005" or "abc" is newer and returns with no field changed,
        // while "" or "0000" passes on as Older and gets the steps below with its initial values.
        return FirstFormatVersion::Newer;
    }
    // The names of earlier versions.
    if (f.m_strProjectType == "Executable Image") f.m_strProjectType = "ZEL Image Format";
    else if (f.m_strProjectType == "Object Library") f.m_strProjectType = "ZEL Object Library";
    f.m_nBuiltToolSet = f.m_nToolSet;
    // WriteFirstFormat stores an absent container as a count of zero, and this turns it back into
    // none.
    if (f.m_pDependencies && f.m_pDependencies->empty()) f.DeleteDependencies();
    return result;
}

FirstFormatVersion ReadFirstFormat(std::span<const uint8_t> bytes, FirstFormatFields &fields) {
    ArchiveReader ar(bytes);
    return ReadFirstFormat(ar, fields);
}

void WriteFirstFormat(ArchiveWriter &ar, const FirstFormatFields &f, int rebuild_pending) {
    ar.write_string(kFirstFormatVersion);
    write_string_list(ar, f.m_FileList);
    write_string_list(ar, f.m_FileOptions);
    ar.write_u32(f.m_nWarningFlags);
    ar.write_u32(f.m_nErrorFlags);
    ar.write_u32(f.m_nFeatureFlags);
    ar.write_string(f.m_strCompilerExtra);
    ar.write_string(f.m_strAssemblerExtra);
    ar.write_string(f.m_strLinkOptions);
    // The order in these braces is the order in the archive; moving a name shifts the meaning of
    // the values without any error on reading.
    for (int v : {f.m_bPcc, f.m_bStrict, f.m_bNoCache, f.m_bNoEscapes, f.m_bNoWarnings, f.m_b32Bit, f.m_nToolSet,
                  f.m_nProcessor})
        write_small(ar, v);
    ar.write_string(f.m_strCommandLine);
    for (int v : {f.m_bFullDependencyScan, f.m_bLittleEndian, f.m_bDebug}) write_small(ar, v);
    ar.write_string(f.m_strProjectType);
    for (int v : {rebuild_pending, f.m_bDefaultOptimisation, f.m_nOptimisation}) write_small(ar, v);
    ar.write_string(f.m_strTargetName);
    // A named empty object lets both arms of the conditional be the same kind of reference, so the
    // lists are not copied.
    static const CDependencyLists none;
    const CDependencyLists &lists = f.m_pDependencies ? *f.m_pDependencies : none;
    ar.write_count(uint32_t(lists.size()));
    for (const CDependencyList &list : lists) {
        ar.write_object_tag(kStringListClass, 0);
        write_string_list(ar, list);
    }
    ar.write_string(f.m_strPrebuiltItems);
    f.m_CustomCommands1.Serialize(ar);
    f.m_CustomCommands2.Serialize(ar);
    f.m_CustomCommands3.Serialize(ar);
    write_small(ar, f.m_bDualLink);
    ar.write_string(f.m_strSecondLinkOptions);
    write_small(ar, f.m_bObjectsInSourceDirs);
    write_small(ar, f.m_bExternalDependencies);
}

}  // namespace zel::tav
