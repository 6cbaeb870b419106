/*
 * Answers the semihosting calls of a target program: files, console, clock, temporary names and
 * commands on the host. semihost_dispatch recognises the trap by its number, takes the reason from
 * r0 and the argument from r1, loads a four-word parameter block into a Call for the reasons
 * marked as using one, runs the matching code and puts the result in r0. What lasts between calls
 * is in razevoz_semihost: the open slots, the last error number, the temporary names and the
 * settings. Reasons outside 1 to 22 switch the processor mode or end in a stop with a report.
 */
#include "semihost.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/process.h"
#include "runtime/byteorder.h"

namespace {

// Reads as -1 in the target. Host calls that fail with -1 give the same word when cast to
// uint32_t, so their results are passed on unchanged.
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kWriteStringLimit = 64 * 1024;  // reason 4 stops here without a NUL
constexpr uint32_t kModeSvc = 0x13;

struct Call {
    semihost_target &target;
    razevoz_semihost *s;
    uint32_t w[4] = {};

    uint32_t word(const uint8_t *p) const { return zel::load_u32(p, target.big_endian()); }
    void put_word(uint8_t *p, uint32_t v) const { zel::store_u32(p, v, target.big_endian()); }
    bool read_block(uint32_t address) {
        // All four words are read whatever the call uses, so 16 bytes must be readable at the
        // address even for close, which needs just w[0].
        uint8_t b[16];
        if (!target.read(address, b, 16)) return false;
        for (int i = 0; i < 4; i++) w[i] = word(b + 4 * i);
        return true;
    }
    // Has to follow the host call directly, before anything else can change errno. It runs after
    // successful calls too, so a success can also alter the number reason 19 answers.
    void set_errno() { s->error_number = errno; }

    // Handles are slot index plus 1, so 0 is never valid. A bad handle sets the error number here,
    // and the caller just answers kFail.
    razevoz_semihost::Slot *slot(uint32_t handle) {
        if (handle < 1 || handle > SEMIHOST_SLOTS || s->slots[handle - 1].kind == razevoz_semihost::FREE) {
            s->error_number = 9;
            return nullptr;
        }
        return &s->slots[handle - 1];
    }
    // A name of length bytes at address; false when missing or too long.
    bool name(uint32_t address, uint32_t length, std::string &out) {
        if (!address || length >= SEMIHOST_BUFFER) return false;
        std::vector<char> b(length);
        if (length && !target.read(address, b.data(), length)) return false;
        out.assign(b.data(), strnlen(b.data(), length));
        return true;
    }

    void console_write(const char *p, uint32_t n) {
        const QEVHostOSInterface *h = s->host;
        if (!h) return;
        if (h->Write) h->Write(h->HostArg, p, int32_t(n));
        else if (h->WriteChar)
            for (uint32_t i = 0; i < n; i++) h->WriteChar(h->HostArg, (unsigned char)p[i]);
    }

    uint32_t open() {
        std::string file;
        // The length is tested before 1 is added: 0xFFFFFFFF plus 1 would wrap to 0 and pass as an
        // empty name.
        if (w[2] >= SEMIHOST_BUFFER || !name(w[0], w[2] + 1, file)) return kFail;
        const uint32_t mode = w[1] & 0xF;
        static const char *const c_modes[12] = {"r", "rb", "r+", "r+b", "w", "wb", "w+", "w+b", "a", "ab", "a+", "a+b"};
        razevoz_semihost::Kind kind = razevoz_semihost::FILE_STREAM;
        // The name :tt means the console just for modes 0, 1, 4 and 5; with another mode it goes
        // on as a file name.
        if (file == ":tt" && mode <= 1) kind = razevoz_semihost::CONSOLE_IN;
        else if (file == ":tt" && (mode == 4 || mode == 5)) kind = razevoz_semihost::CONSOLE_OUT;
        int free_slot = -1;
        for (int i = 0; i < SEMIHOST_SLOTS && free_slot < 0; i++) {
            const razevoz_semihost::Slot &sl = s->slots[i];
            // A console open can share a slot of its kind with the same binary bit, so repeated
            // opens need not use up the table. The first match in order wins, so a free slot with
            // a lower index is taken instead.
            if (sl.kind == razevoz_semihost::FREE ||
                (kind != razevoz_semihost::FILE_STREAM && sl.kind == kind && (sl.mode & 1) == (mode & 1)))
                free_slot = i;
        }
        if (free_slot < 0) {
            s->error_number = 24;
            return kFail;
        }
        razevoz_semihost::Slot &sl = s->slots[free_slot];
        if (kind == razevoz_semihost::FILE_STREAM) {
            if (mode >= 12) {
                s->error_number = EINVAL;
                return kFail;
            }
            FILE *f = std::fopen(file.c_str(), c_modes[mode]);
            set_errno();
            if (!f) return kFail;
            sl.file = f;
        }
        sl.kind = kind;
        // Bit 0 keeps the binary flag. Bits 1 and 2 start clear; read and write set them to note
        // which of the two came last.
        sl.mode = uint8_t(mode & 1);
        return uint32_t(free_slot + 1);
    }

