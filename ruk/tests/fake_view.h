// A line view for the core's tests: records what the hooks ask of it in
// one journal shared by the views of a test.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "ruk/core/front_end.h"

namespace zel::ruk {

// Keeps titles, text, highlights and the current line as plain state a test can read back, while
// requests such as refills and repaints only leave a journal line. Tests steer the answers through
// fill_answer, typed, interrupt and on_close. Journal lines start with the view's name, so the
// order of calls across several views can be checked; highlight changes and appended text leave no
// line.
struct FakeView : LineViewPort {
    std::string name;
    std::vector<std::string> *journal;
    WindowHolder holder;
    std::string title, text;
    struct Highlight {
        uint32_t key;
        int line, column;
        uint32_t colour;
    };
    std::vector<Highlight> highlights;
    std::deque<int> typed;  // ReadChar's answers
    int current_line = -1;
    int fill_answer = 0;
    bool interrupt = false;
    std::function<void(FakeView &)> on_close;

    // The holder points back at this object, so a copied or moved view would carry a holder still
    // aimed at the old one. The journal is not owned and may be null, which turns Note off.
    FakeView(std::string n, std::vector<std::string> *j) : name(std::move(n)), journal(j) { holder.view = this; }
    void Note(const std::string &what) {
        if (journal) journal->push_back(name + ": " + what);
    }
    WindowHolder &Holder() override { return holder; }
    std::string FrameTitle() override { return title; }
    void SetFrameTitle(const std::string &t) override {
        title = t;
        Note("title " + t);
    }
    void CloseFrame() override {
        Note("close frame");
        if (on_close) on_close(*this);
    }
    void Refill() override { Note("refill"); }
    int GoToLine(int line) override {
        current_line = line;
        Note("go to " + std::to_string(line));
        return 0;
    }
    void VisibleLines(int &first, int &count) override {
        first = 0;
        count = 10;
    }
    int Fill(int first, int count) override {
        Note("fill " + std::to_string(first) + " " + std::to_string(count));
        return fill_answer;
    }
    void LoadLines() override { Note("load lines"); }
    void Repaint() override { Note("repaint"); }
    void AddHighlight(uint32_t key, int line, int column, uint32_t colour) override {
        highlights.push_back({key, line, column, colour});
    }
    // One shared bit is enough: bits 0x6 removes keys 0x2 and 0x5 but keeps 0x1, and bits 0
    // removes nothing.
    void DeleteHighlights(uint32_t bits) override {
        std::erase_if(highlights, [bits](const Highlight &h) { return (h.key & bits) != 0; });
    }
    // Needs the whole key to match, and drops every highlight added under it, since AddHighlight
    // accepts duplicates.
    void DeleteHighlight(uint32_t key) override {
        std::erase_if(highlights, [key](const Highlight &h) { return h.key == key; });
    }
    void ClearHighlights() override { highlights.clear(); }
    void SetPageFromLine(int line) override { Note("page " + std::to_string(line)); }
    void CollapseSelection() override {}
    void Append(const std::string &t) override { text += t; }
    void ShowConsole() override {}
    int ReadChar() override {
        if (typed.empty()) return -1;
        int c = typed.front();
        typed.pop_front();
        return c;
    }
    bool InterruptRequested() override { return interrupt; }
};

}  // namespace zel::ruk
