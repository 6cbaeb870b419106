// The probe's command protocol: connections, sending commands, reading
// responses to the prompt, the event-line queue and its interpretation.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gateway.h"

razevoz_session *razevoz_the_session = nullptr;
razevoz_connection *razevoz_the_connection = nullptr;
// Set by response_walker from the prompt and read by razevoz_emulation_status. It keeps its value
// until another prompt arrives.
char razevoz_state_letter = 0;
std::string razevoz_last_error;
std::atomic<uint32_t> razevoz_run_state{0};
std::atomic<bool> razevoz_stop_signalled{false};

namespace {

constexpr size_t kLineSize = 1024;
constexpr size_t kChunk = 1023;
// At this many waiting lines razevoz_queue_message refuses more, and the read in progress ends
// with RZ_NO_MEMORY.
constexpr size_t kMaxQueued = 1024;

// Event lines from both sockets, in the order they were read. There is no lock, so queueing and
// checking must not run on two threads at once.
std::deque<std::string> g_queue;

void host_print(const char *format, ...) {
    const razevoz_session *s = razevoz_the_session;
    if (!s || !s->host || !s->host->DebugPrint) return;
    va_list args;
    va_start(args, format);
    s->host->DebugPrint(s->host->DebugArg, format, args);
    va_end(args);
}

// A poll that a signal to the host (its SIGTERM handler) interrupts goes on
// for the rest of the time-out: the link has not failed.
int poll_within(pollfd *fds, nfds_t count, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Once the deadline has passed, the wait is clamped to 0 rather than going negative, which
        // poll would take as waiting without limit. With a 1000 ms time-out interrupted after 300
        // ms, about 700 ms remain.
        const int n = poll(fds, count, int(std::max<int64_t>(0, left.count())));
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The probe's two sockets; every wait is bounded by the response time-out.
struct socket_source : razevoz_source {
    razevoz_connection *c;
    explicit socket_source(razevoz_connection *conn) : c(conn) {}

    bool wait(bool &command, bool &async) override {
        pollfd fds[2] = {{c->command_socket, POLLIN, 0}, {c->async_socket, POLLIN, 0}};
        int n = poll_within(fds, 2, c->timeout_ms);
        if (n <= 0) return false;
        // Hang-up and error count as readable, so that the following receive reports the closed or
        // broken link instead of the wait running out.
        command = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        async = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        return true;
    }
    // Gives the bytes read, 0 when the probe has closed the socket, and -1 on a time-out or error.
    // The callers here treat 0 and -1 alike, as a lost link.
    long receive(bool async, char *buffer, size_t size) override {
        int fd = async ? c->async_socket : c->command_socket;
        pollfd p{fd, POLLIN, 0};
        if (poll_within(&p, 1, c->timeout_ms) <= 0) return -1;
        ssize_t n;
        do n = recv(fd, buffer, size, 0);
        while (n < 0 && errno == EINTR);
        return n < 0 ? -1 : long(n);
    }
    // Looks at the next command byte without waiting or consuming it. The unsigned type keeps a
    // byte of 0xFF apart from -1, which stands for no data, a closed socket or an error.
    int peek() override {
        unsigned char b;
        ssize_t n = recv(c->command_socket, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 1 ? b : -1;
    }
    bool send(bool async, const void *data, size_t size) override {
        int fd = async ? c->async_socket : c->command_socket;
        const char *p = static_cast<const char *>(data);
        while (size) {
            // send may take just part of the data, so the loop carries on from where it stopped.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // could end the process.
            ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }
};

// Walks response bytes up to the prompt.
struct response_walker {
    char line[kLineSize];
    size_t length = 0;
    bool event = false, comment = false, done = false;
    char previous = 0;

    // Walks the whole chunk, the part after a prompt too: what it leaves
    // unfinished ends with the read. false when the queue is full.
    bool walk(const char *p, size_t n, razevoz_line_fn fn, void *context) {
        for (size_t i = 0; i < n; i++) {
            char ch = p[i];
            if (ch == '\0') continue;
            if (ch == '\n' || ch == '\r') {
                if (length) {
                    line[length] = '\0';
                    // Lines starting with '!' go to the message queue for razevoz_check_messages;
                    // other lines go to the callback, or are dropped when there is none. Empty
                    // lines are skipped.
                    if (line[0] == '!') {
                        if (razevoz_queue_message(line, length)) return false;
                    } else if (fn) {
                        fn(line, context);
                    }
                }
                length = 0;
                event = comment = false;
            } else if (ch == '!' && length == 0) {
                event = true;
                line[length++] = ch;
            } else if (ch == '#') {
                // Drops the rest of the line; text collected before the '#' is still delivered at
                // the line end.
                comment = true;
            } else if ((ch == '$' || ch == '>') && length == 1 &&
                       (std::isalpha((unsigned char)previous) || previous == '?' || previous == '-')) {
                // A prompt is one state character at the start of a line followed by '$' or '>':
                // "M>" ends the response with state 'M'. In "ab>" two characters are already
                // stored, so the '>' is ordinary text.
                razevoz_state_letter = previous;
                done = true;
                // The loop stops storing at 1023 characters, which leaves room for the terminator;
                // the surplus of a longer line is dropped.
                length = 0;
            } else if (!comment && length < kLineSize - 1) {
                line[length++] = ch;
            }
            previous = ch;
        }
        return true;
    }
};

// Only marks the link, after which razevoz_send_raw refuses to send. The sockets stay open until
// razevoz_close_connection.
void lost(razevoz_connection *c) { c->connected = false; }

}  // namespace

// Needs bit 1 of log_flags, while razevoz_wire_log needs bit 2, so general messages and probe
// traffic are switched separately.
void razevoz_log(const char *format, ...) {
    const razevoz_session *s = razevoz_the_session;
    if (!s || !(s->log_flags & 1) || !s->host || !s->host->DebugPrint) return;
    va_list args;
    va_start(args, format);
    s->host->DebugPrint(s->host->DebugArg, format, args);
    va_end(args);
}

void razevoz_wire_log(const char *text) {
    const razevoz_session *s = razevoz_the_session;
    if (!s || !(s->log_flags & 2)) return;
    std::string line = "Razevoz: ";
    line += text;
    // Keeps the prefix and the start of the text within 255 characters.
    if (line.size() > 255) line.resize(255);
    host_print("%s", line.c_str());
}

void razevoz_debug_output(const char *text) { std::fputs(text, stderr); }

// Returns nullptr for a code without a text, so the caller has to test the result.
const char *razevoz_error_text(int error) {
    static const std::pair<int, const char *> texts[] = {
        {257, "Could not initialise communications link to the Probe. Please update the version of winsock.dll."},
        {258, "The host name specified is not known. Please re-configure the debugger."},
        {259,
         "Could not initialise communications link to the Probe. Please check the location of the probe has been "
         "specified correctly."},
        {260,
         "Could not initialise communications link to the Probe. Please check the location of the probe has been "
         "specified correctly."},
        {261, "Failed to get socket name."},
        {262, "Locked by another user interface."},
        {263, "Could not establish gateway connection."},
        {264, "Could not open gateway connection."},
        {265, "Operation failed due to a communications error."},
        {266, "Write to memory was aborted."},
        {267, "Failed to write to memory."},
        {268, "No current gateway session. Please re-start debugger."},
        {269, "An application error occurred. Check that the software version is compatible with the Probe in use."},
        {270, "The application ran out of storage. Please close down some applications."},
        {271, "Probe failed to read memory at specified location."},
        {272, "Probe failed to write memory at specified location."},
        {273, "Probe failed to enter monitor mode. You may wish to power cycle the Emulation Probe and/or target."},
        {274, "The Probe found a breakpoint on this address already."},
        {275, "The Probe found a watchpoint on this address already."},
        {277, "There is no target power. Check that the processor probe is connected and set up correctly."},
        {278, "Probe could not run program."},
        {279, "The Probe was found to be in an unknown state. Try resetting the Probe and re-connecting."},
        {280, "Probe failed to access register."},
        {281, "Unexpected responses from the Probe. The software version may be incompatible."},
        {282, "Could not start running, bad target state."},
        {283, "Internal application error."},
        {284, "The target was not stopped."},
        {285, "Either the target or Probe has unexpectedly entered reset."},
        {287, "The debug comms are already in use."},
        {288, "The probe has a fixed core configuration."},
        {289, "The selected core could not be set."},
        {290, "Could not find the configuration file."},
        {291, "Invalid configuration file found."},
        {292, "Configuration file was damaged or out of date."},
        {293, "Request made to access an invalid register."},
        {294, "Attempt to set target breakpoint failed. Try re-initialising hardware."},
        {304, "The target stopped unexpectedly."},
        {306, "The target stopped at an unknown breakpoint"},
    };
    // The text razevoz_check_messages last built for an error not in its table. The pointer is
    // good only until that string changes.
    if (error == 315) return razevoz_last_error.c_str();
    for (const auto &t : texts)
        if (t.first == error) return t.second;
    return nullptr;
}

// --- connection ------------------------------------------------------------

int razevoz_connect(razevoz_connection *c, const char *address, int start_mode_flag, int *session_exists) {
    // Stored before any command is sent, because reading a response looks at it to decide whether
    // the event socket is watched too.
    c->start_mode = uint8_t(start_mode_flag != 0);
    if (!address || !*address) return RZ_UNKNOWN_HOST;
    std::string host = address;
    int port = 6470;
    // An entry in the system's services database takes the place of the default port; a port in
    // the address overrides both.
    if (const servent *se = getservbyname("hp64700", "tcp")) port = ntohs(uint16_t(se->s_port));
    // "host:port" names the command port directly.
    if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        char *end = nullptr;
        long p = std::strtol(host.c_str() + colon + 1, &end, 10);
        // The port must stay below 65535 because the event socket uses the next one: "probe:7000"
        // gives 7000 and 7001. A suffix that fails the test stays in the host name.
        if (colon + 1 < host.size() && *end == '\0' && p > 0 && p < 65535) {
            port = int(p);
            host.resize(colon);
        }
    }
    in_addr ip{};
    // A dotted address needs no lookup; anything else is resolved, and the first IPv4 result is
    // used.
    if (inet_pton(AF_INET, host.c_str(), &ip) != 1) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return RZ_UNKNOWN_HOST;
        ip = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    sa.sin_port = htons(uint16_t(port));
    c->command_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->command_socket < 0 || connect(c->command_socket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        razevoz_close_connection(c);
        return RZ_CONNECT_COMMAND;
    }
    sa.sin_port = htons(uint16_t(port + 1));
    c->async_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->async_socket < 0 || connect(c->async_socket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        razevoz_close_connection(c);
        return RZ_CONNECT_ASYNC;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(c->command_socket, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        razevoz_close_connection(c);
        return RZ_SOCKET_NAME;
    }
    // A source that is already set is kept, and the commands then go through it rather than
    // through socket_source.
    if (!c->source) c->source = new socket_source(c);
    c->connected = true;
    c->async_kept.clear();
    // Pairs the event connection with the command connection.
    uint8_t pairing[6];
    // The local address and port of the command socket go out as six raw bytes in network order;
    // port 7000 becomes 1B 58. This has to be the first thing sent on the event socket.
    std::memcpy(pairing, &local.sin_addr.s_addr, 4);
    std::memcpy(pairing + 4, &local.sin_port, 2);
    if (!c->source->send(true, pairing, sizeof pairing)) {
        razevoz_close_connection(c);
        return RZ_CONNECT_ASYNC;
    }
    *session_exists = 1;
    // The answer starts as 1 and is cleared if a line says that no session exists. The result of
    // the command is not looked at: a link lost here shows when the next command is refused.
    razevoz_send_command(
        c, "slist\n",
        [](const char *line, void *ctx) {
            if (std::strstr(line, "No session exists")) *static_cast<int *>(ctx) = 0;
        },
        session_exists);
    return 0;
}

void razevoz_close_connection(razevoz_connection *c) {
    if (c->command_socket >= 0) close(c->command_socket);
    if (c->async_socket >= 0) close(c->async_socket);
    c->command_socket = c->async_socket = -1;
    c->connected = false;
    // Deletes just the source made by razevoz_connect. A source of another type belongs to whoever
    // set it and survives the close.
    if (dynamic_cast<socket_source *>(c->source)) {
        delete c->source;
        c->source = nullptr;
    }
}

// Connects, sets the speed, starts the session, enters monitor mode, then configures byte order
// and core. Failures up to monitor mode close the connection; a later configuration error is
// returned with it open, so the caller still has to end it.
int razevoz_start_session(razevoz_connection *c, const char *address, const char *core, int start_mode,
                          int little_endian) {
    int exists = 0;
    if (start_mode < 0 || start_mode > 3) return RZ_BAD_START_MODE;
    int rc = razevoz_connect(c, address, start_mode != 0, &exists);
    if (rc) return rc;
    char host[129] = {};
    // One byte less than the zeroed array, so the name is terminated even if it was cut.
    gethostname(host, 128);
    char cmd[300];
    std::snprintf(cmd, sizeof cmd, "cf speed=%d\n", razevoz_jtag_index + 1);
    rc = razevoz_send_command(c, cmd);
    if (!rc) {
        if (start_mode == 0) {
            // Lock mode: no caller of this system asks for it.
            razevoz_close_connection(c);
            return RZ_BAD_START_MODE;
        }
        static const char *const options[] = {"", "", "-e", "-a"};
        std::snprintf(cmd, sizeof cmd, "start %s -u ZEL_Debugger -h %s\n", options[start_mode], host);
        rc = razevoz_send_command(c, cmd);
        // Clears the event lines from the start command, so they are not taken for answers to the
        // configuration commands that follow.
        razevoz_discard_messages();
    }
    if (rc) {
        razevoz_close_connection(c);
        return rc;
    }
    rc = razevoz_enter_monitor();
    if (rc) {
        razevoz_close_connection(c);
        return rc;
    }
    rc = razevoz_send_command(c, little_endian ? "cf endian=little\n" : "cf endian=big\n");
    if (!rc) {
        std::snprintf(cmd, sizeof cmd, "cf proc=%s\n", core);
        rc = razevoz_send_command(c, cmd);
        if (!rc) rc = razevoz_check_messages(razevoz_core_table, nullptr);
        // This core accepts the probe's report of a fixed configuration as success; for other
        // cores the same answer is an error.
        if (rc == RZ_FIXED_CORE && std::strcmp(core, "Jacana") == 0) rc = 0;
    }
    if (!rc) {
        // Removes points left in the probe, since the list in this program knows nothing of them.
        // Software breakpoints end up off and hardware ones on, which suits points that go to
        // comparators first.
        for (const char *clean : {"bc -d swbp\n", "bc -d hwbp\n", "bc -e hwbp\n", "bp -hr *\n", "bp -r *\n"})
            razevoz_send_command(c, clean);
    }
    if (c->connected) razevoz_send_command(c, "comm -d\n");
    return rc;
}

void razevoz_end_session(razevoz_connection *c, int reset) {
    if (c->connected) {
        // A connection made with start mode 0 has no session to end, so it sends something only
        // when a reset is wanted.
        if (c->start_mode) razevoz_send_command(c, reset ? "end -r\n" : "end\n");
        else if (reset) {
            razevoz_send_command(c, "mac -d lockinfo\n");
            razevoz_send_command(c, "po -p >\n");
        }
    }
    razevoz_close_connection(c);
}

int razevoz_send_raw(razevoz_connection *c, const void *data, size_t size) {
    if (!c->connected || !c->source || !c->source->send(false, data, size)) {
        lost(c);
        return RZ_COMMS;
    }
    return 0;
}

// Sends one command and reads up to its prompt, so the next command cannot mix with this response.
// A zero result means the exchange worked, not that the probe accepted the command; for that,
// razevoz_check_messages must read the queue.
int razevoz_send_command(razevoz_connection *c, const char *text, razevoz_line_fn fn, void *context) {
    razevoz_wire_log(text);
    int rc = razevoz_send_raw(c, text, std::strlen(text));
    return rc ? rc : razevoz_read_response(c, fn, context);
}

int razevoz_read_response(razevoz_connection *c, razevoz_line_fn fn, void *context) {
    return razevoz_read_response_from(c, fn, context, nullptr, 0);
}

int razevoz_read_response_from(razevoz_connection *c, razevoz_line_fn fn, void *context, const char *first,
                               size_t size) {
    response_walker w;
    std::string chunk;
    // Bytes the caller has already taken from the socket are walked first; the socket is read only
    // if they hold no prompt.
    if (first) chunk.assign(first, size);
    char buffer[kChunk];
    while (!w.done) {
        if (chunk.empty()) {
            if (!c->source) return RZ_COMMS;
            // In a started session the event socket is emptied while the response is awaited, so
            // events are queued as they come. The loop ends once the command socket has something,
            // and one quiet time-out marks the link lost.
            if (c->start_mode) {
                for (;;) {
                    bool command = false, async = false;
                    if (!c->source->wait(command, async)) {
                        lost(c);
                        return RZ_COMMS;
                    }
                    if (async) {
                        if (int rc = razevoz_read_async(c)) return rc;
                    }
                    if (command) break;
                }
            }
            long n = c->source->receive(false, buffer, sizeof buffer);
            if (n <= 0) {
                lost(c);
                return RZ_COMMS;
            }
            chunk.assign(buffer, size_t(n));
        }
        if (!w.walk(chunk.data(), chunk.size(), fn, context)) return RZ_NO_MEMORY;
        chunk.clear();
    }
    return 0;
}

// Call when the event socket is readable. Reads until no event line is left half received, so a
// line begun but not finished within the time-out loses the link.
int razevoz_read_async(razevoz_connection *c) {
    std::string &kept = c->async_kept;
    char buffer[kChunk];
    for (;;) {
        // This test also keeps the size passed to receive above zero; a size of 0 would return 0
        // and look like a closed socket.
        if (kept.size() >= kChunk) {
            // An event line longer than the buffer goes on cut.
            int rc = razevoz_queue_message(kept.data(), kChunk);
            kept.clear();
            return rc;
        }
        long n = c->source ? c->source->receive(true, buffer, kChunk - kept.size()) : -1;
        if (n <= 0) {
            lost(c);
            return RZ_COMMS;
        }
        kept.append(buffer, size_t(n));
        size_t pos = 0;
        bool unfinished = false;
        for (;;) {
            size_t bang = kept.find('!', pos);
            if (bang == std::string::npos) break;
            size_t end = kept.find_first_of("\r\n", bang);
            if (end == std::string::npos) {
                // From "!A 1\r\n!B" the first line is queued and "!B" alone is kept, then the
                // outer loop reads on for its end. Dropping what comes before the '!' also stops a
                // queued line from being queued twice.
                kept.erase(0, bang);
                unfinished = true;
                break;
            }
            std::string text = kept.substr(bang, end - bang);
            // NULs end the text as they ended the original's string.
            text.resize(std::strlen(text.c_str()));
            if (int rc = razevoz_queue_message(text.data(), text.size())) {
                kept.clear();
                return rc;
            }
            pos = end + 1;
        }
        if (!unfinished) {
            // What is left holds no open event line; text outside '!' lines is discarded.
            kept.clear();
            return 0;
        }
    }
}

// Takes raw bytes from the command socket without looking for prompts or event lines, so the
// caller must know the exact size. The time-out applies to each receive, not to the whole
// transfer.
int razevoz_receive_exact(razevoz_connection *c, void *buffer, size_t size) {
    char *p = static_cast<char *>(buffer);
    while (size) {
        long n = c->source ? c->source->receive(false, p, size) : -1;
        if (n <= 0) {
            lost(c);
            return RZ_COMMS;
        }
        p += n;
        size -= size_t(n);
    }
    return 0;
}

// --- message queue ---------------------------------------------------------

int razevoz_queue_message(const char *text, size_t size) {
    if (g_queue.size() >= kMaxQueued) return RZ_NO_MEMORY;
    g_queue.emplace_back(text, size);
    return 0;
}

bool razevoz_next_message(std::string &line) {
    if (g_queue.empty()) return false;
    line = std::move(g_queue.front());
    g_queue.pop_front();
    return true;
}

void razevoz_clear_messages() { g_queue.clear(); }
size_t razevoz_queued_messages() { return g_queue.size(); }
int razevoz_discard_messages() {
    g_queue.clear();
    return 0;
}

// Splits an event line into its first word and the number after it: "!ERROR 665! text" gives
// "ERROR" and 665. Without digits the number is 0.
int razevoz_parse_message(const char *line, std::string &word) {
    const char *p = line;
    if (*p == '!') p++;
    const char *start = p;
    while (*p && !std::isspace((unsigned char)*p)) p++;
    word.assign(start, size_t(p - start));
    while (*p == ' ' || *p == '\t') p++;
    long n = 0;
    bool negative = *p == '-';
    if (negative) p++;
    // Digits are taken only while n is below 100000000, so the result is at most 999999999 and
    // fits an int; further digits are skipped.
    for (; std::isdigit((unsigned char)*p); p++)
        if (n < 100000000) n = n * 10 + (*p - '0');
    return int(negative ? -n : n);
}

// Pairs of probe error number and the code to return. The meaning depends on the command: 700
// becomes 15 after a memory read but 16 after a download. The search stops at the -1 entry, so
// that must stay last.
const razevoz_error_pair razevoz_memory_read_table[] = {{608, 17}, {700, 15}, {959, 15}, {-1, -1}};
const razevoz_error_pair razevoz_download_table[] = {{608, 17}, {960, 16}, {700, 16}, {-1, -1}};
const razevoz_error_pair razevoz_breakpoint_table[] = {{608, 17}, {665, 38}, {-1, -1}};
const razevoz_error_pair razevoz_run_table[] = {{608, 17}, {609, 22}, {610, 22}, {-1, -1}};
const razevoz_error_pair razevoz_register_table[] = {{630, 24}, {632, 24}, {634, 24}, {636, 24}, {608, 17}, {-1, -1}};
const razevoz_error_pair razevoz_core_table[] = {{625, 33}, {627, 32}, {-1, -1}};
const razevoz_error_pair razevoz_copro_table[] = {{152, 30}, {-1, -1}};
const razevoz_error_pair razevoz_no_table[] = {{-1, -1}};

// Empties the queue whatever it finds, so one command's messages do not reach the next check. A
// null stop means that stop events are ignored.
int razevoz_check_messages(const razevoz_error_pair *table, razevoz_stop *stop) {
    int result = 0;
    bool interpret = true;
    std::string line, word;
    while (razevoz_next_message(line)) {
        razevoz_wire_log(line.c_str());
        razevoz_wire_log("\n");
        // After a known error or a recognised stop, the remaining lines are still removed and
        // logged but no longer change the result.
        if (!interpret) continue;
        int number = razevoz_parse_message(line.c_str(), word);
        if (word == "ERROR") {
            const razevoz_error_pair *e = table;
            while (e->probe != -1 && e->probe != number) e++;
            if (e->probe != -1) {
                result = e->code;
                interpret = false;
                continue;
            }
            char text[600];
            // The description follows a second '!' and a space: in "!ERROR 665! abc" that '!' is
            // at index 10, so the text starts at 12. Index 1 skips the leading '!'.
            size_t second = line.find('!', 1);
            if (second != std::string::npos && second + 2 <= line.size())
                std::snprintf(text, sizeof text, "Razevoz returned unexpected error %d - \"%.500s\"\n", number,
                              line.c_str() + std::min(line.size(), second + 2));
            else std::snprintf(text, sizeof text, "Razevoz returned unexpected error %d\n", number);
            razevoz_last_error = text;
            // Interpretation goes on, so a later error found in the table replaces this one.
            result = RZ_UNEXPECTED;
        } else if (stop && FindIfStopping(stop, word, number, line.c_str())) {
            interpret = false;
        }
    }
    return result;
}

// Takes the numbers made by razevoz_emulation_status. Only 1, the monitor state, counts as
// success.
int razevoz_status_error(uint32_t status) {
    switch (status) {
    case 0: return RZ_IN_RESET;
    case 1: return 0;
    case 2: return RZ_NOT_STOPPED;
    default: return RZ_BAD_ANSWER;
    }
}

// The "es" command is sent for its prompt: the walker stores the state letter, which is turned
// into a number here.
int razevoz_emulation_status(razevoz_connection *c, uint32_t *status, razevoz_stop *stop) {
    int rc = razevoz_send_command(c, "es\n");
    // Messages are left queued when no stop is wanted or a reason is already recorded, so a stop
    // found earlier is not overwritten.
    if (!rc && stop && !stop->reason) rc = razevoz_check_messages(razevoz_run_table, stop);
    uint32_t st = 4;
    if (!rc) {
        switch (razevoz_state_letter) {
        case 'M': st = 1; break;
        case 'R':
        case 'r': st = 0; break;
        case 'U': st = 2; break;
        case 'p': st = 3; break;
        default: st = 4;
        }
    }
    // Stored on failure too, as 4, so a stale state does not outlive a failed query.
    c->emulation_status = st;
    if (status) *status = st;
    return rc;
}
