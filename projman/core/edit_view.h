// TAV2's internal editor: the view of a text document over a text control
// (the window's, or one in memory), with its word-break rules, line and
// column display, overwrite mode, Go To Line, clipboard, build commands
// forwarded to the owning project, the watch on its file, and search and
// replace through the shared find state.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gui/core/find_dialog.h"
#include "gui/core/ui_services.h"
#include "projman/core/documents.h"

namespace zel::tav {

class CTAVDoc;
class CTAVEditView;
class CKIVProjectDoc;
class CFindComboBox;

// The text control under an editor view and the window around it.
// Positions count UTF-16 units; '\n' ends a line.
class EditControl {
  public:
    virtual ~EditControl() = default;
    CTAVEditView *view = nullptr;  // told of the user's changes

    virtual const std::u16string &Text() = 0;
    virtual void SetText(const std::u16string &text) = 0;
    virtual void GetSel(int64_t &start, int64_t &end) = 0;
    virtual void SetSel(int64_t start, int64_t end) = 0;
    virtual void ReplaceSel(const std::u16string &text) = 0;
    virtual bool CanUndo() = 0;
    virtual void Undo() = 0;
    virtual void EmptyUndoBuffer() = 0;
    virtual void SetReadOnly(bool on) = 0;
    virtual void SetOverwrite(bool on) = 0;
    virtual void ApplyFont(const gui::FontChoice &font, int tab_stops) = 0;
    // The line holding a position: its number, start and length; and a
    // piece of the text (the window answers these without the whole text).
    virtual void LineOf(int64_t pos, int64_t &line, int64_t &start, int64_t &length);
    virtual std::u16string Chars(int64_t start, int64_t count);
    virtual int64_t Length() { return int64_t(Text().size()); }
    virtual void ScrollCaret() {}
    virtual void GetScroll(int &h, int &v) { h = v = 0; }
    virtual void SetScroll(int, int) {}
    // Status bar pane 1 and the OVR indicator.
    virtual void ShowLineCol(const std::string &) {}
    virtual void ShowOverwrite(bool) {}
    virtual void ShowFindDialog(gui::FindReplaceDialog &) {}
    virtual void CloseFindDialog() {}
    // The dialog's own handler is running: it goes afterwards.
    virtual void FindDialogClosing() {}
    // The frame's caption room and a text's width, in the same unit.
    virtual int CaptionWidth() { return 1 << 20; }
    virtual int TextWidth(const std::string &text) { return int(text.size()); }
    virtual bool FrameMinimised() { return false; }
    virtual void Focus() {}
    // The view goes before its window.
    virtual void Detach() {}
    // Printing or its preview of the view's print lines.
    virtual void Print(bool preview) { (void)preview; }
};

// A control in memory: the tests' and the fuzz target's, and the view's
// until its window gives it one.
class MemoryEditControl : public EditControl {
  public:
    const std::u16string &Text() override { return text; }
    void SetText(const std::u16string &t) override;
    void GetSel(int64_t &s, int64_t &e) override {
        s = sel_start;
        e = sel_end;
    }
    void SetSel(int64_t s, int64_t e) override;
    void ReplaceSel(const std::u16string &t) override;
    bool CanUndo() override { return !undo.empty(); }
    void Undo() override;
    void EmptyUndoBuffer() override { undo.clear(); }
    void SetReadOnly(bool on) override { read_only = on; }
    void SetOverwrite(bool on) override { overwrite = on; }
    void ApplyFont(const gui::FontChoice &f, int tabs) override {
        font = f;
        tab_stops = tabs;
        ++fonts_applied;
    }
    void GetScroll(int &h, int &v) override {
        h = scroll_h;
        v = scroll_v;
    }
    void SetScroll(int h, int v) override {
        scroll_h = h;
        scroll_v = v;
    }
    void ShowLineCol(const std::string &t) override { line_col = t; }
    void ShowOverwrite(bool on) override { ovr = on; }
    void ShowFindDialog(gui::FindReplaceDialog &) override { ++find_dialogs; }
    void CloseFindDialog() override { ++find_dialogs_closed; }
    int CaptionWidth() override { return caption_width; }
    bool FrameMinimised() override { return minimised; }

    // The user types: in overwrite mode a character replaces the one after
    // the caret unless that ends a line.
    void Type(const std::u16string &t);

