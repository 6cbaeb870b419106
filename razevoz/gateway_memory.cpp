// Target memory through the probe's binary dump and download, and the
// target byte-order rule: word and halfword dumps come most significant
// byte first.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gateway.h"
#include "runtime/byteorder.h"

// Moves target memory in binary form, each transfer opened by a text command and closed by a text
// answer. razevoz_read_memory cuts a request into pieces for dump, while the word and halfword
// readers go through read_grouped, which handles unaligned ends and puts little-endian groups in
// address order. razevoz_write_memory streams blocks until done or until the probe asks it to
// stop. The flag here affects only the razevoz_swap helpers and is separate from the session's
// byte order.
bool razevoz_byte_swap = false;

namespace {

// Both belong to one download and are cleared when the next one starts.
bool g_abort_requested = false, g_abort_sent = false;

// The probe's dump length is 16 bits; pieces stay below it and never
// cross the top of the address space.
constexpr uint32_t kDumpPiece = 65532;

void drop_waiting(razevoz_connection *c) {
    char skip[1024];
    while (c->source->peek() >= 0 && c->source->receive(false, skip, sizeof skip) > 0) {}
}

// Fetches one piece, framed as a two-byte big-endian length, the data, and a zero length at the
// end. The end address in the command is inclusive: 0x100 bytes at 0xFFFFFF00 end at ffffffff, the
// wrapped sum minus one.
int dump(razevoz_connection *c, uint32_t address, uint32_t count, uint8_t *buffer, int width) {
    char cmd[96];
    std::snprintf(cmd, sizeof cmd, "mo -a%d -d%d; dump -n %lx..%lx\n", width, width, (unsigned long)address,
                  (unsigned long)(address + count - 1));
    razevoz_wire_log(cmd);
    if (int rc = razevoz_send_raw(c, cmd, std::strlen(cmd))) return rc;
    bool first = true;
    for (;;) {
        uint8_t head[2];
        if (int rc = razevoz_receive_exact(c, head, 2)) return rc;
        if (first && head[0] == '!') {
            // The two bytes already taken are handed on, so the text reader sees the answer from
            // its start.
            int rc = razevoz_read_response_from(c, nullptr, nullptr, reinterpret_cast<char *>(head), 2);
            if (!rc) rc = razevoz_check_messages(razevoz_memory_read_table, nullptr);
            return rc ? rc : RZ_BAD_ANSWER;
        }
        uint32_t length = zel::load_u16_be(head);
        if (length == 0) break;
        // A block must be exactly the size asked for, which also keeps the receive below inside
        // the buffer.
        if (length != count) {
            // Refused at once, since what follows cannot be trusted to end;
            // what has come of it is dropped, for the next command's answer.
            drop_waiting(c);
            return RZ_BAD_ANSWER;
        }
        if (int rc = razevoz_receive_exact(c, buffer, length)) return rc;
        first = false;
    }
    // The text answer after the data has to be consumed, or the next command would read it as its
    // own.
    if (int rc = razevoz_read_response(c)) return rc;
    int rc = razevoz_check_messages(razevoz_memory_read_table, nullptr);
    if (!rc && first) rc = RZ_BAD_ANSWER;  // no data at all
    return rc;
}

// Copies bytes [from, from + n) of the aligned group at base.
int partial(uint32_t base, int width, uint32_t from, uint8_t *out, uint32_t n) {
    uint8_t group[4];
    // Read with width 1, so the bytes come in address order and need no reversal, unlike the bulk
    // in read_grouped.
    if (int rc = razevoz_read_memory(razevoz_the_connection, base, uint32_t(width), group, 1)) return rc;
    std::memcpy(out, group + from, n);
    return 0;
}

// Splits the range into a partial head, whole groups and a partial tail. Ten bytes from 0x1003 at
// width 4 become one byte from the group at 0x1000, eight from 0x1004 and one from 0x100C.
int read_grouped(uint32_t address, uint8_t *buffer, uint32_t count, uint32_t width) {
    uint32_t m = address % width;
    uint32_t done = 0;
    if (m) {
        // The minimum covers a request that ends inside its first group.
        uint32_t n = std::min(count, width - m);
        if (int rc = partial(address - m, int(width), m, buffer, n)) return rc;
        done = n;
    }
    uint32_t next = address - m + (m ? width : 0);
    uint32_t bulk = (count - done) / width * width;
    if (bulk) {
        if (int rc = razevoz_read_memory(razevoz_the_connection, next, bulk, buffer + done, int(width))) return rc;
        if (razevoz_the_session && razevoz_the_session->little_endian) {
            if (width == 4) razevoz_reverse32(buffer + done, bulk);
            else razevoz_reverse16(buffer + done, bulk);
        }
        done += bulk;
        next += bulk;
    }
    if (done < count) return partial(next, int(width), 0, buffer + done, count - done);
    return 0;
}

void send_header(uint8_t *header, uint32_t address, uint16_t length) {
    zel::store_u32_be(header, address);
    header[4] = 0;
    header[5] = 1;
    zel::store_u16_be(header + 6, length);
}

}  // namespace

