/*
 * Gives a first-format project its output names, host paths and option commands, and takes it from
 * file to conversion. OpenFirstFormatProject reads the file into memory, deserialises it into a
 * temporary document and passes that to RunConversionWizard, whose new document becomes the
 * replacement. Other functions describe the old project in words and collect its convertible files
 * with their options. The option commands edit copies of the fields in a dialog and write them
 * back after OK. Build options and the rebuild flag come from the project window when there is
 * one.
 */
#include "projman/core/first_format_doc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "gui/core/helpers.h"
#include "projman/core/app.h"
#include "projman/core/conversion_wizard.h"
#include "projman/core/first_format_dialogs.h"

namespace zel::tav {

using namespace gui;

namespace {

// First-format projects are a few kilobytes; anything past this is no
// project, and is not read into memory.
constexpr long kLargestFile = 16L << 20;

// A path as the first system wrote it: an optional drive "X:", then
// folders ending in a backslash (or a slash), the name and its extension.
struct OldPath {
    std::string drive, dir, name, ext;
    // "C:\SRC\MAIN.C" splits into "C:", "\SRC\", "MAIN" and ".C". The separators and the dot stay
    // in their parts, so joining the four gives the path back unchanged, which HostPath and
    // GetOutputName rely on.
    explicit OldPath(const std::string &path) {
        size_t start = 0;
        if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
            drive = path.substr(0, 2);
            start = 2;
        }
        size_t sep = path.find_last_of("\\/");
        size_t leaf = sep == std::string::npos || sep < start ? start : sep + 1;
        dir = path.substr(start, leaf - start);
        std::string rest = path.substr(leaf);
        // The dot is looked for in the last component only, so "v1.2\readme" has no extension. The
        // last dot counts: "a.b.c" gives the name "a.b" and the extension ".c".
        size_t dot = rest.rfind('.');
        name = dot == std::string::npos ? rest : rest.substr(0, dot);
        ext = dot == std::string::npos ? "" : rest.substr(dot);
    }
};

// Returns false when the file cannot be opened, measured or read in full, or is larger than
// kLargestFile; a file of exactly that size is accepted. An empty file succeeds with no bytes.
// After a short read bytes is already resized, so its content counts only when the result is true.
bool read_whole_file(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    ok = size >= 0 && size <= kLargestFile && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace

// --- the archive -------------------------------------------------------------

FirstFormatVersion CProjectDoc::Serialize(ArchiveReader &ar) {
    m_pReplacementDoc = nullptr;
    FirstFormatVersion v = ReadFirstFormat(ar, *this);
    // The stored flag reaches the window only when the version came back as Read. Saving goes the
    // other way: the window's flag, if there is a window, takes the place of m_bRebuildPending.
    if (v == FirstFormatVersion::Read && window) window->ForceBuildFlag() = m_bRebuildPending;
    return v;
}

void CProjectDoc::Serialize(ArchiveWriter &ar) const {
    WriteFirstFormat(ar, *this, window ? window->ForceBuildFlag() : m_bRebuildPending);
}

// --- names -------------------------------------------------------------------

std::string CProjectDoc::GetDefaultOutputName(int full) const {
    // Derived from the project's own path. For "/work/demo.prj" as a little-endian object library
    // with tool set 0 this gives "DEMO.32L", or "/work/DEMO.32L" when full is set; tool set 2
    // gives ".16L". Other project types get no extension.
    std::string name = RemoveExtension(path);
    if (m_strProjectType == "ZEL Object Library")
        name += std::string(m_nToolSet == 2 ? ".16" : ".32") + (m_bLittleEndian ? "L" : "B");
    // Only the name is upper-cased: on this host the folder's case is part
    // of its name.
    std::string folder = GetDriveAndDirectory(name);
    std::string leaf = UpperCase(name.substr(folder.size()));
    return full ? folder + leaf : leaf;
}

std::string CProjectDoc::GetOutputName(int full) const {
    // The fallback is the bare default name, so full adds a folder only if the target name itself
    // holds one. "out\prog.axf" gives "PROG.AXF", or "out\PROG.AXF" when full is set. The cut by
    // leaf.size() needs UpperCase to keep the length.
    std::string name = m_strTargetName.empty() ? GetDefaultOutputName(0) : m_strTargetName;
    OldPath p(name);
    std::string leaf = UpperCase(p.name + p.ext);
    return full ? name.substr(0, name.size() - leaf.size()) + leaf : leaf;
}

// Keeps the closing slash, so a name can be appended directly. A path without a slash gives an
// empty string, because npos plus 1 wraps to 0.
std::string CProjectDoc::GetProjectDirectory() const { return path.substr(0, path.rfind('/') + 1); }

// Tool set 0 with m_b32Bit set and little endian gives "zellib.32l" after the library path; tool
// set 2 gives "zellib_i.26l" whatever m_b32Bit says. An empty result means no default library.
std::string CProjectDoc::GetCLibraryName() const {
    if (m_strProjectType == "KEX - No default C-library") return "";
    std::string name = app() ? app()->main_frame.lib_path : "";
    name += "zellib";
    if (m_nToolSet == 2) name += "_i.26";
    else name += m_b32Bit ? ".32" : ".26";
    return name + (m_bLittleEndian ? "l" : "b");
}

std::string CProjectDoc::GetCompilerOptions() const { return window ? window->BuildCompilerOptions(true) : ""; }
std::string CProjectDoc::GetAssemblerOptions() const { return window ? window->BuildAssemblerOptions() : ""; }
std::string CProjectDoc::GetLinkerOptions() const { return window ? window->BuildLinkerOptions(1) : ""; }

// --- files -------------------------------------------------------------------

std::string CProjectDoc::FileOptions(size_t k) const { return k < m_FileOptions.size() ? m_FileOptions[k] : ""; }

// Entries keep the first system's form in the document ("C:\SRC\MAIN.C",
// "src\util.c", "main.c") and become host paths only here, where a file is
// used: a drive means nothing on this host and is dropped, backslashes
// become slashes, a rooted entry stays rooted and any other one is taken in
// the project's folder.  The case stays as stored.
std::string CProjectDoc::HostPath(const std::string &entry) const {
    OldPath p(entry);
    std::string rest = p.dir + p.name + p.ext;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return !rest.empty() && rest[0] == '/' ? rest : GetProjectDirectory() + rest;
}

// Counts the source files whose options switch them away from the tool set's own instruction set.
// The result is nonzero when some but not all are switched, and main_is_zel goes by the majority.
// With tool set 0 and three sources, one of them with "-16", 1 < 2 sets main_is_zel and the result
// is 1. An even split clears main_is_zel for both tool sets.
int CProjectDoc::AnalyseInstructionSets(int &main_is_zel) const {
    int n = 0, x32 = 0, x16 = 0;
    for (size_t k = 0; k < m_FileList.size(); ++k) {
        std::string ext = OldPath(m_FileList[k]).ext;
        if (strcasecmp(ext.c_str(), ".c") != 0 && strcasecmp(ext.c_str(), ".s") != 0 &&
            strcasecmp(ext.c_str(), ".cpp") != 0)
            continue;
        ++n;
        std::string options = FileOptions(k);
        if (m_nToolSet == 2 && options.find("-32") != std::string::npos) ++x32;
        if (m_nToolSet == 0 && options.find("-16") != std::string::npos) ++x16;
    }
    main_is_zel = (m_nToolSet == 0 && x16 < n - x16) || (m_nToolSet == 2 && x32 > n - x32);
    return (m_nToolSet == 2 && x32 != 0 && x32 != n) || (m_nToolSet == 0 && x16 != 0 && x16 != n);
}

void CProjectDoc::CollectConvertibleFiles(std::vector<std::string> &paths, std::vector<std::string> &options) const {
    // Libraries already named ".mub" are offered too: the conversion takes
    // libraries only by that name.
    static const char *const kinds[] = {".c", ".s", ".cpp", ".32l", ".32b", ".16l", ".16b", ".mub"};
    std::vector<std::pair<std::string, std::string>> found;
    for (size_t k = 0; k < m_FileList.size(); ++k) {
        std::string ext = TrimSpaces(OldPath(m_FileList[k]).ext);
        if (std::any_of(std::begin(kinds), std::end(kinds),
                        [&](const char *kind) { return strcasecmp(ext.c_str(), kind) == 0; }))
            found.emplace_back(HostPath(m_FileList[k]), FileOptions(k));
    }
    // Byte order of the paths; files of the same path keep their order.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Path and options were sorted as pairs and are split only now, so options[i] still belongs to
    // paths[i].
    paths.clear();
    options.clear();
    for (auto &[p, o] : found) {
        paths.push_back(p);
        options.push_back(o);
    }
}

// --- commands ----------------------------------------------------------------

bool CProjectDoc::OnUpdate(CmdUI &ui) {
    switch (ui.id) {
    case ID_COMPILER_OPTIONS:
    case ID_LINKER_OPTIONS:
    case ID_ASSEMBLER_OPTIONS:
    case ID_PROJECT_OPTIONS:
    case ID_CLOSE_PROJECT:
    case ID_EDIT_PROJECT:
    // These commands are disabled while the window is busy, so the options cannot be edited at
    // that time. Without a window they stay enabled.
    case ID_FILE_CLOSE: ui.Enable(!window || !window->IsBusy()); return true;
    }
    return false;
}

bool CProjectDoc::OnCommand(int id) {
    switch (id) {
    case ID_COMPILER_OPTIONS: OnCompilerOptions(); return true;
    case ID_ASSEMBLER_OPTIONS: OnAssemblerOptions(); return true;
    case ID_LINKER_OPTIONS: OnLinkerOptions(); return true;
    case ID_PROJECT_OPTIONS: OnProjectOptions(); return true;
    case ID_EDIT_PROJECT: return true;  // no effect
    case ID_CLOSE_PROJECT: return CDocument::OnCommand(ID_FILE_CLOSE);
    }
    return CDocument::OnCommand(id);
}

// The option commands copy the document's values into their dialog and,
// after OK, back.
void CProjectDoc::OnCompilerOptions() {
    CTAVApp *a = app();
    if (!a) return;
    CCompilerOptionsDlg dlg(&a->ui);
    dlg.m_nWarningFlags = m_nWarningFlags;
    dlg.m_nErrorFlags = m_nErrorFlags;
    dlg.m_nFeatureFlags = m_nFeatureFlags;
    dlg.m_strOther = m_strCompilerExtra;
    dlg.m_bStrict = m_bStrict;
    dlg.m_nSource = m_bPcc;
    dlg.m_nOptimisation = m_bDefaultOptimisation ? 0 : m_nOptimisation;
    if (a->ui.RunDialog(dlg) != IDOK) return;
    bool changed = false;
    // Writes a field only when the value differs, so pressing OK without an edit here does not
    // count as a change.
    auto take = [&changed](auto &field, const auto &value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    take(m_nWarningFlags, dlg.m_nWarningFlags);
    take(m_nErrorFlags, dlg.m_nErrorFlags);
    take(m_nFeatureFlags, dlg.m_nFeatureFlags);
    take(m_strCompilerExtra, dlg.m_strOther);
    take(m_bStrict, dlg.m_bStrict);
    // No button chosen keeps the dialect.
    if (dlg.m_nSource >= 0) take(m_bPcc, dlg.m_nSource);
    if (dlg.m_nOptimisation != m_nOptimisation) {
        m_nOptimisation = dlg.m_nOptimisation;
        m_bDefaultOptimisation = dlg.m_nOptimisation == 0;
        changed = true;
    }
    if (changed) modified = true;
}

void CProjectDoc::OnAssemblerOptions() {
    CTAVApp *a = app();
    if (!a) return;
    CAssemblerOptionsDlg dlg;
    dlg.m_bNoCache = m_bNoCache;
    dlg.m_bNoEscapes = m_bNoEscapes;
    dlg.m_bNoWarnings = m_bNoWarnings;
    dlg.m_strOther = m_strAssemblerExtra;
    if (a->ui.RunDialog(dlg) != IDOK) return;
    // The comparison has to come before the copies, which would make both sides equal.
    bool changed = m_bNoCache != dlg.m_bNoCache || m_bNoEscapes != dlg.m_bNoEscapes ||
                   m_bNoWarnings != dlg.m_bNoWarnings || m_strAssemblerExtra != dlg.m_strOther;
    m_bNoCache = dlg.m_bNoCache;
    m_bNoEscapes = dlg.m_bNoEscapes;
    m_bNoWarnings = dlg.m_bNoWarnings;
    m_strAssemblerExtra = dlg.m_strOther;
    if (changed) modified = true;
}

void CProjectDoc::OnLinkerOptions() {
    CTAVApp *a = app();
    if (!a) return;
    CLinkerOptionsDlg dlg;
    dlg.m_strPrimary = m_strLinkOptions;
    dlg.m_strSecondary = m_strSecondLinkOptions;
    // Passed in only to enable the second edit. The linker dialog cannot change it, so it is not
    // copied back.
    dlg.m_bDualLink = m_bDualLink;
    if (a->ui.RunDialog(dlg) != IDOK) return;
    m_strLinkOptions = dlg.m_strPrimary;
    m_strSecondLinkOptions = dlg.m_strSecondary;
    modified = true;
}

void CProjectDoc::OnProjectOptions() {
    CTAVApp *a = app();
    if (!a) return;
    CProjectOptionsDlg dlg(a->main_frame.available_tools, &a->ui);
    dlg.m_nTools = m_nToolSet;
    dlg.m_strType = m_strProjectType;
    dlg.m_nProcessor = m_nProcessor;
    dlg.m_strCommandLine = m_strCommandLine;
    dlg.m_nEndian = m_bLittleEndian;
    dlg.m_nBuild = m_bDebug;
    dlg.m_bFullDependencyScan = m_bFullDependencyScan;
    // The dialog shows the name in effect, not the raw field. After OK the shown text is stored,
    // so a name derived from the project path becomes an explicit target name.
    dlg.m_strTargetName = GetOutputName(0);
    dlg.m_bDualLink = m_bDualLink;
    dlg.m_bObjectsInSourceDirs = m_bObjectsInSourceDirs;
    dlg.m_bExternalDependencies = m_bExternalDependencies;
    if (a->ui.RunDialog(dlg) != IDOK) return;
    // A group left without a chosen button keeps the document's value.
    if (dlg.m_nTools >= 0) m_nToolSet = m_nBuiltToolSet = dlg.m_nTools;
    m_strProjectType = dlg.m_strType;
    if (dlg.m_nProcessor >= 0) m_nProcessor = dlg.m_nProcessor;
    m_strCommandLine = dlg.m_strCommandLine;
    if (dlg.m_nEndian >= 0) m_bLittleEndian = dlg.m_nEndian;
    if (dlg.m_nBuild >= 0) m_bDebug = dlg.m_nBuild;
    m_bFullDependencyScan = dlg.m_bFullDependencyScan;
    m_strTargetName = dlg.m_strTargetName;
    m_bDualLink = dlg.m_bDualLink;
    m_bObjectsInSourceDirs = dlg.m_bObjectsInSourceDirs;
    m_bExternalDependencies = dlg.m_bExternalDependencies;
    modified = true;
}

// --- what the conversion shows -------------------------------------------------

std::string DescribeOldProject(const CProjectDoc *doc, int &interworking, int &zel_main, int &executable) {
    // Without a document the three output arguments are left unset, so a caller must not read them
    // then. Otherwise the text is built in pieces that each end in a space: a little-endian image
    // with tool set 0 and no "-16" sources reads "a little endian ZEL KEX executable".
    if (!doc) return "dunno";
    executable = 1;
    std::string text = doc->m_bLittleEndian ? "a little endian " : "a big endian ";
    if (doc->m_nToolSet == 1) text += "C++ ";
    interworking = doc->AnalyseInstructionSets(zel_main);
    if (zel_main) text += interworking ? "ZEL/Quill interworking " : "ZEL ";
    else text += interworking ? "Quill/ZEL interworking " : "Quill ";
    const std::string &type = doc->m_strProjectType;
    // The blank after "-scatter" makes sure it is that option and not the start of a longer word.
    // GetLinkerOptions is empty without a window, and scatter is then false.
    bool scatter = type == "ZEL Image Format" || type == "KEX - No default C-library"
                       ? doc->GetLinkerOptions().find("-scatter ") != std::string::npos
                       : false;
    if (type == "ZEL Image Format") {
        text += std::string(scatter ? "scatter loaded " : "") + "KEX executable";
    } else if (type == "ZEL Object Library") {
        text += "object library";
        executable = 0;
    } else if (type == "Scatter Load Image") {
        text += "scatter loaded KEX executable";
    } else if (type == "KEX - No default C-library") {
        text += std::string(scatter ? "scatter loaded " : "") + "KEX executable with no default C library";
    }
    return text;
}

std::string DescribeOutputLocation(const CProjectDoc *doc) {
    return doc ? "called " + doc->GetOutputName(0) + " in " + doc->GetProjectDirectory() : "";
}

// --- opening -------------------------------------------------------------------

bool OpenFirstFormatProject(CDocTemplate &tmpl, const std::string &path, CDocument *&replacement) {
    // The return value says whether the file was dealt with, not whether it opened. False means it
    // could not be read or was not recognised; true with a null replacement means a message was
    // shown or the wizard gave no document.
    replacement = nullptr;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) return false;
    // The fields go into a document of their own, dropped whole unless the
    // conversion takes it over: nothing stays half read.
    auto doc = std::make_unique<CProjectDoc>();
    doc->tmpl = &tmpl;
    doc->path = path;
    doc->title = path;
    FirstFormatVersion version;
    try {
        ArchiveReader ar(bytes);
        version = doc->Serialize(ar);
    } catch (const ArchiveError &) {
        // A known version that does not read to its end is a damaged old
        // project, not a file of some other kind.
        std::string known;
        try {
            // A second reader starts again at the first byte, since the failed one may have
            // stopped anywhere. If even the version string cannot be read, known stays empty and
            // the file is reported as not recognised.
            ArchiveReader peek(bytes);
            known = peek.read_string();
        } catch (const ArchiveError &) {
        }
        if (known != "0001" && known != "0002" && known != "0003" && known != "0004") return false;
        tmpl.app.ui.MessageBox("Failed to open : " + path + "\nThe file is a damaged project of the first format (version " +
                                   known + ").",
                               "ZEL Project Manager", MB_OK | MB_ICONEXCLAMATION);
        return true;
    }
    if (version == FirstFormatVersion::Newer) {
        tmpl.app.ui.MessageBox(
            "This version of the ZEL Project Manager is not capable of loading the requested project.",
            "Project Version", MB_OK | MB_ICONEXCLAMATION);
        return true;
    }
    if (CDocument *made = RunConversionWizard(*doc)) {
        doc->m_pReplacementDoc = made;
        replacement = made;
    }
    return true;
}

// The wizard works on the caller's document, which has to stay alive until this returns. Null
// comes back when there is no application object or the wizard has no new document to give.
CDocument *RunConversionWizard(CProjectDoc &doc) {
    CTAVApp *a = doc.app();
    if (!a) return nullptr;
    CProjFileConvertor wizard(*a, "welcome");
    wizard.RunWizard(&doc);
    return wizard.GetNewDocument();
}

}  // namespace zel::tav
