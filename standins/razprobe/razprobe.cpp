/*
 * Plays a debug probe over two loopback TCP connections, one for command lines and one for events,
 * with a simulated core behind it. The serve thread pairs the connections and gives each pair a
 * session thread, which splits a line into commands, runs them and answers with text and a prompt
 * that carries the state letter. The r command starts a runner thread that executes the core in
 * slices and reports breaks on the event connection. All sessions and the runner share the core,
 * points, script and logs under mu_, so a thread must be joined only while mu_ is not held.
 */
#include "razprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "runtime/byteorder.h"

namespace razprobe {

namespace {

// The longest a waiting loop sleeps before it looks at the stop flag again, and so roughly how
// long stop() waits for an idle thread.
constexpr int kPollMs = 50;
constexpr int kPairingWaitMs = 2000;

// Binds to the loopback address only. Port 0 lets the system choose a free port, which bound_port
// then reads back. On failure the socket is closed again and the answer is -1.
int listen_on(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t bound_port(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Waits at most ms for a connection.
int accept_within(int fd, int ms, const std::atomic<bool> &stop) {
    // Time is counted in poll steps, not by a clock: 2000 ms is at most 40 polls of 50 ms. A
    // timeout, a stop and a failed accept all answer -1.
    for (int waited = 0; waited < ms && !stop; waited += kPollMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) > 0) return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

// Goes on after a partial send until all n bytes are out. MSG_NOSIGNAL turns a vanished peer into
// a false answer; without it SIGPIPE would by default end the whole process.
bool send_all(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Empty pieces between two separators are kept, but nothing follows a final one: "a;;b;" gives
// "a", "" and "b". Empty text gives no pieces at all, so a caller that takes the first piece must
// pass something non-empty.
std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

// Carriage returns count as blanks, so lines ending in CR LF read like those ending in LF. Text of
// blanks alone gives an empty string.
std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// An empty prefix matches everything, which is why handle_line tests the script's prefixes for
// emptiness before it comes here.
bool starts(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// "r8_fiq" is r8 of FIQ mode; a name without suffix is the user bank's.
bool split_suffix(const std::string &name, std::string &base, uint32_t &mode) {
    using namespace zelulate;
    static const std::pair<const char *, uint32_t> suffixes[] = {{"_usr", MODE_USR}, {"_fiq", MODE_FIQ},
                                                                 {"_irq", MODE_IRQ}, {"_svc", MODE_SVC},
                                                                 {"_abt", MODE_ABT}, {"_und", MODE_UND}};
    base = name;
    mode = MODE_USR;
    for (const auto &s : suffixes)
        if (base.size() > 4 && base.compare(base.size() - 4, 4, s.first) == 0) {
            mode = s.second;
            base.resize(base.size() - 4);
            return true;
        }
    return false;
}

}  // namespace

// One paired connection: the command socket with its input and the event socket.
struct Probe::Link {
    // Plain descriptors with no destructor to close them: serve copies the Link into the session's
    // thread, and that thread closes both sockets when the session ends.
    int command = -1, async = -1;
    // Bytes received but not yet used. It may hold more than the current line, such as the first
    // blocks that follow a "load -n", so every reader of the command socket has to go through it.
    std::string in;
    const std::atomic<bool> *stop;
    bool closed = false;

    // Waits for input and appends what one recv delivers. False means the connection is finished
    // for this session, by a stop, a closed peer or a socket error, and closed then stays set.
    bool more() {
        while (!*stop) {
            pollfd p{command, POLLIN, 0};
            int n = poll(&p, 1, kPollMs);
            if (n == 0) continue;
            char buf[4096];
            ssize_t k = n > 0 ? recv(command, buf, sizeof buf, 0) : -1;
            if (k <= 0) break;
            in.append(buf, size_t(k));
            return true;
        }
        closed = true;
        return false;
    }
    // Takes exactly n bytes, however the network cut them up, and leaves the rest buffered for the
    // next reader. When the connection ends first, what has arrived stays in the buffer and out is
    // not touched.
    bool exact(size_t n, std::string &out) {
        while (in.size() < n)
            if (!more()) return false;
        out = in.substr(0, n);
        in.erase(0, n);
        return true;
    }
};

Probe::Probe() {}

Probe::~Probe() { stop(); }

// Takes a pair of neighbouring ports, commands on p and events on p + 1, for example 40000 and
// 40001. With port 0 a chosen port whose neighbour is taken is given back and another is tried, up
// to 50 times; a port named by the caller gets one attempt. A probe that is already running is
// stopped first.
bool Probe::start(uint16_t port) {
    stop();
    for (int attempt = 0; attempt < 50 && listen_command_ < 0; attempt++) {
        int c = listen_on(port);
        if (c < 0) {
            if (port) return false;
            continue;
        }
        uint16_t p = bound_port(c);
        // Port 65535 has no neighbour: adding 1 would wrap to 0, which asks the system for an
        // unrelated port.
        int a = p < 65535 ? listen_on(uint16_t(p + 1)) : -1;
        if (a < 0) {
            close(c);
            if (port) return false;
            continue;
        }
        listen_command_ = c;
        listen_async_ = a;
        port_ = p;
    }
    if (listen_command_ < 0) return false;
    // Must be cleared before the thread starts, since stop() above has set it and serve would
    // return at once.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

// The order matters. The serving thread is joined first because it adds to sessions_, then the
// sessions because they can start a run, then the runner; the listening sockets are closed once
// nobody accepts on them. A second call finds nothing left to do.
void Probe::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread &t : sessions_) t.join();
    sessions_.clear();
    end_run();
    if (listen_command_ >= 0) close(listen_command_);
    if (listen_async_ >= 0) close(listen_async_);
    listen_command_ = listen_async_ = -1;
}

std::string Probe::command_log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

// Clears the recorded download block lengths along with the command text.
void Probe::clear_log() {
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
    blocks_.clear();
}

std::vector<uint32_t> Probe::blocks() {
    std::lock_guard<std::mutex> lock(mu_);
    return blocks_;
}

void Probe::serve() {
    while (!stop_) {
        Link link;
        link.stop = &stop_;
        // The long limit stands for waiting until stopped; should it run out, the loop simply
        // starts again.
        link.command = accept_within(listen_command_, 1 << 30, stop_);
        if (link.command < 0) continue;
        link.async = accept_within(listen_async_, kPairingWaitMs, stop_);
        bool paired = false;
        if (link.async >= 0) {
            // The event connection names the command connection it belongs to.
            uint8_t msg[6];
            size_t got = 0;
            for (int waited = 0; got < 6 && waited < kPairingWaitMs && !stop_; waited += kPollMs) {
                pollfd p{link.async, POLLIN, 0};
                if (poll(&p, 1, kPollMs) <= 0) continue;
                ssize_t k = recv(link.async, msg + got, 6 - got, 0);
                if (k <= 0) break;
                got += size_t(k);
            }
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            getpeername(link.command, reinterpret_cast<sockaddr *>(&peer), &len);
            paired = got == 6 && std::memcmp(msg, &peer.sin_addr.s_addr, 4) == 0 &&
                     std::memcmp(msg + 4, &peer.sin_port, 2) == 0;
        }
        // An event connection that is late, short or names another command connection costs the
        // client both sockets, so no session runs with half a pair.
        if (!paired) {
            refused_++;
            close(link.command);
            if (link.async >= 0) close(link.async);
            continue;
        }
        sessions_.emplace_back([this, link]() mutable {
            session(link);
            close(link.command);
            close(link.async);
        });
    }
}

// Serves one connection until it closes, the probe stops or a command ends it. Only the bytes up
// to the newline are taken from the buffer; whatever follows is left for the next line or for a
// download.
void Probe::session(Link &link) {
    for (;;) {
        size_t nl;
        while ((nl = link.in.find('\n')) == std::string::npos)
            if (!link.more()) return;
        std::string line = link.in.substr(0, nl + 1);
        link.in.erase(0, nl + 1);
        if (!handle_line(link, line)) return;
    }
}

// Dresses a text as the script wants it: an optional NUL byte in front, an optional comment
// behind, then the scripted line end. It reads script_, so the caller must hold mu_.
std::string Probe::answer_line(const std::string &text) const {
    std::string s;
    if (script_.nuls) s += '\0';
    s += text;
    if (script_.comments) s += " # fake probe";
    return s + script_.line_end;
}

// Answers one command line; false when the connection ends.
bool Probe::handle_line(Link &link, const std::string &line) {
    std::string out, events;
    bool closing = false, chunks = false;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        log_ += line;
        const std::string text = trim(line.substr(0, line.size() - 1));
        // Matched against the start of the whole line, not against each command in it. The line is
        // already in the log, so a dropped command can still be seen there.
        if (!script_.drop_on.empty() && starts(text, script_.drop_on.c_str())) return false;
        if (!script_.delay_on.empty() && starts(text, script_.delay_on.c_str())) delay = script_.delay_ms;
        // Taken and cleared in one step under the lock, so each queued event goes out once, ahead
        // of the answer to the next line that is not dropped.
        for (const std::string &e : script_.async_events) events += e;
        script_.async_events.clear();
    }
    if (!events.empty()) {
        send_all(link.async, events.data(), events.size());
        // Lets the events arrive before the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    for (const std::string &part : split(line.substr(0, line.size() - 1), ';')) {
        const std::string cmd = trim(part);
        if (cmd.empty()) continue;
        std::string answer;
        // Called without mu_, so a hook may use the methods that lock it. Its answer is added as
        // it is, without answer_line, and the command then skips the normal handling.
        if (hook && hook(cmd, answer)) {
            out += answer;
            continue;
        }
        if (cmd == "r") {
            // A run that has ended (or was broken off) is joined before the next starts.
            bool busy;
            {
                std::lock_guard<std::mutex> lock(mu_);
                busy = letter_ == 'U';
                if (!busy) break_requested_ = true;
            }
            // Joined outside the lock because the runner needs mu_ to notice the break and leave.
            // start_run does nothing while runner_ is joinable, so without this join a second run
            // would never start.
            if (!busy && runner_.joinable()) runner_.join();
        }
        if (cmd == "load -n") {
            // The download writes its start byte straight to the socket, so the answers of earlier
            // commands on this line must go out first to keep their place in the stream.
            if (!send_all(link.command, out.data(), out.size())) return false;
            out.clear();
            download(link, out);
            if (link.closed) return false;
            continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        command(link, cmd, out, closing);
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const std::string &l : script_.extra_lines) out += answer_line(l);
        script_.extra_lines.clear();
        // A scripted prompt wins for one answer, then a missing power supply shows as 'p', then
        // the true state: a core in the monitor gives "M>".
        char letter = script_.next_prompt ? script_.next_prompt : script_.no_power ? 'p' : letter_;
        script_.next_prompt = 0;
        out += letter;
        out += '>';
        if (script_.prompt_blank) out += ' ';
        chunks = script_.one_byte_chunks;
    }
    // The runner sends on this connection's event socket, so it is joined before the session
    // returns and closes that socket. This also has to happen outside the lock.
    if (closing) end_run();
    if (chunks) {
        for (char ch : out)
            if (!send_all(link.command, &ch, 1)) return false;
    } else if (!send_all(link.command, out.data(), out.size())) {
        return false;
    }
    return !closing;
}

// Runs with mu_ held by handle_line, so nothing here may join the runner or call a method that
// locks mu_ again. A command that adds nothing to out has succeeded, and the prompt alone
// acknowledges it.
void Probe::command(Link &link, const std::string &cmd, std::string &out, bool &closing) {
    const std::vector<std::string> words = split(cmd, ' ');
    const std::string &verb = words[0];
    char buf[160];
    if (verb == "slist") {
        out += answer_line(script_.session_exists ? "Session 1: user ZEL_Debugger on host elsewhere"
                                                  : "No session exists");
    } else if (verb == "cores") {
        if (script_.cores_error) {
            std::snprintf(buf, sizeof buf, "!ERROR %d Fixed core configuration", script_.cores_error);
            out += answer_line(buf);
        } else {
            for (const std::string &c : script_.cores) out += answer_line(c);
        }
    } else if (verb == "start") {
        out += answer_line("Session started");
    } else if (verb == "cf") {
        const std::string arg = cmd.size() > 3 ? cmd.substr(3) : "";
        if (arg == "comms") {
            out += answer_line(script_.comms_on ? "cf comms=on" : "cf comms=off");
        } else if (starts(arg, "comms=")) {
            // Only the exact word "on" switches the channel on; any other value switches it off.
            // The endian setting below works the same way with "big".
            script_.comms_on = arg == "comms=on";
        } else if (starts(arg, "endian=")) {
            cpu_.mem.set_big_endian(arg == "endian=big");
        } else if (starts(arg, "proc=") && script_.proc_error) {
            std::snprintf(buf, sizeof buf, "!ERROR %d Core not set", script_.proc_error);
            out += answer_line(buf);
        }
    } else if (verb == "comm") {
        comm_command(words, out);
    } else if (verb == "es") {
        static const char *const states[] = {"M in monitor", "U running user program", "R in reset"};
        out += answer_line(letter_ == 'M' ? states[0] : letter_ == 'U' ? states[1] : states[2]);
    } else if (verb == "r") {
        if (letter_ != 'U') start_run(link.async);
    } else if (verb == "b") {
        if (!script_.ignore_break) {
            // Only asks the runner to stop. It sees the request at its next slice and is joined
            // later, by the next r or by end_run, while the prompt shows the monitor state at
            // once.
            break_requested_ = true;
            letter_ = 'M';
        }
    } else if (verb == "s") {
        if (letter_ == 'M') cpu_.step_one();
        else out += answer_line("!ERROR 609 Target not in monitor");
    } else if (verb == "rst") {
        // A runner still going would execute the core after its reset; the request makes it leave
        // before another slice.
        break_requested_ = true;
        cpu_.reset();
        letter_ = 'R';
    } else if (verb == "end") {
        break_requested_ = true;
        if (cmd == "end -r") letter_ = 'R';
        // Commands after this one on the line still run and the answer is still sent; only then
        // does handle_line end the session.
        closing = true;
    } else if (verb == "bc") {
        // These switch whole classes. The points stay in their lists, so enabling a class again
        // brings them back.
        if (cmd == "bc -e swbp") sw_class_ = true;
        else if (cmd == "bc -d swbp") sw_class_ = false;
        else if (cmd == "bc -e hwbp") hw_class_ = true;
        else if (cmd == "bc -d hwbp") hw_class_ = false;
        else out += answer_line("!ERROR 100 Unknown breakpoint class");
    } else if (verb == "bp") {
        bp_command(words, out);
    } else if (verb == "cpdesc") {
        cpdesc_command(words, out);
    } else if (verb == "cpreg") {
        cpreg_command(words, out);
    } else if (verb == "mo") {
        // The width stays in force for later dumps: "-a4" gives 4. Widths other than 2 and 4 leave
        // dumped bytes in memory order.
        for (const std::string &w : words)
            if (starts(w, "-a")) width_ = std::atoi(w.c_str() + 2);
    } else if (verb == "dump" && words.size() == 3) {
        if (script_.dump_error) {
            std::snprintf(buf, sizeof buf, "!ERROR %d Memory access failed", script_.dump_error);
            out += answer_line(buf);
            return;
        }
        size_t dots = words[2].find("..");
        uint32_t first = uint32_t(std::strtoul(words[2].c_str(), nullptr, 16));
        uint32_t last = uint32_t(std::strtoul(words[2].c_str() + dots + 2, nullptr, 16));
        // Counted in 64 bits, because 0..ffffffff would wrap to 0 in 32 and pass the check. The
        // limit of 0xFFFF comes from the 16-bit length sent before the data; 8000..800f gives 16
        // bytes.
        uint64_t count = uint64_t(last) - first + 1;
        if (dots == std::string::npos || last < first || count > 0xFFFF) {
            out += answer_line("!ERROR 959 Bad address range");
            return;
        }
        std::string data(size_t(count), '\0');
        cpu_.mem.read_bytes(first, reinterpret_cast<uint8_t *>(data.data()), data.size());
        // Groups of the access width go most significant byte first.
        if (!cpu_.mem.big_endian() && (width_ == 2 || width_ == 4))
            for (size_t i = 0; i + size_t(width_) <= data.size(); i += size_t(width_))
                std::reverse(data.begin() + long(i), data.begin() + long(i) + width_);
        // Cut before the length is written, so the answer agrees with itself but holds half of
        // what was asked for, and it also goes without the two zero bytes at the end.
        if (script_.short_dump) data.resize(data.size() / 2);
        uint8_t len[2];
        zel::store_u16_be(len, uint16_t(data.size()));
        out.append(reinterpret_cast<char *>(len), 2);
        out += data;
        if (!script_.short_dump) out.append(2, '\0');
    } else if (verb == "reg") {
        // The arguments keep their leading space, which split turns into an empty word that
        // reg_command passes over.
        reg_command(cmd.substr(3), out);
    } else {
        out += answer_line("!ERROR 100 Unknown command");
    }
}

// Answers with a start byte, then takes binary blocks until the terminator and leaves a closing
// byte in out for handle_line to send before the prompt. mu_ is taken only per block, so a slow
// sender does not hold up other threads.
void Probe::download(Link &link, std::string &out) {
    bool abort;
    {
        std::lock_guard<std::mutex> lock(mu_);
        abort = script_.abort_download;
        script_.abort_download = false;
    }
    const char start[2] = {1, 0};
    // An abort adds a second byte, 0, to the start byte. The script flag is already cleared, so it
    // touches one download, and the blocks are still read to their end.
    if (!send_all(link.command, start, abort ? 2 : 1)) {
        link.closed = true;
        return;
    }
    for (;;) {
        std::string header, data;
        if (!link.exact(8, header)) return;
        const auto *h = reinterpret_cast<const uint8_t *>(header.data());
        // Each header is 8 bytes, big endian: the address in the first four, the length in the
        // last two, the middle two not looked at. A header of 00 00 80 00 00 00 00 10 puts 16
        // bytes at 0x8000. Length 0xFFFF, or address and length both 0, ends the download.
        uint32_t address = zel::load_u32_be(h);
        uint32_t length = zel::load_u16_be(h + 6);
        const bool last = length == 0xFFFF || (length == 0 && address == 0);
        if (!last && !link.exact(length, data)) return;
        std::lock_guard<std::mutex> lock(mu_);
        // The terminator's length is recorded too, so the list ends with 0xFFFF or 0 after a
        // complete download.
        blocks_.push_back(length);
        if (last) break;
        cpu_.mem.write_bytes(address, reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }
    out += '\x01';
}

// Finds a register by name, and so also decides which names exist. A plain r8 means the user bank,
// not that of the current mode; spsr needs the suffix of a mode that has one; r15 is accepted only
// without a suffix. The caller holds mu_.
bool Probe::reg_get(const std::string &name, uint32_t &value) {
    if (name == "pc" || name == "r15") {
        value = cpu_.r[15];
        return true;
    }
    if (name == "cpsr") {
        value = cpu_.cpsr;
        return true;
    }
    std::string base;
    uint32_t mode;
    bool suffixed = split_suffix(name, base, mode);
    if (base == "spsr") {
        if (!suffixed || !zelulate::mode_has_spsr(mode)) return false;
        value = cpu_.spsr(mode);
        return true;
    }
    if (base.size() < 2 || base[0] != 'r') return false;
    char *end;
    long n = std::strtol(base.c_str() + 1, &end, 10);
    if (*end || n < 0 || n > 14) return false;
    value = cpu_.reg(mode, int(n));
    return true;
}

bool Probe::reg_set(const std::string &name, uint32_t value) {
    uint32_t old;
    // The read serves only to refuse unknown names, so the code below can take the register number
    // from the name without checking it again.
    if (!reg_get(name, old)) return false;
    if (name == "pc" || name == "r15") {
        cpu_.r[15] = value;
        return true;
    }
    if (name == "cpsr") {
        cpu_.set_cpsr(value);
        return true;
    }
    std::string base;
    uint32_t mode;
    split_suffix(name, base, mode);
    if (base == "spsr") cpu_.set_spsr(mode, value);
    else cpu_.set_reg(mode, std::atoi(base.c_str() + 1), value);
    return true;
}

void Probe::reg_command(const std::string &args, std::string &out) {
    char buf[96];
    if (script_.reg_error) {
        std::snprintf(buf, sizeof buf, "!ERROR %d Register access failed", script_.reg_error);
        out += answer_line(buf);
        return;
    }
    // Words are handled in order: "r0=1f" sets without an answer, "r0" answers "reg r0=1f". The
    // first bad name ends the command, but the assignments before it remain.
    for (const std::string &w : split(args, ' ')) {
        if (w.empty()) continue;
        size_t eq = w.find('=');
        uint32_t value = 0;
        bool ok = eq == std::string::npos
                      ? reg_get(w, value)
                      : reg_set(w.substr(0, eq), uint32_t(std::strtoul(w.c_str() + eq + 1, nullptr, 16)));
        if (!ok) {
            out += answer_line("!ERROR 630 Invalid register name");
            return;
        }
        if (eq == std::string::npos) {
            std::snprintf(buf, sizeof buf, "reg %s=%x", w.c_str(), value);
            out += answer_line(buf);
        }
    }
}

// --- points -------------------------------------------------------------------

namespace {

// Accepts one to eight hexadecimal digits and nothing else, so "0x10" fails on its x. On failure
// value keeps what it had.
bool hex_word(const std::string &text, uint32_t &value) {
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// A watch group list: the first group's letter and size, then only the
// sizes of the later groups. The letter is lost for those: a size met
// again is the other direction, a larger one the first group's direction
// (so "r11" is a byte read and write, "w124" writes of every size).
bool watch_groups(const std::string &text, uint32_t &kinds, uint32_t &size) {
    auto kind = [](char letter, char digit) -> uint32_t {
        const int i = digit == '1' ? 0 : digit == '2' ? 1 : digit == '4' ? 2 : -1;
        if (i < 0) return 0;
        static const uint32_t reads[] = {zelulate::WATCH_READ_BYTE, zelulate::WATCH_READ_HALF,
                                         zelulate::WATCH_READ_WORD};
        static const uint32_t writes[] = {zelulate::WATCH_WRITE_BYTE, zelulate::WATCH_WRITE_HALF,
                                          zelulate::WATCH_WRITE_WORD};
        return letter == 'r' ? reads[i] : writes[i];
    };
    kinds = 0;
    size = 1;
    if (text.size() < 2 || (text[0] != 'r' && text[0] != 'w')) return false;
    char letter = text[0], previous = 0;
    for (size_t i = 1; i < text.size(); i++) {
        const char d = text[i];
        // In "r11" the second 1 equals the previous digit, so the direction flips to write; in
        // "w124" each digit is new and keeps the w.
        const char l = d == previous ? (letter == 'r' ? 'w' : 'r') : text[0];
        const uint32_t k = kind(l, d);
        // Sizes must not decrease, so "r21" is refused, as is any digit other than 1, 2 or 4.
        if (!k || (previous && d < previous)) return false;
        kinds |= k;
        letter = l;
        previous = d;
        size = std::max(size, uint32_t(d - '0'));
    }
    return true;
}

}  // namespace

// Handles the bp forms by their first flag; the last word is the address, or "*" for every point.
// Called with mu_ held. These changes affect the lists, from which start_run loads the core.
void Probe::bp_command(const std::vector<std::string> &words, std::string &out) {
    const std::string flag = words.size() > 1 ? words[1] : "";
    const std::string last = words.size() > 1 ? words.back() : "";
    uint32_t address = 0;
    const bool all = last == "*";
    // Compares whole addresses, without the alignment masks of break_here, and removes every point
    // that matches. An address that has no point is no error.
    auto remove = [&](std::vector<Point> &list) {
        if (all) list.clear();
        else if (hex_word(last, address))
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Point &p) { return p.address == address; }),
                       list.end());
        else out += answer_line("!ERROR 100 Bad address");
    };
    auto enable = [&](bool on) {
        for (Point &p : sw_)
            if (all || (hex_word(last, address) && p.address == address)) p.enabled = on;
    };
    auto add_hardware = [&](Point p) {
        if (!hex_word(last, p.address)) {
            out += answer_line("!ERROR 100 Bad address");
        } else if (hw_.size() >= 2) {
            out += answer_line("!ERROR 665 No hardware breakpoint available");
        } else {
            hw_.push_back(p);
        }
    };
    if (flag == "-hr") {
        remove(hw_);
    } else if (flag == "-r") {
        remove(sw_);
    } else if (flag == "-hd" || flag == "-he") {
        // Hardware points have no switch of their own here: this turns all of them on or off
        // together, whatever address is given.
        hw_on_ = flag == "-he";
    } else if (flag == "-d" || flag == "-e") {
        enable(flag == "-e");
    } else if (flag == "-h" && words.size() >= 4 && words[2] == "-p") {
        Point p;
        // "bp -h -p -ae2 8002" has five words and sets a 16-bit point; without -ae2 the point
        // covers a 32-bit instruction.
        p.sixteen = words.size() == 5 && words[3] == "-ae2";
        add_hardware(p);
    } else if (flag == "-hp" && words.size() == 3) {
        add_hardware(Point{});
    } else if (flag == "-hp" && words.size() == 4 && starts(words[2], "-a")) {
        Point p;
        p.watch = true;
        std::string groups = words[2].substr(2);
        // Whatever follows the groups from "a=" on is cut away, so "r11a=8010" is read as "r11".
        const size_t bound = groups.find("a=");
        if (bound != std::string::npos) groups.resize(bound);
        if (!watch_groups(groups, p.kinds, p.size)) out += answer_line("!ERROR 100 Bad access groups");
        else add_hardware(p);
    } else if (flag == "-p" && (words.size() == 3 || (words.size() == 4 && words[2] == "-at"))) {
        Point p;
        p.sixteen = words.size() == 4;
        if (!sw_class_) out += answer_line("!ERROR 665 Software breakpoints are disabled");
        else if (!hex_word(last, p.address)) out += answer_line("!ERROR 100 Bad address");
        else sw_.push_back(p);
    } else {
        out += answer_line("!ERROR 100 Unknown breakpoint command");
    }
}

// Compares instruction addresses with the low bits masked off: a 32-bit point at 0x8000 is hit at
// 0x8002 as well, a 16-bit one at 0x8002 is not hit at 0x8000. Watchpoints do not count. The
// caller holds mu_.
bool Probe::break_here(uint32_t pc) const {
    auto hit = [&](const Point &p) {
        return !p.watch && (p.address & (p.sixteen ? ~1u : ~3u)) == (pc & (p.sixteen ? ~1u : ~3u));
    };
    if (hw_class_ && hw_on_)
        for (const Point &p : hw_)
            if (hit(p)) return true;
    if (sw_class_)
        for (const Point &p : sw_)
            if (p.enabled && hit(p)) return true;
    return false;
}

std::vector<Point> Probe::hardware_points() {
    std::lock_guard<std::mutex> lock(mu_);
    return hw_;
}

std::vector<Point> Probe::software_points() {
    std::lock_guard<std::mutex> lock(mu_);
    return sw_;
}

bool Probe::software_class() {
    std::lock_guard<std::mutex> lock(mu_);
    return sw_class_;
}

// --- running ------------------------------------------------------------------

void Probe::start_run(int async_fd) {
    if (runner_.joinable()) return;  // still running
    // The core's points are rebuilt from the lists at every start, and only from enabled classes,
    // so nothing of an earlier run is left. Handles count from 1 across both kinds to stay
    // distinct.
    cpu_.clear_points();
    uint64_t handle = 1;
    if (hw_class_ && hw_on_)
        for (const Point &p : hw_) {
            if (p.watch) cpu_.add_watchpoint(handle++, p.address, p.size, p.kinds);
            else cpu_.add_breakpoint(handle++, p.address, p.sixteen);
        }
    if (sw_class_)
        for (const Point &p : sw_)
            if (p.enabled) cpu_.add_breakpoint(handle++, p.address, p.sixteen);
    // The request and the letter must be set before the thread exists, as its first step is to
    // leave if a break is pending or the state is not 'U'.
    break_requested_ = false;
    letter_ = 'U';
    running_ = true;
    runner_ = std::thread([this, async_fd] { run_loop(async_fd); });
}

void Probe::run_loop(int async_fd) {
    // Limits how long mu_ is held at a time: a break or register command waits for one slice at
    // most before it can compete for the lock.
    constexpr uint64_t kSlice = 20000;
    bool first = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (break_requested_ || letter_ != 'U') break;
            std::string event;
            char buf[96];
            // A slice after the first starts on its instruction: a
            // breakpoint there must stop the run as the core would.
            if (!first && break_here(cpu_.r[15])) {
                std::snprintf(buf, sizeof buf, "!ASYNC_STAT 615 Breakpoint at address:%x\n", cpu_.r[15]);
                event = buf;
            } else {
                first = false;
                const zelulate::RunResult r = cpu_.run(kSlice);
                if (r.end == zelulate::RunEnd::Break) {
                    std::snprintf(buf, sizeof buf, "!ASYNC_STAT 615 Breakpoint at address:%x\n", cpu_.r[15]);
                    event = buf;
                } else if (r.end == zelulate::RunEnd::Watch) {
                    event = "!ASYNC_STAT 601 Break due to watchpoint\n";
                } else if (r.end != zelulate::RunEnd::Count) {
                    // Any other reason to stop returns the core to the monitor without an event;
                    // the client learns of it from the next prompt.
                    letter_ = 'M';
                    break;
                }
            }
            if (!event.empty()) {
                // The event goes out before the state turns to monitor.
                send_all(async_fd, event.data(), event.size());
                letter_ = 'M';
                break;
            }
        }
        std::this_thread::yield();
    }
    running_ = false;
}

