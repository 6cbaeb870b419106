// A stand-in for the window debugger's view: it logs every WFE_ call in
// order, answers from a script, and closes a window as the view does, by
// Vnt_CloseWindow on the record inside the hook.
#pragma once
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ruk/layer/vnt.h"

namespace zeltest {

// Turns each hook call into one line of text, so a test can check what the layer asked of its view
// and in what order. A hook first calls note, which stores the line and then runs action, and only
// afterwards takes its return value from answers. An action can therefore queue the answer for the
// very call it runs in. Tests read the outcome from log and closed, or pick lines out with calls.
class RecordingFrontEnd : public VntFrontEnd {
  public:
    std::vector<std::string> log;
    std::vector<VntWindow *> closed;                      // records closed, in order
    // Each call uses up one entry: with {1, 0} queued under OpenWindow the first call returns 1,
    // the second 0, and later ones 0 because the queue is empty.
    std::map<std::string, std::deque<int>> answers;       // by hook name; else 0
    // The argument is the whole log line, such as "MarkLines null", so match on its beginning
    // rather than on the bare hook name.
    std::function<void(const std::string &hook)> action;  // runs inside every hook first
    bool close_records = true;

    int OpenWindow(int32_t kind, int32_t argument, const char *title, VntContent *content) override {
        note("OpenWindow " + std::to_string(kind) + " " + hex(uint32_t(argument)) + " " + text(title) +
             (content ? " content" : " -"));
        return answer("OpenWindow");
    }
    int CloseWindow(VntWindow *record) override {
        // The line is built before the record is closed, because name reads the record's kind and
        // title.
        note("CloseWindow " + name(record));
        closed.push_back(record);
        if (close_records) Vnt_CloseWindow(record);
        return answer("CloseWindow");
    }
    int UpdateWindow(VntWindow *record, int32_t line, int32_t show) override {
        note("UpdateWindow " + name(record) + " " + std::to_string(line) + " " + std::to_string(show));
        return answer("UpdateWindow");
    }
    int MarkLines(VntWindow *record) override {
        note("MarkLines " + name(record));
        return answer("MarkLines");
    }
    int DisplayValue(const char *value) override {
        note("DisplayValue " + text(value));
        return answer("DisplayValue");
    }
    int32_t TargetCommsFailure(uintptr_t word1, int32_t code, uintptr_t word3) override {
        note("TargetCommsFailure " + hex(uint32_t(word1)) + " " + std::to_string(code) + " " + hex(uint32_t(word3)));
        return answer("TargetCommsFailure");
    }
    int SelectProcessor(int32_t kind) override {
        note("SelectProcessor " + std::to_string(kind));
        return answer("SelectProcessor");
    }

    // The log lines that begin with a prefix.
    std::vector<std::string> calls(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const std::string &line : log)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

  private:
    static std::string text(const char *t) { return t ? (*t ? t : "\"\"") : "null"; }
    static std::string hex(uint32_t v) {
        char b[16];
        // The # flag adds no prefix to zero: 0 is logged as 0, 0x8000 as 0x8000, and an int32_t
        // argument of -1 as 0xffffffff.
        std::snprintf(b, sizeof b, "%#x", v);
        return b;
    }
    static std::string name(const VntWindow *record) {
        if (!record) return "null";
        return "kind" + std::to_string(record->kind) + (record->title.empty() ? "" : "[" + record->title + "]");
    }
    void note(std::string line) {
        log.push_back(line);
        if (action) action(line);
    }
    int answer(const std::string &hook) {
        auto it = answers.find(hook);
        if (it == answers.end() || it->second.empty()) return 0;
        int a = it->second.front();
        it->second.pop_front();
        return a;
    }
};

}  // namespace zeltest
