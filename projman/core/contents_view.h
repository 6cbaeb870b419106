// The view of object files, libraries and images: a viewer program chosen
// by the file's extension runs on the file, and its output is shown
// read-only in an editor view.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "projman/core/edit_view.h"

namespace zel::tav {

class CTAVContentsView : public CTAVEditView {
  public:
    using CTAVEditView::CTAVEditView;
    void LoadText() override;
    void OnInitialUpdate() override;
    bool OnCommand(int id) override;

    // The viewer's output for the file, or none (the document closes):
    // no viewer for the extension, the options prompt cancelled, or a
    // viewer that could not be started.
    static std::optional<std::string> RunViewer(CTAVApp &app, const std::string &path);
    // The viewer's argument vector: the program, its options as words, the
    // path as one argument.
    static std::vector<std::string> ViewerArguments(const std::string &program, const std::string &options,
                                                    const std::string &path);
    // A program named without a slash: TAV2's folder first, then PATH.
    static std::string ResolveViewer(const std::string &program, const std::string &program_directory);
    // The program can be started: a path that is executable, or a name on PATH.
    static bool Runnable(const std::string &program);
};

}  // namespace zel::tav