// Must be called without mu_, since the runner needs the lock to see the request. Harmless when no
// run was started.
void Probe::end_run() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        break_requested_ = true;
    }
    if (runner_.joinable()) runner_.join();
}

// --- comms channel --------------------------------------------------------------

void Probe::comm_command(const std::vector<std::string> &words, std::string &out) {
    const std::string flag = words.size() > 1 ? words[1] : "";
    char buf[32];
    if (flag == "-d") {
        // Hands over at most 32 words a time, the count first and then one word to a line. With 40
        // queued the answers are Count=32, then Count=8.
        size_t n = std::min<size_t>(script_.to_host.size(), 32);
        std::snprintf(buf, sizeof buf, "Count=%zu", n);
        out += answer_line(buf);
        for (size_t i = 0; i < n; i++) {
            std::snprintf(buf, sizeof buf, "%x", script_.to_host.front());
            script_.to_host.pop_front();
            out += answer_line(buf);
        }
    } else if (flag == "-w") {
        std::snprintf(buf, sizeof buf, "Count=%d", script_.from_host_waiting);
        out += answer_line(buf);
    } else if (flag == "-m" && words.size() > 2) {
        const int n = std::atoi(words[2].c_str());
        uint32_t w;
        // The stated number must equal the words that follow, so "comm -m 2 1f 20" has 5 words and
        // 5 - 3 = 2. Together with those still waiting there may be no more than 32.
        if (n < 1 || size_t(n) != words.size() - 3 || script_.from_host_waiting + n > 32) {
            out += answer_line("!ERROR 701 Bad comms data");
            return;
        }
        for (size_t i = 3; i < words.size(); i++) {
            if (!hex_word(words[i], w)) {
                out += answer_line("!ERROR 701 Bad comms data");
                return;
            }
            from_host_.push_back(w);
        }
        script_.from_host_waiting += n;
    } else if (flag == "-r") {
        // Empties only the waiting count; from_host_ keeps the words for from_host_words.
        script_.from_host_waiting = 0;
    } else {
        out += answer_line("!ERROR 100 Unknown comms command");
    }
}

