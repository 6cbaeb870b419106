// The test catalogue: made from zeldbg.err, each tag's text is the tag
// followed by the real text's conversions ("ErrMess_BadDbgDataItemPos
// %1$s %2$lx"), so a test sees which message was chosen and with what.
#pragma once
#include <map>
#include <string>

namespace zeltest {

// Loads it once per process.
void load_test_catalogue();

// The tags and texts of zeldbg.err, in file order of first appearance;
// a repeated tag keeps every text (the catalogue check counts them).
std::multimap<std::string, std::string> read_zeldbg_err();

// "TAG conversions..." for a catalogue text.
std::string test_text(const std::string &tag, const std::string &text);

}  // namespace zeltest
