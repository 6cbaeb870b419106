/*
 * Sends blocks of configuration data from a file to the debug target, selects and lists the
 * target's configurations, and parses a version requirement from text. Loading opens the file and
 * hands it to the sender, which passes header and body on in small pieces. Loading by path,
 * selecting and listing first require DbgCap_Config. A failure ends the work at once, and nothing
 * already sent is taken back.
 */
#include "dbg/target/config_data.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbg/target/dbg_errors.h"
#include "runtime/byteorder.h"
#include "runtime/strutil.h"

namespace {

// The magic word says the block's byte order.
constexpr uint32_t kMagic = 0x01234567u;
constexpr uint32_t kPiece = 256;

// A short read: 4150 after a read error, else the file is malformed.
int short_read(FILE *file) { return std::ferror(file) ? ErrMess_FileReadFail : ErrMess_BadConfigData; }

}  // namespace

int Dbg_SendConfigData(DebuggerRoot *root, FILE *file) {
    unsigned char header[8];
    size_t got = std::fread(header, 1, 8, file);
    // An empty file is an error, whereas zero bytes after a complete block end the loop normally.
    if (got == 0) return ErrMess_FileReadFail;
    while (got == 8) {
        // Bytes 67 45 23 01 mark a little-endian block, 01 23 45 67 a big-endian one. Each block
        // is tested anew, so one file may mix both.
        const bool little = zel::load_u32_le(header) == kMagic;
        if (!little && zel::load_u32_be(header) != kMagic) return ErrMess_BadConfigData;
        const uint32_t length = zel::load_u32(header + 4, !little);
        // The length counts the 8 header bytes; a smaller value would make length - 8 wrap to a
        // huge count.
        if (length < 8) return ErrMess_BadConfigData;
        if (Dbg_QEVAddConfig(root, length) != 0) return ErrMess_ConfigLoadFail;
        if (Dbg_QEVLoadConfigData(root, 8, reinterpret_cast<const char *>(header)) != 0) return ErrMess_ConfigLoadFail;
        char piece[kPiece];
        // A length of 600 leaves 592 body bytes, sent as 256, 256 and 80.
        for (uint32_t left = length - 8; left > 0;) {
            uint32_t want = left < kPiece ? left : kPiece;
            if (std::fread(piece, 1, want, file) != want) return short_read(file);
            if (Dbg_QEVLoadConfigData(root, want, piece) != 0) return ErrMess_ConfigLoadFail;
            left -= want;
        }
        got = std::fread(header, 1, 8, file);
    }
    if (got != 0) return short_read(file);
    return 0;
}

int Dbg_LoadConfigData(ProcessorState *state, const char *path) {
    if (!(state->capabilities & DbgCap_Config)) return ErrMess_InadequateTarget;
    FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return ErrMess_FileNotFound;
    int result = Dbg_SendConfigData(state->root, file);
    std::fclose(file);
    return result;
}

int Dbg_SelectConfig(ProcessorState *state, uint32_t kind, const char *name, uint32_t version, uint32_t match,
                     uint32_t *out_version) {
    if (!(state->capabilities & DbgCap_Config)) return ErrMess_InadequateTarget;
    if (int answer = Dbg_QEVSelectConfig(state->root, kind, name, version, match, out_version)) return answer;
    if (state->ops.FetchCoprocessorDescriptions)
        if (int r = state->ops.FetchCoprocessorDescriptions(state)) return r;
    return Dbg_ReadCapabilities(state);
}

int Dbg_ListConfigs(ProcessorState *state, int (*function)(ProcessorState *, const QEVConfigEntry *, void *),
                    void *argument) {
    if (!(state->capabilities & DbgCap_Config)) return ErrMess_InadequateTarget;
    uint32_t count = 0;
    if (int e = Dbg_QEVModuleInfo(state, QEVInfo_ConfigCount, &count, nullptr)) return e;
    for (uint32_t index = 0; index < count; index++) {
        // The call gets a pointer, so it is given a copy and cannot disturb the loop index.
        uint32_t asked = index;
        QEVConfigEntry entry{};
        if (int e = Dbg_QEVModuleInfo(state, QEVInfo_ConfigEntry, &asked, &entry)) return e;
        entry.name[sizeof entry.name - 1] = 0;  // the target's text may run to the end
        if (int r = function(state, &entry, argument)) return r;
    }
    return 0;
}

// Accepts "any" (match 0, version 0), a number (match 1) or a number with a plus (match 2): "0x10
// +" gives match 2, version 16. The outputs are written only on success.
int Dbg_ParseConfigVersion(const char *text, uint32_t *out_match, uint32_t *out_version) {
    if (!text) return ErrMess_Syntax;
    const char *p = zel::text_skip_blanks(text);
    if (zel::text_compare_nocase_n(p, "any", 3) == 0) {
        p = zel::text_skip_blanks(p + 3);
        if (*p) return ErrMess_Syntax;
        *out_match = 0;
        *out_version = 0;
        return 0;
    }
    // A leading digit is required because strtoull would also take a sign and turn "-1" into a
    // huge value.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return ErrMess_Syntax;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 0);
    if (errno || v > 0xFFFFFFFFull) return ErrMess_Syntax;
    p = zel::text_skip_blanks(end);
    uint32_t match = 1;
    if (*p == '+') {
        match = 2;
        p = zel::text_skip_blanks(p + 1);
    }
    if (*p) return ErrMess_Syntax;
    *out_match = match;
    *out_version = static_cast<uint32_t>(v);
    return 0;
}
