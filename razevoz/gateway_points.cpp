// Breakpoints, watchpoints and the exception-vector catch. The probe has
// two hardware comparators and, once enabled, software breakpoints; the
// gateway keeps one list of points and moves breakpoints between the two
// as points come and go.
#include <cstdio>
#include <vector>

#include "gateway.h"

namespace {

// The two counters below must follow this list: g_hardware counts the entries with hardware set,
// watchpoints included, and g_software counts the rest. Pointers into the vector last only until
// the next push_back or erase.
std::vector<razevoz_point> g_points;  // in creation order
// Handles count up from 0 and are not reused when a point is cleared; razevoz_free_points starts
// them again.
uint32_t g_next_handle = 0;
int g_hardware = 0, g_software = 0;

bool sixteen(const razevoz_point &p) { return (p.flags & 0x10) != 0; }

// The result covers the link only: error lines from the probe stay in the message queue. A format
// without a conversion ignores the address.
int send(const char *format, uint32_t address = 0) {
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, format, address);
    return razevoz_send_command(c, cmd);
}

// The check drains the whole queue, so an error line left by an earlier plain send is also
// reported here.
int checked(const char *format, uint32_t address = 0) {
    int rc = send(format, address);
    return rc ? rc : razevoz_check_messages(razevoz_breakpoint_table, nullptr);
}

// The hardware form used when a point moves back to a comparator.
int hardware_again(const razevoz_point &p) {
    return checked(sixteen(p) ? "bp -h -p -ae2 %x\n" : "bp -hp %x\n", p.address);
}

int software_form(const razevoz_point &p) { return checked(sixteen(p) ? "bp -p -at %x\n" : "bp -p %x\n", p.address); }

razevoz_point *by_handle(uint32_t handle, size_t *index) {
    for (size_t i = 0; i < g_points.size(); i++)
        if (g_points[i].handle == handle) {
            *index = i;
            return &g_points[i];
        }
    return nullptr;
}

razevoz_point *breakpoint_at(uint32_t address) {
    for (razevoz_point &p : g_points)
        if (!p.watchpoint && p.address == address) return &p;
    return nullptr;
}

}  // namespace

// With any set, the address is ignored and the oldest point of the wanted kind is returned.
const razevoz_point *razevoz_find_point(uint32_t address, bool watchpoint, bool any) {
    for (const razevoz_point &p : g_points)
        if (p.watchpoint == watchpoint && (any || p.address == address)) return &p;
    return nullptr;
}

size_t razevoz_point_count() { return g_points.size(); }

int razevoz_set_break(razevoz_session *s, uint32_t address, uint32_t flags, int internal, uint32_t *handle) {
    if (razevoz_point *there = breakpoint_at(address)) {
        // The host is refused a second breakpoint on an address even where the present one is
        // internal. An internal request shares it if the flags match, which takes no comparator
        // and sends no command.
        if (!internal || there->flags != flags) return RZ_BREAK_THERE;
        there->internal_refs++;
        *handle = there->handle;
        return 0;
    }
    razevoz_point p;
    p.address = address;
    p.flags = flags;
    int rc;
    if (g_hardware + g_software < 2) {
        rc = checked(sixteen(p) ? "bp -h -p -ae2 %x\n" : "bp -h -p %x\n", address);
        if (rc) return rc;
        p.hardware = true;
        g_hardware++;
    } else {
        // With two breakpoints in comparators, a third makes the oldest move to software and then
        // joins it there, giving one hardware and two software. Once software breakpoints are
        // enabled, a newcomer goes straight to software.
        if (!s->software_enabled && g_hardware > 1) {
            bool movable = false;
            for (const razevoz_point &q : g_points) movable = movable || (q.hardware && !q.watchpoint);
            if (!movable) {
                // Both comparators watch: nothing to move, software breakpoints go on as they are.
                send("bc -e swbp\n");
                s->software_enabled = 1;
            } else if ((rc = razevoz_break_to_software(s, 1))) {
                razevoz_rebalance(s);
                return rc;
            }
        }
        if ((rc = software_form(p))) return rc;
        g_software++;
        // Software breakpoints are on only while the target runs.
        send("bp -d %x\n", address);
    }
    p.handle = g_next_handle++;
    (internal ? p.internal_refs : p.host_refs) = 1;
    g_points.push_back(p);
    *handle = p.handle;
    return 0;
}

