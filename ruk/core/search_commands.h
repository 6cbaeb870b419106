// The main frame's commands on the source search directories and on the
// active debugger window: Add Search Path (Ctrl+A), Goto (F4), Find
// (Alt+F3) and Find Repeat (F3), Toggle Interleaving (Ctrl+I).  The
// directories are the window layer's; the search is window_search's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ruk/layer/vnt_records.h"

namespace zel::ruk {

class CMainFrame;
class CSearchDlg;
class LineView;

// The layer's calls the commands make; tests put their own in.
struct SearchLayerCalls {
    std::function<const char *(int32_t n)> get_path;
    std::function<int(const char *directory)> add_path;
    std::function<int(VntWindow *, int32_t source_line, int32_t *out_line)> source_line_to_object;
    std::function<int(VntWindow *, uint32_t address, int32_t *out_line)> asm_addr_to_line;
    std::function<int(VntWindow *, intptr_t, intptr_t, intptr_t)> format_display;
    static SearchLayerCalls Layer();
};

class SearchCommands {
  public:
    explicit SearchCommands(CMainFrame &frame);

    void AddSearchPath();
    // The folder chooser on text; 1 when a directory was chosen (text is it).
    int ChooseDirectory(std::string &text);
    void Goto();
    // Find (0) asks for the expression, Find Repeat (1) takes the last one.
    void FindInWindow(int repeat);
    void ToggleInterleaving();

    std::string last_directory;  // for the whole run
    SearchLayerCalls layer = SearchLayerCalls::Layer();
    // The search dialog: IDOK when accepted.  Unset, the UI services run it.
    std::function<int(CSearchDlg &)> run_search_dialog;

  private:
    LineView *ActiveView() const;
    // The number dialog: the value shown as "%#x" (hexadecimal) or "%d",
    // the text typed back in text; false when cancelled.
    bool AskNumber(int &value, std::string &text, const std::string &prompt, const std::string &caption, bool hex);
    void Report(int code);
    CMainFrame &frame_;
};

}  // namespace zel::ruk
