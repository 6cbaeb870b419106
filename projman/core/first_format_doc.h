// The first-format project document (template 6's CProjectDoc): a project
// file of the first format read into its fields, for the conversion into a
// current-format project; the names of its output; what the conversion and
// the first-format project window ask of it.
#pragma once
#include <string>
#include <vector>

#include "projman/core/first_format_file.h"
#include "projman/core/static_doc.h"

namespace zel::tav {

// What the document asks of its project window, the document's first view.
class IFirstFormatWindow {
  public:
    virtual ~IFirstFormatWindow() = default;
    // A dependency update runs.
    virtual bool IsBusy() const = 0;
    // The window's force-build flag: the file's rebuild flag.
    virtual int &ForceBuildFlag() = 0;
    // The tool options that the window builds from the document.
    virtual std::string BuildCompilerOptions(bool with_debug) = 0;
    virtual std::string BuildAssemblerOptions() = 0;
    virtual std::string BuildLinkerOptions(int stage) = 0;
};

class CProjectDoc : public CStaticDoc, public FirstFormatFields {
  public:
    enum : int {
        ID_COMPILER_OPTIONS = 32775,
        ID_LINKER_OPTIONS = 32776,
        ID_ASSEMBLER_OPTIONS = 32777,
        ID_PROJECT_OPTIONS = 32778,
        ID_CLOSE_PROJECT = 32783,
        ID_EDIT_PROJECT = 32784,
    };

    // The current-format document that replaced this one; not owned.
    CDocument *m_pReplacementDoc = nullptr;
    // The project window; none until it exists.
    IFirstFormatWindow *window = nullptr;

    bool IsOldProject() const override { return true; }
    // The project window.
    std::unique_ptr<CView> CreateView() override;
    CDocument *HandedOver() const override { return m_pReplacementDoc; }

    // Reads the archive into the fields (see ReadFirstFormat) and hands
    // the rebuild flag to the window.
    FirstFormatVersion Serialize(gui::ArchiveReader &ar);
    // Writes the fields as version "0004", the rebuild flag from the window.
    void Serialize(gui::ArchiveWriter &ar) const;

    // The path without its extension, with ".16L", ".16B", ".32L" or
    // ".32B" for an object library; the name upper-cased.  full = 0: the
    // name and extension only.
    std::string GetDefaultOutputName(int full) const;
    // The target name, else the default output name; upper-cased.
    std::string GetOutputName(int full) const;
    // The document's folder with its final slash.
    std::string GetProjectDirectory() const;
    // The C library that a link would name ("" without a default library).
    std::string GetCLibraryName() const;
    std::string GetLinkerName() const { return "zellink"; }
    // The options the window builds: compiler with the debug switch, the
    // assembler, the primary link; "" without a window.
    std::string GetCompilerOptions() const;
    std::string GetAssemblerOptions() const;
    std::string GetLinkerOptions() const;

    // The options of file k; "" past the end of m_FileOptions.
    std::string FileOptions(size_t k) const;
    // A file entry as a path of this host (see the definition).
    std::string HostPath(const std::string &entry) const;
    // Whether the sources mix the instruction sets; main_is_zel tells which
    // one most of them use.
    int AnalyseInstructionSets(int &main_is_zel) const;
    // The sources and libraries the conversion can take over, as host
    // paths sorted byte by byte, each with its options.
    void CollectConvertibleFiles(std::vector<std::string> &paths, std::vector<std::string> &options) const;

    // The option dialogs: the document's values in, and back after OK.
    void OnCompilerOptions();
    void OnAssemblerOptions();
    void OnLinkerOptions();
    void OnProjectOptions();

    bool OnUpdate(CmdUI &ui) override;
    bool OnCommand(int id) override;
};

// The kind of output the old project was made for, in the conversion's
// words ("a little endian ZEL KEX executable"); "dunno" without a
// document.  Sets the flags that choose the converted project's template.
std::string DescribeOldProject(const CProjectDoc *doc, int &interworking, int &zel_main, int &executable);
// "called <output> in <project folder>"; "" without a document.
std::string DescribeOutputLocation(const CProjectDoc *doc);

// Template 6 with a file that is not of the current format.  False when it
// is no first-format project either (the caller refuses the file).  True
// when it is one: replacement is the current-format document made from
// it, or none when the load ended (what the user needs to know was shown).
bool OpenFirstFormatProject(CDocTemplate &tmpl, const std::string &path, CDocument *&replacement);

// The conversion wizard on a document just read: the current-format
// project document made from it, or none.
CDocument *RunConversionWizard(CProjectDoc &doc);

}  // namespace zel::tav