std::vector<uint32_t> Probe::from_host_words() {
    std::lock_guard<std::mutex> lock(mu_);
    return from_host_;
}

// --- coprocessors ---------------------------------------------------------------

const CoproRange *Probe::copro_range(uint32_t cp, uint32_t reg) const {
    auto it = copro_.find(cp);
    if (it == copro_.end()) return nullptr;
    for (const CoproRange &r : it->second)
        if (reg >= r.first && reg <= r.last) return &r;
    return nullptr;
}

// Three forms: -c forgets all descriptions, a number alone lists that coprocessor, and -r or -d
// adds a description. Register values are stored apart and survive -c.
void Probe::cpdesc_command(const std::vector<std::string> &words, std::string &out) {
    char buf[200];
    if (words.size() == 2 && words[1] == "-c") {
        copro_.clear();
        return;
    }
    if (words.size() == 2) {
        const uint32_t cp = uint32_t(std::strtoul(words[1].c_str(), nullptr, 10));
        auto it = copro_.find(cp);
        if (it == copro_.end()) {
            out += answer_line("!ERROR 152 Unknown coprocessor");
            return;
        }
        std::snprintf(buf, sizeof buf, "Coprocessor %u description", cp);
        out += answer_line(buf);
        for (const CoproRange &r : it->second) {
            std::string line;
            if (r.first == r.last) std::snprintf(buf, sizeof buf, "Register: %u", r.first);
            else std::snprintf(buf, sizeof buf, "Register Range: %u..%u", r.first, r.last);
            line += buf;
            std::snprintf(buf, sizeof buf, " Size: %u", r.size);
            line += buf;
            if (r.access)
                line += r.access == 'B' ? " Access: Read/Write" : r.access == 'R' ? " Access: Read" : " Access: Write";
            const std::vector<uint32_t> &f = r.fields;
            if (r.transfer && f.size() == 2) {
                std::snprintf(buf, sizeof buf, " CPDT: read0 = 0x%x, read1 = 0x%x", f[0], f[1]);
                line += buf;
            } else if (f.size() == 4) {
                std::snprintf(buf, sizeof buf, " CPRT: read0 = 0x%x, read1 = 0x%x, write0 = 0x%x, write1 = 0x%x", f[0],
                              f[1], f[2], f[3]);
                line += buf;
            } else if (f.size() == 2) {
                std::snprintf(
                    buf, sizeof buf,
                    r.access == 'W' ? " CPRT: write0 = 0x%x, write1 = 0x%x" : " CPRT: read0 = 0x%x, read1 = 0x%x", f[0],
                    f[1]);
                line += buf;
            }
            out += answer_line(line);
        }
        return;
    }
    // cpdesc -r|-d <cp> [B|R|W] <first>[..<last>] <size> <fields in hexadecimal>
    CoproRange r;
    size_t i = 2;
    // A missing number becomes 99, which the check for less than 16 then refuses.
    const uint32_t cp = words.size() > 2 ? uint32_t(std::strtoul(words[1 + 1].c_str(), nullptr, 10)) : 99;
    bool ok = words.size() >= 5 && (words[1] == "-r" || words[1] == "-d") && cp < 16;
    r.transfer = ok && words[1] == "-d";
    i = 3;
    // The access letter is optional, and i moves past it only when it is there. In "cpdesc -r 15 B
    // 1..3 32 11 12 21 22" the range is then word 4, the size word 5, and the four fields follow.
    if (ok && (words[i] == "B" || words[i] == "R" || words[i] == "W")) r.access = words[i++][0];
    if (ok && i + 1 < words.size()) {
        const size_t dots = words[i].find("..");
        r.first = uint32_t(std::strtoul(words[i].c_str(), nullptr, 10));
        r.last = dots == std::string::npos ? r.first : uint32_t(std::strtoul(words[i].c_str() + dots + 2, nullptr, 10));
        r.size = uint32_t(std::strtoul(words[i + 1].c_str(), nullptr, 10));
        ok = r.first <= r.last && r.last < 16;
        for (size_t j = i + 2; ok && j < words.size(); j++) {
            uint32_t v;
            ok = hex_word(words[j], v);
            r.fields.push_back(v);
        }
    } else {
        ok = false;
    }
    if (!ok) {
        out += answer_line("!ERROR 152 Bad coprocessor description");
        return;
    }
    // Reached only when every part was valid, so a bad description leaves no trace. A repeated
    // range is added behind the old one, which copro_range still finds first.
    copro_[cp].push_back(r);
}