int razevoz_set_watch(razevoz_session *s, uint32_t address, uint32_t type, uint32_t data_type, uint32_t bound,
                      uint32_t *handle) {
    if (razevoz_find_point(address, true, false)) return RZ_WATCH_THERE;
    if (g_hardware + g_software > 1) {
        // Only breakpoints can leave a comparator: watchpoints already there
        // stay, so they are not counted among those to move.
        int breaks = 0;
        for (const razevoz_point &p : g_points) breaks += p.hardware && !p.watchpoint;
        if (int rc = razevoz_break_to_software(s, breaks)) return rc;
    }
    std::string cmd = "bp -hp -a";
    static const struct {
        uint32_t bit;
        const char *first, *later;
    } groups[] = {{0x1, "r1", "1"},  {0x8, "w1", "1"}, {0x2, "r2", "2"},
                  {0x10, "w2", "2"}, {0x4, "r4", "4"}, {0x20, "w4", "4"}};
    bool any = false;
    for (const auto &g : groups)
        if (data_type & g.bit) {
            // The first group found brings its letter and later ones add just a digit, so table
            // order matters: data_type 0x3 with type 0 at 0x1000 gives "bp -hp -ar12 1000".
            cmd += any ? g.later : g.first;
            any = true;
        }
    char part[32];
    if (type & 7) {
        std::snprintf(part, sizeof part, "a=%x", bound);
        cmd += part;
    }
    std::snprintf(part, sizeof part, " %x\n", address);
    cmd += part;
    razevoz_connection *c = razevoz_the_connection;
    if (!c) return RZ_NO_SESSION;
    int rc = razevoz_send_command(c, cmd.c_str());
    if (!rc) rc = razevoz_check_messages(razevoz_breakpoint_table, nullptr);
    // The counter and the list change only after the probe has accepted the watchpoint.
    if (rc) return rc;
    g_hardware++;
    razevoz_point p;
    p.handle = g_next_handle++;
    p.hardware = true;
    p.address = address;
    p.watchpoint = true;
    p.flags = type;
    p.data_type = data_type & 0x3F;
    p.host_refs = 1;
    g_points.push_back(p);
    *handle = p.handle;
    return 0;
}

int razevoz_clear_point(razevoz_session *s, int internal, uint32_t handle) {
    size_t index = 0;
    razevoz_point *p = by_handle(handle, &index);
    if (!p) return RZ_NO_POINT;
    // Held by reference so that the count can be restored if the probe refuses the removal. An
    // owner without a reference is turned away, which keeps the unsigned count from wrapping.
    uint32_t &refs = internal ? p->internal_refs : p->host_refs;
    if (!refs) return RZ_NO_POINT;
    refs--;
    if (p->host_refs || p->internal_refs) return 0;  // the other owner still holds it
    int rc = p->hardware ? checked("bp -hr %x\n", p->address) : checked("bp -r %x\n", p->address);
    if (rc) {
        refs++;
        return rc;
    }
    (p->hardware ? g_hardware : g_software)--;
    // The counter is adjusted before this because p points into the vector. Rebalancing comes
    // last, once list and counters agree again.
    g_points.erase(g_points.begin() + long(index));
    razevoz_rebalance(s);
    return 0;
}

