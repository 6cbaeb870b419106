#include "razprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "runtime/byteorder.h"

namespace razprobe {

namespace {

constexpr int kPollMs = 50;
constexpr int kPairingWaitMs = 2000;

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
    for (int waited = 0; waited < ms && !stop; waited += kPollMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) > 0) return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

bool send_all(int fd, const char *p, size_t n) {
    while (n) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

std::vector<std::string> split(const std::string &text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    return parts;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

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
    int command = -1, async = -1;
    std::string in;
    const std::atomic<bool> *stop;
    bool closed = false;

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

bool Probe::start(uint16_t port) {
    stop();
    for (int attempt = 0; attempt < 50 && listen_command_ < 0; attempt++) {
        int c = listen_on(port);
        if (c < 0) {
            if (port) return false;
            continue;
        }
        uint16_t p = bound_port(c);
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
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void Probe::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread &t : sessions_) t.join();
    sessions_.clear();
    if (listen_command_ >= 0) close(listen_command_);
    if (listen_async_ >= 0) close(listen_async_);
    listen_command_ = listen_async_ = -1;
}

std::string Probe::command_log() {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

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
        if (!script_.drop_on.empty() && starts(text, script_.drop_on.c_str())) return false;
        if (!script_.delay_on.empty() && starts(text, script_.delay_on.c_str())) delay = script_.delay_ms;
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
        if (hook && hook(cmd, answer)) {
            out += answer;
            continue;
        }
        if (cmd == "load -n") {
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
        char letter = script_.next_prompt ? script_.next_prompt : script_.no_power ? 'p' : letter_;
        script_.next_prompt = 0;
        out += letter;
        out += '>';
        chunks = script_.one_byte_chunks;
    }
    if (chunks) {
        for (char ch : out)
            if (!send_all(link.command, &ch, 1)) return false;
    } else if (!send_all(link.command, out.data(), out.size())) {
        return false;
    }
    return !closing;
}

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
        const std::string arg = cmd.substr(3);
        if (starts(arg, "endian=")) {
            cpu_.mem.set_big_endian(arg == "endian=big");
        } else if (starts(arg, "proc=") && script_.proc_error) {
            std::snprintf(buf, sizeof buf, "!ERROR %d Core not set", script_.proc_error);
            out += answer_line(buf);
        }
    } else if (verb == "comm") {
        if (cmd == "comm -d") out += answer_line("0");
    } else if (verb == "es") {
        static const char *const states[] = {"M in monitor", "U running user program", "R in reset"};
        out += answer_line(letter_ == 'M' ? states[0] : letter_ == 'U' ? states[1] : states[2]);
    } else if (verb == "r") {
        letter_ = 'U';
    } else if (verb == "b") {
        if (!script_.ignore_break) letter_ = 'M';
    } else if (verb == "rst") {
        cpu_.reset();
        letter_ = 'R';
    } else if (verb == "end") {
        if (cmd == "end -r") letter_ = 'R';
        closing = true;
    } else if (verb == "bc" || verb == "bp") {
        // No breakpoints are held yet.
    } else if (verb == "mo") {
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
        uint8_t len[2];
        zel::store_u16_be(len, uint16_t(count));
        out.append(reinterpret_cast<char *>(len), 2);
        out += data;
        out.append(2, '\0');
    } else if (verb == "reg") {
        reg_command(cmd.substr(3), out);
    } else {
        out += answer_line("!ERROR 100 Unknown command");
    }
    (void)link;
}

void Probe::download(Link &link, std::string &out) {
    bool abort;
    {
        std::lock_guard<std::mutex> lock(mu_);
        abort = script_.abort_download;
        script_.abort_download = false;
    }
    const char start[2] = {1, 0};
    if (!send_all(link.command, start, abort ? 2 : 1)) {
        link.closed = true;
        return;
    }
    for (;;) {
        std::string header, data;
        if (!link.exact(8, header)) return;
        const auto *h = reinterpret_cast<const uint8_t *>(header.data());
        uint32_t address = zel::load_u32_be(h);
        uint32_t length = zel::load_u16_be(h + 6);
        const bool last = length == 0xFFFF || (length == 0 && address == 0);
        if (!last && !link.exact(length, data)) return;
        std::lock_guard<std::mutex> lock(mu_);
        blocks_.push_back(length);
        if (last) break;
        cpu_.mem.write_bytes(address, reinterpret_cast<const uint8_t *>(data.data()), data.size());
    }
    out += '\x01';
}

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

}  // namespace razprobe
