// An editor file of any bytes: decoding then encoding gives the bytes back
// (the CR of each CR LF pair dropped unless every line end was CR LF), and
// both searches agree with a plain scan for a pattern cut from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "projman/core/edit_view.h"
#include "projman/core/text_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zel::tav;
    std::span<const uint8_t> bytes(data, size);
    TextFormat format;
    std::u16string text = DecodeText(bytes, format);
    if (EncodeText(text, format) != StripLineEnds(bytes)) std::abort();
    if (text.empty()) return 0;
    // A pattern of up to 3 characters from the text's middle, and a start.
    size_t at = size_t(data[0]) % text.size();
    std::u16string pat = text.substr(at, 1 + size_t(data[size - 1]) % 3);
    if (pat.find(u'\n') != std::u16string::npos) return 0;
    int64_t from = int64_t(size_t(data[size / 2]) % (text.size() + 1));
    int64_t naive = -1;
    for (size_t i = size_t(from); i + pat.size() <= text.size(); ++i)
        if (text.compare(i, pat.size(), pat) == 0) {
            naive = int64_t(i);
            break;
        }
    if (FindForward(text, pat, from, true) != naive) std::abort();
    // Backward: a match, when found, is a real one; the caret's own line
    // before it is searched first.
    bool wrapped = false;
    int64_t back = FindBackward(text, pat, from, true, wrapped);
    if (back >= 0 && text.compare(size_t(back), pat.size(), pat) != 0) std::abort();
    int64_t line_start = LineIndex(text, LineFromChar(text, from));
    int64_t before = -1;
    for (int64_t i = from - int64_t(pat.size()); i >= line_start; --i)
        if (text.compare(size_t(i), pat.size(), pat) == 0) {
            before = i;
            break;
        }
    if (before >= 0 && back != before) std::abort();
    if (before < 0 && naive >= 0 && naive >= from && back < 0 && LineCount(text) > 1 &&
        LineFromChar(text, naive) != LineFromChar(text, from))
        std::abort();  // a match on another line is always found
    std::u16string copy = text;
    int64_t count = ReplaceAllIn(copy, pat, u"", true);
    if (count < 0 || copy.size() != text.size() - size_t(count) * pat.size()) std::abort();
    return 0;
}