    uint32_t close() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        // A console slot stays in use, since other opens may share it.
        if (sl->kind != razevoz_semihost::FILE_STREAM) return 0;
        const int rc = std::fclose(sl->file);
        set_errno();
        *sl = {};
        return uint32_t(rc);
    }

    uint32_t write_string(uint32_t address) {
        for (uint32_t done = 0; done < kWriteStringLimit; done += 4) {
            char b[4];
            if (!target.read(address + done, b, 4)) return 0;
            for (char c : b) {
                if (!c) return 0;
                console_write(&c, 1);
            }
        }
        return 0;
    }

    // The result is the number of bytes not written, so 0 is success: when 100 are asked and
    // fwrite takes 60, the answer is 40.
    uint32_t write() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        if (sl->kind == razevoz_semihost::CONSOLE_IN) {
            s->error_number = EBADF;
            return w[2];
        }
        // C requires a positioning call between a read and a following write on one stream;
        // seeking by 0 does that without moving. read does the same after a write.
        if (sl->kind == razevoz_semihost::FILE_STREAM && (sl->mode & 2)) std::fseek(sl->file, 0, SEEK_CUR);
        sl->mode = uint8_t((sl->mode & 1) | 4);
        uint32_t left = w[2], address = w[1];
        char buffer[SEMIHOST_BUFFER];
        while (left) {
            const uint32_t n = left < uint32_t(SEMIHOST_BUFFER) ? left : uint32_t(SEMIHOST_BUFFER);
            if (!target.read(address, buffer, n)) return left;
            uint32_t written = n;
            if (sl->kind == razevoz_semihost::CONSOLE_OUT) console_write(buffer, n);
            else written = uint32_t(std::fwrite(buffer, 1, n, sl->file));
            if (written < n) {
                set_errno();
                return left - written;
            }
            left -= n;
            address += n;
        }
        return 0;
    }

    // Answers the bytes not read: 10 asked and 4 got gives 6, and when nothing is left the full
    // count comes back.
    uint32_t read() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        if (sl->kind == razevoz_semihost::FILE_STREAM && (sl->mode & 4)) std::fseek(sl->file, 0, SEEK_CUR);
        sl->mode = uint8_t((sl->mode & 1) | 2);
        uint32_t left = w[2], address = w[1];
        char buffer[SEMIHOST_BUFFER];
        while (left) {
            // One byte of the buffer is held back for the NUL that ends a console line, which is
            // why ReadLine is offered n + 1.
            const uint32_t n = left < uint32_t(SEMIHOST_BUFFER - 1) ? left : uint32_t(SEMIHOST_BUFFER - 1);
            uint32_t got;
            if (sl->kind == razevoz_semihost::FILE_STREAM) {
                got = uint32_t(std::fread(buffer, 1, n, sl->file));
            } else {
                const QEVHostOSInterface *h = s->host;
                const char *line = h && h->ReadLine ? h->ReadLine(h->HostArg, buffer, int32_t(n + 1)) : nullptr;
                got = line ? uint32_t(strnlen(buffer, n)) : 0;
            }
            if (got && !target.write(address, buffer, got)) return left;
            // A short console line ends the read as well: 3 characters for a request of 80 answer
            // 77.
            if (got < n) {
                set_errno();
                return left - got;
            }
            left -= n;
            address += n;
        }
        return 0;
    }

    uint32_t seek() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        if (sl->kind != razevoz_semihost::FILE_STREAM) {
            s->error_number = ESPIPE;
            return kFail;
        }
        const int rc = std::fseek(sl->file, long(w[1]), SEEK_SET);
        set_errno();
        return rc ? kFail : 0;
    }

    uint32_t flush() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        if (sl->kind != razevoz_semihost::FILE_STREAM) return 0;
        const int rc = std::fflush(sl->file);
        set_errno();
        return uint32_t(rc);
    }

    uint32_t length() {
        razevoz_semihost::Slot *sl = slot(w[0]);
        if (!sl) return kFail;
        if (sl->kind != razevoz_semihost::FILE_STREAM) {
            s->error_number = ESPIPE;
            return kFail;
        }
        const long here = std::ftell(sl->file);
        long size = -1;
        if (here >= 0 && std::fseek(sl->file, 0, SEEK_END) == 0) size = std::ftell(sl->file);
        // errno is kept before the position is restored, so the restoring seek cannot overwrite
        // it. A size of -1 goes out as kFail.
        set_errno();
        if (here >= 0) std::fseek(sl->file, here, SEEK_SET);
        return uint32_t(size);
    }

    uint32_t temp_name() {
        std::string &n = s->temp_names[w[1] & 0xFF];
        if (n.empty()) {
            char b[32];
            // Built from the process and the low 8 bits of the identifier: process 1234567 and
            // identifier 7 give /tmp/sh34567007. That is 15 characters, so 16 bytes of room are
            // needed. The name is remembered for the next request, and no file is created.
            std::snprintf(b, sizeof b, "/tmp/sh%05u%03u", unsigned(::getpid() % 100000), unsigned(w[1] & 0xFF));
            n = b;
        }
        if (w[2] < n.size() + 1) return kFail;  // room for the NUL too
        return target.write(w[0], n.c_str(), uint32_t(n.size() + 1)) ? 0 : kFail;
    }

    uint32_t remove() {
        std::string file;
        if (!name(w[0], w[1], file)) return kFail;
        const int rc = std::remove(file.c_str());
        set_errno();
        return uint32_t(rc);
    }

    uint32_t rename() {
        std::string from, to;
        if (w[1] >= SEMIHOST_BUFFER / 2 || w[3] >= SEMIHOST_BUFFER / 2) return kFail;
        if (!name(w[0], w[1], from) || !name(w[2], w[3], to)) return kFail;
        const int rc = std::rename(from.c_str(), to.c_str());
        set_errno();
        return uint32_t(rc);
    }

    // The command runs as the host's shell's command line: that is the
    // call's job, and the configuration has to allow it. Its output goes
    // to the program's console; it reads no input.
    uint32_t system() {
        if (!s->host_commands) {
            if (!s->told_no_commands) {
                static const char text[] =
                    "Host commands are disabled: the program's system call answers -1. "
                    "Set SEMIHOST_COMMANDS=TRUE in the configuration to allow them.\n";
                console_write(text, sizeof text - 1);
                s->told_no_commands = true;
            }
            return kFail;
        }
        // A zero command address asks whether commands can be run at all; 1 says yes.
        if (!w[0]) return 1;
        std::string command;
        if (!name(w[0], w[1], command)) return kFail;
        int fds[2];
        if (int e = zel::open_pipe(fds)) {
            s->error_number = e;
            return kFail;
        }
        const char *const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        zel::child_stdio io;
        io.in = zel::child_none;
        io.out = io.err = fds[1];
        pid_t pid = 0;
        const int e = zel::spawn_child(argv, io, &pid);
        ::close(fds[1]);
        if (e) {
            ::close(fds[0]);
            s->error_number = e;
            return kFail;
        }
        char buffer[SEMIHOST_BUFFER];
        // The loop ends when the last write end of the pipe closes, so this process had to close
        // its own copy first.
        for (long n; (n = zel::read_retry(fds[0], buffer, sizeof buffer)) > 0;) console_write(buffer, uint32_t(n));
        ::close(fds[0]);
        // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise
        // never exit.
        const int status = zel::wait_child(pid);
        s->error_number = status < 0 ? ECHILD : 0;
        return uint32_t(status);
    }

    uint32_t command_line() {
        std::string line = s->command_line;
        // The cut leaves room for the NUL: for a buffer of 8, a line of 10 characters is cut to 7
        // and 8 bytes are written.
        if (w[1] && line.size() + 1 > w[1]) line.resize(w[1] - 1);
        return target.write(w[0], line.c_str(), uint32_t(line.size() + 1)) ? 0 : kFail;
    }

    uint32_t heap_info() {
        const uint32_t top = s->top_of_memory;
        uint8_t b[16];
        // With the top at 0x80000 the words are 0, 0x7C000, 0x80000 and 0x7C000. They go to the
        // address held in the first parameter word, not to r1 itself.
        put_word(b, 0);
        put_word(b + 4, top - 0x4000);
        put_word(b + 8, top);
        put_word(b + 12, top - 0x4000);
        return target.write(w[0], b, 16) ? w[0] : kFail;
    }
};

}  // namespace

