/*
 * Puts a table of context-free functions in front of one FakeTarget, so that callers of the older
 * interface work on the same state as callers of the newer one. The functions find their object
 * through the static current, which the constructor sets and the destructor clears, so a
 * FakeTarget10 has to be alive whenever a slot is called. Most slots forward to the FakeTarget and
 * supply the module or agent handle that the older signatures lack. The rest only log their call
 * and answer by themselves.
 */
#include "dbg/tests/fake_target10.h"

#include <cstring>

namespace zeltest {

FakeTarget10 *FakeTarget10::current = nullptr;

namespace {

FakeTarget10 &F() { return *FakeTarget10::current; }
FakeTarget &T() { return F().target; }
QEVHandle M() { return F().module; }

// The type is recorded before the open is forwarded, so a refused open still shows in open_types.
// A null config leaves seen_config as the previous open set it.
int32_t o_open(uint32_t type, const QEV10Config *config, const QEVHostOSInterface *host, void *state) {
    F().open_types.push_back(type);
    if (config) F().seen_config = *config;
    return T().open(M(), type, nullptr, host, state);
}
int32_t o_close() {
    T().log.push_back("Close10");
    return 0;
}
int32_t o_read(uint32_t a, void *b, uint32_t *n) { return T().read(M(), a, b, n, 0); }
int32_t o_write(const void *b, uint32_t a, uint32_t *n) { return T().write(M(), b, a, n, 0); }
int32_t o_cpu_read(uint32_t mode, uint32_t mask, uint32_t *v) { return T().cpu_read(M(), mode, mask, v); }
int32_t o_cpu_write(uint32_t mode, uint32_t mask, const uint32_t *v) { return T().cpu_write(M(), mode, mask, v); }
int32_t o_cp_read(uint32_t cp, uint32_t mask, uint32_t *v) { return T().cp_read(M(), cp, mask, v); }
int32_t o_cp_write(uint32_t cp, uint32_t mask, const uint32_t *v) { return T().cp_write(M(), cp, mask, v); }
// Breakpoints and watchpoints share set_point, whose first argument tells them apart. A breakpoint
// has no counterpart to the watch call's d, so 0 goes in its place.
int32_t o_set_break(uint32_t a, uint32_t t, uint32_t b, QEVHandle *out) {
    return T().set_point(false, M(), a, t, 0, b, out);
}
int32_t o_clear_break(QEVHandle p) { return T().clear_point(false, M(), p); }
int32_t o_set_watch(uint32_t a, uint32_t t, uint32_t d, uint32_t b, QEVHandle *out) {
    return T().set_point(true, M(), a, t, d, b, out);
}
int32_t o_clear_watch(QEVHandle p) { return T().clear_point(true, M(), p); }
int32_t o_execute(QEVHandle *p) {
    // run takes the address of a handle, hence the local copy, which lives only until the return.
    QEVHandle m = M();
    return T().run("Execute", T().agent_handle, &m, 0, 0, p);
}
int32_t o_step(uint32_t n, QEVHandle *p) {
    QEVHandle m = M();
    return T().run("Step", T().agent_handle, &m, 0, n, p);
}
int32_t o_info(uint32_t code, void *a1, void *a2) { return T().do_info(T().agent_handle, code, a1, a2); }
int32_t o_point_inquiry(uint32_t *, uint32_t, uint32_t, uint32_t *) {
    T().log.push_back("PointInquiry10");
    return 0;
}
int32_t o_add_config(uint32_t size) { return T().vec.AddConfig(T().agent_handle, size); }
int32_t o_load_config_data(uint32_t size, const char *data) {
    return T().vec.LoadConfigData(T().agent_handle, size, data);
}
int32_t o_select_config(uint32_t kind, const char *name, uint32_t version, uint32_t match, uint32_t *out) {
    return T().vec.SelectConfig(T().agent_handle, kind, name, version, match, out);
}
// The caller gets a pointer to the member itself, so a later refresh_lists or a direct edit shows
// through it.
const QEVNameList *o_driver_names() {
    T().log.push_back("DriverNames10");
    return &F().driver_list;
}
const QEVNameList *o_processor_names() {
    T().log.push_back("ProcessorNames10");
    return &F().processor_list;
}
int32_t o_err_mess(char *b, uint32_t size, int32_t n) { return T().err_mess(b, size, n); }
int32_t o_load_agent(uint32_t a, uint32_t size, QEVLoadReader reader, void *arg) {
    return T().vec.LoadAgent(T().agent_handle, a, size, reader, arg);
}
void o_target_is_dead() { T().log.push_back("TargetIsDead10"); }

}  // namespace

FakeTarget10::FakeTarget10(FakeTarget &t) : target(t) {
    current = this;
    // Ten bytes are the nine characters and the terminating zero.
    std::memcpy(vec.name, "FakeQEV10", 10);
    vec.open = o_open;
    vec.close = o_close;
    vec.read = o_read;
    vec.write = o_write;
    vec.cpu_read = o_cpu_read;
    vec.cpu_write = o_cpu_write;
    vec.cp_read = o_cp_read;
    vec.cp_write = o_cp_write;
    vec.set_break = o_set_break;
    vec.clear_break = o_clear_break;
    vec.set_watch = o_set_watch;
    vec.clear_watch = o_clear_watch;
    vec.execute = o_execute;
    vec.step = o_step;
    vec.info = o_info;
    vec.point_inquiry = o_point_inquiry;
    vec.add_config = o_add_config;
    vec.load_config_data = o_load_config_data;
    vec.select_config = o_select_config;
    vec.driver_names = o_driver_names;
    vec.processor_names = o_processor_names;
    vec.err_mess = o_err_mess;
    vec.load_agent = o_load_agent;
    vec.target_is_dead = o_target_is_dead;
    refresh_lists();
}

FakeTarget10::~FakeTarget10() {
    // A newer object may have taken over current; destroying the older one must not cut it off.
    if (current == this) current = nullptr;
}

// The lists point into the strings' own buffers, so call this again after changing processor_names
// or driver_names.
void FakeTarget10::refresh_lists() {
    processor_ptrs.clear();
    driver_ptrs.clear();
    for (auto &n : processor_names) processor_ptrs.push_back(n.c_str());
    for (auto &n : driver_names) driver_ptrs.push_back(n.c_str());
    // data() is taken only after the last push_back, since growth may move the array.
    processor_list = {int32_t(processor_ptrs.size()), processor_ptrs.data()};
    driver_list = {int32_t(driver_ptrs.size()), driver_ptrs.data()};
}

}  // namespace zeltest
