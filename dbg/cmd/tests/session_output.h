// What an interpreter session printed, for the interpreter's tests:
// printed text as it is, messages in brackets.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dbg/cmd/interpreter.h"
#include "dbg/tests/capture_host.h"

namespace zeltest {

inline std::string session_output(const CaptureHost &host, size_t mark) {
    std::string out;
    for (size_t i = mark; i < host.log.size(); ++i) {
        const std::string &e = host.log[i];
        if (e.rfind("PrintText ", 0) == 0) out += e.substr(10);
        else if (e.rfind("PrintMessage ", 0) == 0) out += "[" + e.substr(13) + "]";
    }
    return out;
}

// Runs a line, expecting its result; what it printed.
inline std::string session_line(InterpreterContext *cmd, CaptureHost &host, const std::string &line, int expect = 0) {
    size_t mark = host.log.size();
    EXPECT_EQ(Cmd_ExecuteLine(cmd, line.c_str(), &host), expect) << line;
    return session_output(host, mark);
}

}  // namespace zeltest