void Probe::cpreg_command(const std::vector<std::string> &words, std::string &out) {
    char buf[32];
    const bool write = words.size() > 1 && words[1] == "-s";
    size_t i = write ? 2 : 1;
    if (i < words.size() && (words[i] == "-r" || words[i] == "-w")) {
        // A banked register by its transfer field: -r <field> <cp> <reg>, -s -w <field> <cp> <reg> <value>
        uint32_t field = 0, value = 0;
        if (words.size() != (write ? 7u : 5u) || !hex_word(words[i + 1], field) ||
            (write && !hex_word(words[6], value))) {
            out += answer_line("!ERROR 152 Bad register");
            return;
        }
        // The field alone selects the register; the coprocessor and register words are required
        // but not looked at.
        if (write) banked_[field] = value;
        else {
            std::snprintf(buf, sizeof buf, "%x", banked_[field]);
            out += answer_line(buf);
        }
        return;
    }
    if (i + 1 >= words.size()) {
        out += answer_line("!ERROR 152 Bad register");
        return;
    }
    const uint32_t cp = uint32_t(std::strtoul(words[i].c_str(), nullptr, 10));
    const std::string &range = words[i + 1];
    const size_t dots = range.find("..");
    const uint32_t first = uint32_t(std::strtoul(range.c_str(), nullptr, 10));
    const uint32_t last =
        dots == std::string::npos ? first : uint32_t(std::strtoul(range.c_str() + dots + 2, nullptr, 10));
    // A write needs exactly one value per register: "cpreg -s 15 1..3 a b c" has 7 words, and 2 +
    // 2 + 3 = 7.
    if (cp > 15 || first > last || last > 15 || (write && words.size() != i + 2 + (last - first + 1))) {
        out += answer_line("!ERROR 152 Bad register");
        return;
    }
    // The whole range is checked before any register is touched, so an undescribed one gives a
    // single error instead of a partly answered range.
    for (uint32_t k = first; k <= last; k++)
        if (!copro_range(cp, k)) {
            out += answer_line("!ERROR 152 Unknown coprocessor register");
            return;
        }
    for (uint32_t k = first; k <= last; k++) {
        if (write) {
            uint32_t v;
            if (!hex_word(words[i + 2 + (k - first)], v)) {
                out += answer_line("!ERROR 152 Bad value");
                return;
            }
            cpregs_[cp][k] = v;
        } else {
            std::snprintf(buf, sizeof buf, "%x", cpregs_[cp][k]);
            out += answer_line(buf);
        }
    }
}

// Masks both numbers into 0 to 15, so register 17 means 1. Unlike cpreg, this needs no description
// of the register.
uint32_t Probe::copro_register(uint32_t cp, uint32_t reg) {
    std::lock_guard<std::mutex> lock(mu_);
    return cpregs_[cp & 15][reg & 15];
}

void Probe::set_copro_register(uint32_t cp, uint32_t reg, uint32_t value) {
    std::lock_guard<std::mutex> lock(mu_);
    cpregs_[cp & 15][reg & 15] = value;
}

// Reads the same store as cpreg -r and -s -w, with the transfer field as key.
uint32_t Probe::banked_register(uint32_t field) {
    std::lock_guard<std::mutex> lock(mu_);
    return banked_[field];
}

}  // namespace razprobe