int razevoz_read_memory(razevoz_connection *c, uint32_t address, uint32_t count, uint8_t *buffer, int width) {
    if (!c) return RZ_NO_SESSION;
    while (count) {
        // Needs 64 bits, since from address 0 the distance is 0x100000000.
        uint64_t to_top = 0x100000000ull - address;
        // kDumpPiece is a multiple of 4, so an aligned request stays aligned from piece to piece.
        uint32_t n = uint32_t(std::min<uint64_t>({count, kDumpPiece, to_top}));
        if (int rc = dump(c, address, n, buffer, width)) return rc;
        address += n;
        buffer += n;
        count -= n;
    }
    return 0;
}

int razevoz_read_words(uint32_t address, uint8_t *buffer, uint32_t *count) {
    return read_grouped(address, buffer, *count, 4);
}

int razevoz_read_halfwords(uint32_t address, uint8_t *buffer, uint32_t *count) {
    return read_grouped(address, buffer, *count, 2);
}

int razevoz_write_memory(razevoz_connection *c, uint32_t address, uint32_t count, const uint8_t *buffer, int width) {
    if (!c) return RZ_NO_SESSION;
    g_abort_requested = g_abort_sent = false;
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "mo -a%d -d4; load -n\n", width);
    razevoz_wire_log(cmd);
    if (int rc = razevoz_send_raw(c, cmd, std::strlen(cmd))) return rc;
    char ack;
    if (int rc = razevoz_receive_exact(c, &ack, 1)) return rc;
    // A 1 means the probe is ready for blocks; another byte is the first of a text answer and is
    // passed on to its reader.
    if (ack != 1) {
        int rc = razevoz_read_response_from(c, nullptr, nullptr, &ack, 1);
        if (!rc) rc = razevoz_check_messages(razevoz_download_table, nullptr);
        return rc ? rc : RZ_BAD_ANSWER;
    }
    uint8_t header[8] = {};
    int rc = 0;
    while (count && !rc) {
        if (g_abort_requested) {
            // A length of 0xFFFF in place of the next block tells the probe that the download is
            // broken off.
            zel::store_u16_be(header + 6, 0xFFFF);
            rc = razevoz_send_raw(c, header, 8);
            g_abort_sent = true;
            if (!rc) rc = RZ_ABORTED;
            break;
        }
        // The probe asks to stop with a 0 byte; anything else waits.
        int waiting = c->source->peek();
        if (waiting == 0) {
            char zero;
            razevoz_receive_exact(c, &zero, 1);
            g_abort_requested = true;
            // Goes back to the top, where the abort header is sent before any further block.
            continue;
        }
        uint16_t n = uint16_t(std::min<uint32_t>(count, 4096));
        send_header(header, address, n);
        rc = razevoz_send_raw(c, header, 8);
        if (!rc) rc = razevoz_send_raw(c, buffer, n);
        address += n;
        buffer += n;
        count -= n;
    }
    int end = 0;
    // Eight zero bytes, a header of length 0, end a normal stream. After an abort header the
    // stream is already closed.
    if (!g_abort_sent) {
        static const uint8_t marker[8] = {};
        end = razevoz_send_raw(c, marker, 8);
    }
    // Bytes other than 1 are skipped, among them a stop request that came too late to act on.
    while (!end) {
        char b;
        end = razevoz_receive_exact(c, &b, 1);
        if (!end && b == 1) break;
    }
    if (!end) end = razevoz_read_response(c);
    if (!end) end = razevoz_check_messages(razevoz_download_table, nullptr);
    // An error from the sending loop outranks one from the closing exchange.
    return rc ? rc : end;
}

uint32_t razevoz_swap32(uint32_t w) {
    // With the flag set, 0x11223344 becomes 0x44332211.
    return razevoz_byte_swap ? (w >> 24) | (w >> 8 & 0xFF00) | (w << 8 & 0xFF0000) | (w << 24) : w;
}

uint16_t razevoz_swap16(uint16_t h) { return razevoz_byte_swap ? uint16_t(h >> 8 | h << 8) : h; }

// Copying through memcpy means neither pointer has to be aligned, and both may be the same buffer.
// One to three bytes left over at the end are not copied.
void razevoz_swap_words(void *destination, const void *source, size_t count) {
    auto *d = static_cast<uint8_t *>(destination);
    auto *s = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i + 4 <= count; i += 4) {
        uint32_t w;
        std::memcpy(&w, s + i, 4);
        w = razevoz_swap32(w);
        std::memcpy(d + i, &w, 4);
    }
}

// Works in place whatever razevoz_byte_swap says, and leaves an incomplete last group as it is.
void razevoz_reverse32(uint8_t *b, size_t length) {
    for (size_t i = 0; i + 4 <= length; i += 4) std::reverse(b + i, b + i + 4);
}

void razevoz_reverse16(uint8_t *b, size_t length) {
    for (size_t i = 0; i + 2 <= length; i += 2) std::swap(b[i], b[i + 1]);
}