    std::u16string text;
    int64_t sel_start = 0, sel_end = 0;
    struct State {
        std::u16string text;
        int64_t start, end;
    };
    std::vector<State> undo;
    bool read_only = false, overwrite = false, ovr = false, minimised = false;
    gui::FontChoice font;
    int tab_stops = 0, fonts_applied = 0, find_dialogs = 0, find_dialogs_closed = 0;
    int scroll_h = 0, scroll_v = 0;
    int caption_width = 1 << 20;
    std::string line_col;
};

// Text positions of lines: the index of the line holding a position, a
// line's start and its length (without its '\n').
int64_t LineFromChar(std::u16string_view text, int64_t pos);
int64_t LineIndex(std::u16string_view text, int64_t line);  // -1 past the last line
int64_t LineLength(std::u16string_view text, int64_t line);
int64_t LineCount(std::u16string_view text);

// The word-break procedure's moves (byte text, positions from its start).
int WordBreakClass(char16_t c);
int64_t WordRight(std::u16string_view text, int64_t n);
int64_t WordLeft(std::u16string_view text, int64_t n);

// The forward search from `from`: the first match's position, or -1.
int64_t FindForward(std::u16string_view text, std::u16string_view pattern, int64_t from, bool match_case);
// The backward line scan from `pos` (the editor's own): the match's start or
// -1; `wrapped` is set when it passed the top of the text.
int64_t FindBackward(std::u16string_view text, std::u16string_view pattern, int64_t pos, bool match_case,
                     bool &wrapped);
// Every match from the start, left to right, replaced; answers the count.
int64_t ReplaceAllIn(std::u16string &text, std::u16string_view find, std::u16string_view replace, bool match_case);

// Byte strings of the system's texts and the editor's text.
std::u16string ToText(std::string_view utf8);
std::string FromText(std::u16string_view text);

class CTAVEditView : public CView {
  public:
    enum { IDC_EDIT = 59648 };
    explicit CTAVEditView(CDocument &doc);
    ~CTAVEditView() override;

    void SetControl(std::unique_ptr<EditControl> control);
    EditControl &control() { return *control_; }
    CTAVDoc &doc() const;
    CTAVApp *App() const;

    bool IsEditView() const override { return true; }
    void GetSelection(int &start, int &end) const override;
    void SetSelection(int start, int end) override;
    void GetScroll(int &h, int &v) const override { control_->GetScroll(h, v); }
    void SetScroll(int h, int v) override { control_->SetScroll(h, v); }
    // Answered whether found or not (not found has its own message).
    bool SearchFromBox(const std::string &text, bool down, bool match_case) override {
        SearchFromToolbar(text, down, match_case);
        return true;
    }
    void OnInitialUpdate() override;
    void OnUpdate(CView *, int) override {}
    using CView::OnUpdate;
    void GotoMessage(const CBuildLogItem &item) override;

    // Takes the document's loaded text into the control (a contents view
    // makes itself read-only).
    virtual void LoadText();
    // The text to save.
    const std::u16string &Text() { return control_->Text(); }
    // renew_watch: the file's time is recorded and its watch renewed too;
    // a frame that only changed its size or state keeps both.
    void UpdateTitle(bool renew_watch = true);
    void SetReadOnly(bool on);
    void ApplyFont();
    void CheckFileChanged();
    // The focus arrives: a pending change on disk asks to reload.
    void OnSetFocus();
    // The control's change notification: the document is modified.
    void OnEditChange();
    // The Insert key released without Shift or Ctrl.
    void ToggleInsertMode();
    bool insert_mode() const { return insert_mode_; }
    // "Ln:%d Col:%d" of the selection.
    std::string LineColText();
    void UpdateLineCol();
    void OnGoToLine();
    void Copy();
    // The text as printed: cut at line feeds and carriage returns, tabs
    // expanded; long lines are clipped by the page.
    std::vector<std::string> PrintLines();

    // Find and replace.
    void OnEditFindReplace(bool find_only);
    void OnFindReplaceMessage(gui::FindReplaceDialog::Action action);
    void ForgetFindDialog();
    virtual void FindNext(const std::string &text, bool down, bool match_case);
    virtual void ReplaceSel(const std::string &find, bool down, bool match_case, const std::string &replace);
    virtual void ReplaceAll(const std::string &find, const std::string &replace, bool match_case);
    void OnFindAgain();
    bool SearchFromToolbar(const std::string &text, bool down, bool match_case);
    bool FindText(const std::string &text, bool down, bool match_case, bool wrap);
    std::string GetSelectedText();
    bool SameAsSelected(const std::string &text, bool match_case);
    void OnTextNotFound(const std::string &text);

    bool OnCommand(int id) override;
    bool OnUpdate(CmdUI &ui) override;

    int tab_width = 8;
    bool wrap = true;
    bool external_change_pending = false;
    bool watching = false;
    std::string watched_path;

  protected:
    // The file watch for the document's path, renewed.
    void AddWatch();

  public:
    void RemoveWatch();

  private:
    bool InitializeReplace();
    // The search's texts and options into the shared state.
    CFindComboBox *Remember(const std::string &find, const std::string *replace, bool match_case, bool down);
    void Status(const std::string &text);
    CKIVProjectDoc *Project() const;
    std::unique_ptr<EditControl> control_;
    bool insert_mode_ = true;
    bool find_owner_ = false;
};

}  // namespace zel::tav
