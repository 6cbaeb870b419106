/*
 * Runs an external viewer program on a file and hands back what it printed, for display in a
 * read-only editor view. RunViewer finds the viewer in the profile by extension, resolves it to a
 * program, checks that it can be started, asks for its options and then captures its output
 * through a temporary file. Every refusal or cancel before the run ends with no value. Once the
 * viewer has run, the caller gets either its output or a text describing the failed capture. The
 * view's own methods keep the shown text from being edited or counted as changed.
 */
#include "projman/core/contents_view.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/core/helpers.h"
#include "gui/core/small_dialogs.h"
#include "project/kiv_build.h"
#include "project/kiv_runner.h"
#include "projman/core/app.h"
#include "projman/core/text_doc.h"

namespace zel::tav {

using namespace gui;

void CTAVContentsView::LoadText() {
    CTAVEditView::LoadText();
    SetReadOnly(true);
}

// The flag is cleared after the base class has set up the view, so nothing done there counts as an
// edit of the document.
void CTAVContentsView::OnInitialUpdate() {
    CTAVEditView::OnInitialUpdate();
    doc().modified = false;
}

bool CTAVContentsView::OnCommand(int id) {
    if (id == ID_HELP || id == ID_CONTEXT_HELP) {
        if (CTAVApp *a = App()) a->HelpContext(11);
        return true;
    }
    return CTAVEditView::OnCommand(id);
}

// The folder and the name are joined as they are, so program_directory must end in a slash:
// "/opt/tav/" and "dump" give "/opt/tav/dump". A candidate that is missing, not a regular file or
// not executable falls back to the bare name.
std::string CTAVContentsView::ResolveViewer(const std::string &program, const std::string &program_directory) {
    if (program.find('/') != std::string::npos || program_directory.empty()) return program;
    std::string local = program_directory + program;
    struct stat st;
    if (stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(local.c_str(), X_OK) == 0) return local;
    return program;  // the program runner searches PATH
}

bool CTAVContentsView::Runnable(const std::string &program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    // The test is <= so that an empty last element is still looked at: "/bin:" gives "/bin" and
    // then "", which stands for the current directory. An unset PATH is handled as one empty
    // element.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        std::string full = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

std::vector<std::string> CTAVContentsView::ViewerArguments(const std::string &program, const std::string &options,
                                                           const std::string &path) {
    std::vector<std::string> args{program};
    for (std::string &w : kiv_split_words(options)) args.push_back(std::move(w));
    args.push_back(path);
    return args;
}

std::optional<std::string> CTAVContentsView::RunViewer(CTAVApp &app, const std::string &path) {
    std::string drive, dir, name, ext;
    SplitPath(path, drive, dir, name, ext);
    // The profile key is the lower-case extension, so "A.OBJ" and "a.obj" find the same viewer.
    // The cast keeps bytes above 127 from reaching tolower as negative values.
    for (char &c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    Profile &profile = app.profile;
    std::string viewer = profile.get_string("Viewers", ext, "");
    if (viewer.empty()) {
        app.ui.MessageBox("No viewer defined for selected file type.", "ZEL Project Manager", MB_OK);
        return std::nullopt;
    }
    // A viewer that is not there is named with its setting, before any prompt.
    const std::string resolved = ResolveViewer(viewer, app.program_directory);
    const std::string missing = "The viewer " + viewer + " for " + ext +
                                " files is not installed: set the value \"" + ext +
                                "\" of section [Viewers] in " + profile.path() + ".";
    if (!Runnable(resolved)) {
        app.ui.MessageBox(missing, "ZEL Project Manager", MB_OK | MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    const std::string key = viewer + " Args";
    std::string options = profile.get_string("Viewer Options", key, "");
    if (CLabelledInputDlg::AskText(app.ui, options, viewer + " Command Line Options",
                                   "Viewing " + GetFileNameAndExt(path)) != IDOK)
        return std::nullopt;
    // Options are saved as soon as the prompt is confirmed, so they are offered again even if the
    // run fails.
    profile.write_string("Viewer Options", key, options);

    std::string prefix = viewer.size() > 3 ? viewer.substr(viewer.size() - 3) : viewer;
    std::string temp = MakeTempFileName(prefix);
    if (temp.empty()) return std::nullopt;
    std::vector<std::string> args = ViewerArguments(resolved, options, path);
    std::vector<const char *> argv;
    // argv points into the strings of args, so args must stay unchanged until the program has run.
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    kiv_redirect files{nullptr, temp.c_str()};
    app.ui.SetWaitCursor(true);
    int rc = kiv_run_program(argv.data(), &files, 0, nullptr, nullptr);
    app.ui.SetWaitCursor(false);
    // Only -1 counts as a viewer that did not start. Any other return code goes on to the captured
    // output, which decides the result.
    if (rc == -1) {
        ::unlink(temp.c_str());
        app.ui.MessageBox(missing, "ZEL Project Manager", MB_OK | MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    std::string out;
    long wanted = 0, got = 0;
    if (FILE *f = std::fopen(temp.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        wanted = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        if (wanted > 0) {
            out.resize(size_t(wanted));
            got = long(std::fread(out.data(), 1, out.size(), f));
        }
        std::fclose(f);
    }
    ::unlink(temp.c_str());
    // Output counts when it is not empty and was read in full, whatever the return code was. Empty
    // output ends in the error text below.
    if (wanted > 0 && got == wanted) return out;
    std::string command;
    for (const std::string &a : args) command += (command.empty() ? "" : " ") + a;
    // The 200 spare bytes hold the fixed wording and the three numbers; the command and the
    // temporary path are counted by their own lengths.
    std::vector<char> text(command.size() + temp.size() + 200);
    std::snprintf(text.data(), text.size(),
                  "Internal error\nReturn code %d from %s\nCapturing temporary file %s, read %ld bytes, wanted %ld "
                  "bytes.",
                  rc, command.c_str(), temp.c_str(), got, wanted);
    return std::string(text.data());
}

}  // namespace zel::tav