razevoz_semihost *razevoz_semihost_new(const QEVHostOSInterface *host) {
    razevoz_semihost *s = new razevoz_semihost;
    // The pointer is kept, not a copy, so the interface must outlive its use by the state. It may
    // be null: console output is then dropped and console input gives nothing.
    s->host = host;
    return s;
}

void razevoz_semihost_free(razevoz_semihost *state) { delete state; }

void razevoz_semihost_set_top(razevoz_semihost *state, uint32_t top) { state->top_of_memory = top; }

void razevoz_semihost_allow_commands(razevoz_semihost *state, bool allowed) { state->host_commands = allowed; }

void razevoz_semihost_set_cmdline(razevoz_semihost *state, const char *text) {
    state->command_line = text ? std::string(text, strnlen(text, SEMIHOST_BUFFER - 1)) : std::string();
}

int semihost_dispatch(semihost_target &target, razevoz_semihost *s, uint32_t comment, bool quill, uint32_t *report) {
    if (quill ? (comment & 0xFF) != s->quill_trap : (comment & 0xFFFFFF) != s->zel_trap) return SEMIHOST_NOT_CALL;
    const uint32_t reason = target.reg(QEVMode_Current, 0), r1 = target.reg(QEVMode_Current, 1);
    Call c{target, s};
    if (reason >= 1 && reason <= 22) {
        uint32_t result = kFail;
        // Reason 3 takes r1 as the address of its character, and 7, 16, 17 and 19 use no argument,
        // so no block is read for them.
        const bool block = reason != 3 && reason != 7 && reason != 16 && reason != 17 && reason != 19;
        if (!block || c.read_block(r1)) {
            switch (reason) {
            case 1: result = c.open(); break;
            case 2: result = c.close(); break;
            case 3: {
                char ch;
                if (target.read(r1, &ch, 1)) {
                    c.console_write(&ch, 1);
                    result = uint8_t(ch);
                }
                break;
            }
            case 4: result = c.write_string(r1); break;
            case 5: result = c.write(); break;
            case 6: result = c.read(); break;
            case 7: {
                const QEVHostOSInterface *h = s->host;
                result = h && h->ReadChar ? uint32_t(h->ReadChar(h->HostArg)) : kFail;
                break;
            }
            // Just the exact word 0xFFFFFFFF is an error status; 0xFFFFFFFE answers 0.
            case 8: result = c.w[0] == kFail ? 1 : 0; break;
            case 9: {
                razevoz_semihost::Slot *sl = c.slot(c.w[0]);
                result = !sl ? kFail : sl->kind == razevoz_semihost::FILE_STREAM ? 0 : 1;
                break;
            }
            case 10: result = c.seek(); break;
            case 11: result = c.flush(); break;
            case 12: result = c.length(); break;
            case 13: result = c.temp_name(); break;
            case 14: result = c.remove(); break;
            case 15: result = c.rename(); break;
            case 16: {
                const std::time_t now = std::time(nullptr);
                // The difference is in whole seconds, so the answer moves in steps of 100: 3
                // seconds after the start it is 300. A failed clock leaves kFail.
                if (now == std::time_t(-1) || s->start == std::time_t(-1)) c.set_errno();
                else result = uint32_t((now - s->start) * 100);
                break;
            }
            case 17: result = uint32_t(std::time(nullptr)); break;
            case 18: result = c.system(); break;
            case 19: result = uint32_t(s->error_number); break;
            case 21: result = c.command_line(); break;
            case 22: result = c.heap_info(); break;
            default: break;  // 20
            }
        }
        target.set_reg(QEVMode_Current, 0, result);
        return SEMIHOST_SERVED;
    }
    if (reason == 23) {  // enter SVC mode
        uint32_t spsr = target.spsr();
        // The calling mode's stack pointer is read while the SPSR still names that mode, and is
        // given to SVC mode below so that the program keeps its stack.
        const uint32_t stack = target.reg(spsr & 0x1F, 13);
        // Just the low four bits change: mode 0x10 becomes 0x13, and the flags and other bits
        // stay.
        spsr = (spsr & ~0xFu) | 3;
        target.set_spsr(spsr);
        target.set_reg(QEVMode_Current, 0, 0);
        target.set_reg(kModeSvc, 13, stack);
        return SEMIHOST_SERVED;
    }
    // *report is written just on this path, together with SEMIHOST_STOP; the registers stay as
    // they were.
    if (reason == 24) *report = r1;
    else if (reason == 25 || reason == 32) *report = SEMIHOST_REPORT_UNSUPPORTED;
    else *report = SEMIHOST_REPORT_UNKNOWN;
    return SEMIHOST_STOP;
}