// Moves up to count breakpoints, oldest first, with the comparators disabled during the move.
// Watchpoints are passed over because they have no software form here.
int razevoz_break_to_software(razevoz_session *s, int count) {
    int moved = 0, rc = 0;
    send("bp -hd *\n");
    for (razevoz_point &p : g_points) {
        if (moved >= count || rc) break;
        if (!p.hardware || p.watchpoint) continue;
        // Noted afresh for each breakpoint: a failure may switch software breakpoints off only if
        // this same step switched them on, since one moved earlier in the call still depends on
        // them.
        const bool was_enabled = s->software_enabled != 0;
        if (!was_enabled) {
            send("bc -e swbp\n");
            s->software_enabled = 1;
        }
        send("bp -hr %x\n", p.address);
        rc = software_form(p);
        if (rc) {
            if (!was_enabled) {
                send("bc -d swbp\n");
                s->software_enabled = 0;
            }
            send("bp -he *\n");
            hardware_again(p);
            break;
        }
        send("bp -d *\n");
        p.hardware = false;
        g_software++;
        g_hardware--;
        moved++;
    }
    send("bp -he *\n");
    // Breakpoints already moved stay moved when there were fewer than count to move.
    if (!rc && moved < count) rc = RZ_NOT_MOVED;
    return rc;
}

int razevoz_break_to_hardware(razevoz_session *s, int count) {
    int moved = 0, rc = 0;
    if (s->software_enabled) send("bp -d *\n");
    for (razevoz_point &p : g_points) {
        if (moved >= count || rc) break;
        if (p.hardware) continue;
        send("bp -r %x\n", p.address);
        // The count drops before the comparator is tried, so removing the last software breakpoint
        // also switches the feature off. If the comparator is refused, the feature, the breakpoint
        // and the count are put back.
        if (--g_software == 0) {
            send("bc -d swbp\n");
            s->software_enabled = 0;
        }
        rc = hardware_again(p);
        if (rc) {
            if (g_software == 0) {
                send("bc -e swbp\n");
                s->software_enabled = 1;
            }
            software_form(p);
            g_software++;
            break;
        }
        p.hardware = true;
        g_hardware++;
        moved++;
    }
    if (!rc && moved < count) rc = RZ_NOT_MOVED;
    return rc;
}

void razevoz_rebalance(razevoz_session *s) {
    // With one hardware and two software breakpoints, clearing the hardware one leaves 0 + 2, so
    // both move to comparators. Three remaining points would not fit and stay as they are.
    if (g_hardware + g_software <= 2 && g_software > 0) razevoz_break_to_hardware(s, g_software);
}

void razevoz_free_points() {
    // Without a live link just the local records are cleared.
    if (razevoz_the_connection && razevoz_the_connection->connected) {
        send("bp -r * \n");
        send("bp -hr * \n");
    }
    g_points.clear();
    g_next_handle = 0;
    g_hardware = g_software = 0;
}

int razevoz_vector_catch(razevoz_session *s) {
    // Semihosting through vector 0 asks for the whole set; otherwise the session's own mask
    // decides.
    const uint32_t wanted = s->semihost_on && s->semihost_vector == 0 ? 0xFFu : s->vector_catch & 0xFFu;
    for (int v = 0; v < 8; v++) {
        if (v == 5) continue;  // the address-exception vector is never caught
        const uint32_t bit = 1u << v;
        int rc = 0;
        if ((wanted & bit) && !(s->caught_vectors & bit)) {
            // Vectors lie four bytes apart, so v = 2 is at vector_base + 8. The reference is
            // internal and can share a host breakpoint whose flags are 0.
            rc = razevoz_set_break(s, s->vector_base + 4 * uint32_t(v), 0, 1, &s->catch_points[v]);
            // Recorded only on success, so a call repeated after an error carries on with the
            // vectors still outstanding.
            if (!rc) s->caught_vectors |= bit;
        } else if (!(wanted & bit) && (s->caught_vectors & bit)) {
            rc = razevoz_clear_point(s, 1, s->catch_points[v]);
            if (!rc) s->caught_vectors &= ~bit;
        }
        if (rc) return rc;
    }
    return 0;
}
