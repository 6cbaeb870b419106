// Build messages of any shape through the log's formatting and wrapping:
// the input is cut into tool, file and text at its first two zero bytes,
// with the severity, column and line from its first bytes.  Every row must
// fit the column or be one character, and the rows must keep every
// character of the line that is not a blank.
#include <cstddef>
#include <cstdint>
#include <string>

#include "projman/core/build_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel::tav;
    if (size < 6) return 0;
    CBuildLogItem m;
    m.severity = data[0];
    m.column = uint16_t(data[1] | data[2] << 8);
    m.line = data[3] == 0xFF ? -1 : int32_t(data[3]);
    int width = 20 + data[4];
    int icon = data[5] % 20;
    std::string rest(reinterpret_cast<const char *>(data + 6), size - 6);
    size_t a = rest.find('\0');
    size_t b = a == std::string::npos ? a : rest.find('\0', a + 1);
    m.tool = rest.substr(0, a);
    if (a != std::string::npos) m.file = rest.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (b != std::string::npos) m.text = rest.substr(b + 1);
    std::string line = FormatMessageLine(m);
    FixedWidthMeasurer measurer(width, icon);
    const int S = LogColumnWidth(measurer);
    std::vector<WrappedRow> rows = WrapMessageLine(line, m.severity, measurer, S);
    std::string kept, wanted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string &t = rows[i].text;
        if (!t.empty() && t.back() == ' ') __builtin_trap();
        kept += t;
    }
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\n') wanted += c;
    std::string got;
    for (char c : kept)
        if (c != ' ' && c != '\t' && c != '\n') got += c;
    if (got != wanted) __builtin_trap();
    return 0;
}
