// A line view on a window record whose lines come from a scripted fill
// (every call recorded), with a host that only measures and counts.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/tests/scripted_ui.h"
#include "ruk/core/app.h"
#include "ruk/core/frames.h"
#include "ruk/core/line_view.h"
#include "ruk/core/main_frame.h"

namespace zel::ruk::test {

struct FakeHost : LineViewHost {
    int width = 400, height = 160;  // ten lines of 16 pixels
    int repaints = 0, scroll_changes = 0;
    std::vector<int> menus;
    bool edit_answer = false;
    std::string edit_text;
    int ClientWidth() override { return width; }
    int ClientHeight() override { return height; }
    void Repaint(int) override { ++repaints; }
    void ScrollChanged() override { ++scroll_changes; }
    void PlaceCaret(bool, int, int, int) override {}
    void ShowContextMenu(int menu, int, int) override { menus.push_back(menu); }
    bool EditInPlace(int, int, int, int, std::string &text) override {
        edit_text = text;
        if (edit_answer) text = "edited";
        return edit_answer;
    }
};

// The text of content line n (1-based) of a scripted window.
inline std::string NameOf(int n) { return "0x" + std::to_string(n); }
inline std::string ValueOf(int n) { return "line\t" + std::to_string(n); }

struct Fill {
    int32_t first, count;
};

// Writes count lines from content line `first` into the buffers the way
// the layer does; a line n divisible by 7 carries mark 2.
inline int ScriptedFill(VntWindow *r, int32_t first, int32_t *count, std::vector<Fill> &log) {
    log.push_back({first, *count});
    Vnt_EmptyBuffer(&r->names);
    Vnt_EmptyBuffer(&r->values);
    // A source window asks for 1-based lines (the view adds its source
    // mode); the others for 0-based ones.
    const int start = r->kind == WT_Source ? first : first + 1;
    int last = r->line_count == -1 ? start + *count - 1 : std::min(start + *count - 1, r->line_count);
    int n = 0;
    for (int line = start; line <= last; ++line, ++n) {
        std::string name = (line % 7 == 0 ? "%2" : "") + NameOf(line);
        if (Vnt_AppendLine(&r->names, name) || Vnt_AppendLine(&r->values, ValueOf(line))) break;
    }
    r->filled = n;
    r->first_filled = start;
    *count = n;
    return 0;
}

struct LineViewTest : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("ruk_lines_" + std::to_string(::getpid()));
    gui::ScriptedUi ui;
    CVantorApp app{ui, dir.string(), (dir / "RUK").string()};
    CMainFrame frame{app};
    LineViewEnv env;
    CStaticDoc doc;
    std::vector<Fill> fills;
    FakeHost left_host, right_host;
    VntWindow *record = nullptr;

    LineViewTest() {
        env.app = &app;
        env.frame = &frame;
        env.ui = &ui;
        env.calls = LineLayerCalls();
        env.calls.fill = [this](VntWindow *r, int32_t first, int32_t *count) {
            return ScriptedFill(r, first, count, fills);
        };
        env.calls.scroll = [](VntWindow *, int32_t, int32_t) { return 0; };
        env.calls.report_error = [this](int code, const std::string &caption) {
            ui.MessageBox("error " + std::to_string(code), caption, 0);
        };
    }
    ~LineViewTest() override { frame_.reset(); }  // the right pane closes its record
    // A two-pane window on a record of the kind with n lines (-1 unknown).
    CMDIHelpWnd &Open(WindowType kind, int lines, const std::string &title = "") {
        record = app.front_end.AllocWindowRecord(kind, 0, 2250, 38400);
        record->title = title;
        record->line_count = lines;
        frame_ = std::make_unique<CMDIHelpWnd>(env, doc, true);
        frame_->left()->host = &left_host;
        frame_->right()->host = &right_host;
        frame_->left()->SetFontMetrics(8, 16);
        frame_->right()->SetFontMetrics(8, 16);
        frame_->left()->OnInitialUpdate();
        frame_->right()->OnInitialUpdate();
        frame_->right()->holder.record = record;
        record->owner = &frame_->right()->holder;
        frame_->right()->holder.shows_source = kind == WT_Source || (kind == WT_Execution && !title.empty());
        return *frame_;
    }
    LineView &right() { return *frame_->right(); }
    LineView &left() { return *frame_->left(); }
    std::unique_ptr<CMDIHelpWnd> frame_;
};

}  // namespace zel::ruk::test
