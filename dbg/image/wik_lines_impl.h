// The step walker of WIK fragments, shared by the reader (file byte order)
// and the line operations (host byte order).
#pragma once
#include <cstring>

#include "runtime/byteorder.h"

template <class Step>
bool Wik_WalkSteps(const uint8_t *p, const uint8_t *end, uint32_t version, bool big, Step &&step) {
    while (p < end) {
        if (end - p < 2) return false;
        // A zero first byte with 0 or 64 after it announces a long step with 16-bit values. This
        // test must come before the column test below, which would also accept 64.
        if (p[0] == 0 && (p[1] == 0 || (p[1] == 64 && version >= 3))) {
            const bool with_column = p[1] == 64;
            if (end - p < (with_column ? 8 : 6)) return false;
            const uint16_t line = zel::load_u16(p + 2, big), advance = zel::load_u16(p + 4, big);
            if (with_column) step(advance, int32_t(line), 2, zel::load_u16(p + 6, big));
            else step(advance, int32_t(line), 0, 0);
            p += with_column ? 8 : 6;
        } else if (version >= 3 && p[1] >= 64) {
            // From version 3 on, a second byte of 64 or more moves the column: 70 means 6 columns
            // on. In older tables the same byte advances 70 lines.
            step(p[0], 0, 1, p[1] - 64u);
            p += 2;
        } else {
            step(p[0], int32_t(p[1]), 0, 0);
            p += 2;
        }
    }
    return true;
}

inline uint32_t Wik_HostWord(const uint8_t *p) {
    // Copying instead of casting lets p have any alignment.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline bool Wik_HostIsBig() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; }

template <class Row>
bool Wik_ForEachRow(const uint8_t *f, uint32_t version, Row &&row) {
    const uint32_t size = Wik_HostWord(f), code_start = Wik_HostWord(f + 12), code_size = Wik_HostWord(f + 16);
    WikRow r{code_start, code_start, Wik_HostWord(f + 4), 1, 0};
    bool stopped = false;
    Wik_WalkSteps(f + WikFragmentHeader, f + size, version, Wik_HostIsBig(),
                  [&](uint32_t advance, int32_t line_advance, int column_kind, uint32_t column) {
                      // The walker cannot be halted, so the steps left after a stop are ignored.
                      if (stopped) return;
                      // A step's advance closes the current row, while its line and column changes
                      // describe the row that follows.
                      r.end = r.start + advance;
                      if (row(r)) {
                          stopped = true;
                          return;
                      }
                      r.start = r.end;
                      // Rows that stay on one line count up its statements; a line change starts
                      // again at 1.
                      r.statement = line_advance ? 1 : uint16_t(r.statement + 1);
                      r.line += uint32_t(line_advance);
                      if (version >= 3) {
                          if (column_kind == 0) r.column = 1;
                          else if (column_kind == 1) r.column = uint16_t(r.column + column);
                          else r.column = uint16_t(column);
                      }
                  });
    if (stopped) return true;
    // The code after the last step belongs to the last row.
    if (r.start < code_start + code_size) {
        // With 16 bytes of code and steps advancing 4 and 8, the rows are 0-4, 4-12 and this one,
        // 12-16.
        r.end = code_start + code_size;
        return row(r);
    }
    return false;
}
