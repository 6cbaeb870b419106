// Starting and taking down the toolbox on the fake target.
#include <cstring>
#include <functional>

#include "dbg/tests/toolbox_fixture.h"
#include "dbg/module/modules.h"
#include "dbg/toolbox_start.h"

namespace zeltest {
namespace {

// No module is added to the fake, so the start has to make up a single processor with handle 0 and
// the name ZEL_1. The configuration has no BYTESEX either: the order comes from the fake agent's
// default answer and is written back as "L".
TEST_F(ToolboxFixture, StartsOneZelProcessorWhenModulesAreNotListed) {
    ASSERT_EQ(start_result, 0);
    ASSERT_NE(state->agent, nullptr);
    EXPECT_EQ(state->agent->processors, state);
    EXPECT_EQ(state->next, nullptr);
    EXPECT_EQ(state->vector, &fake.vec);
    EXPECT_EQ(state->module_handle, 0u);
    EXPECT_EQ(state->kind_tag, Dbg_KindZel);
    EXPECT_STREQ(Dbg_ProcessorName(state), "ZEL_1");
    EXPECT_EQ(state->root->byte_order, ByteOrder_Little);
    EXPECT_EQ(state->root->memory_order, ByteOrder_Little);
    EXPECT_STREQ(zel::toolconf_lookup(config, "BYTESEX"), "L");
    EXPECT_EQ(state->access_word, 1);
    EXPECT_EQ(state->program_state, 5);
    EXPECT_EQ(state->agent->call_return_address, 0xFFFFFFFFu);
    EXPECT_EQ(state->agent->top_of_memory, 0x80000u);
}

// The agent is opened with the root as its state and the module with the processor. Callbacks
// through the two handles therefore start from different objects, and swapping them would go
// unnoticed without these checks.
TEST_F(ToolboxFixture, ColdOpensCarryStoreHostAndDebuggerState) {
    ASSERT_EQ(start_result, 0);
    ASSERT_EQ(fake.agent_opens.size(), 1u);
    EXPECT_EQ(fake.agent_opens[0].type, 10u);
    EXPECT_EQ(fake.agent_opens[0].config, config);
    EXPECT_EQ(fake.agent_opens[0].host, &host.record);
    EXPECT_EQ(fake.agent_opens[0].state, state->root);
    ASSERT_EQ(fake.module_opens.size(), 1u);
    EXPECT_EQ(fake.module_opens[0].type, 10u);
    EXPECT_EQ(fake.module_opens[0].host, &host.record);
    EXPECT_EQ(fake.module_opens[0].state, state);
    EXPECT_EQ(state->root->agent_handle, fake.agent_handle);
    EXPECT_EQ(state->host, &host.record);
    EXPECT_EQ(state->root->host, &host.record);
}

// The module has to be closed while its agent is still open, so the order of the last three log
// entries is what counts.
TEST_F(ToolboxFixture, FinaliseClosesModulesThenAgent) {
    ASSERT_EQ(start_result, 0);
    Dbg_Finalise(state, 1);
    // TearDown finalises whatever state points to, so the pointer is cleared to keep it from
    // reaching the processor that was just taken down.
    state = nullptr;
    ASSERT_GE(fake.log.size(), 3u);
    auto n = fake.log.size();
    EXPECT_EQ(fake.log[n - 3], "TargetIsDead");
    EXPECT_EQ(fake.log[n - 2], "Close 0");
    EXPECT_EQ(fake.log[n - 1], "CloseAgent 0x5a");
}

// Each of the four modules stands for one rule: a plain type and name, another kind of processor,
// a lower-case type without a name, and a type that starts with an underscore.
struct ModuleListFixture : ToolboxFixture {
    void configure() override {
        fake.add_module("ZEL", "core", 0x11);
        fake.add_module("Ossia", "dsp", 0x22);
        fake.add_module("zel", "", 0x33);
        fake.add_module("_ext", "x", 0x44);
    }
};

// The third module is called ZEL_2, not ZEL_3, because the Ossia module before it does not count
// towards the ZEL numbers. The first one counts although it has a name of its own.
TEST_F(ModuleListFixture, OneStatePerModuleInOrder) {
    ASSERT_EQ(start_result, 0);
    std::vector<ProcessorState *> all;
    for (ProcessorState *p = state->agent->processors; p; p = p->next) all.push_back(p);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], state);
    EXPECT_EQ(all[0]->module_handle, 0x11u);
    EXPECT_STREQ(all[0]->name, "core");
    EXPECT_EQ(all[1]->kind_tag, Dbg_KindOssia);
    EXPECT_STREQ(all[1]->name, "dsp");
    EXPECT_EQ(all[2]->kind_tag, Dbg_KindZel);  // "zel": case ignored
    EXPECT_STREQ(all[2]->name, "ZEL_2");       // no module name: the module's own
    EXPECT_EQ(all[3]->kind_tag, Dbg_KindZel);  // "_" type: generic support
    EXPECT_EQ(all[3]->access_word, 0);
    // A known handle finds its processor from any state of the agent. An unknown one, 0x99 here,
    // gives back the state that was passed in.
    EXPECT_EQ(Dbg_ProcessorForHandle(state, 0x22), all[1]);
    EXPECT_EQ(Dbg_ProcessorForHandle(state, 0x99), state);
}

TEST(ToolboxModules, RowVectorAndCutNames) {
    load_test_catalogue();
    FakeTarget other;  // constructed last: current; give the agent its own vector too
    FakeTarget agent;
    // The eight-letter name comes back as seven letters, "abcdefg". The row also brings its own
    // vector, which the processor must use instead of the agent's.
    agent.add_module("ZEL", "abcdefgh", 7, &other.vec);
    CaptureHost host;
    ProcessorState *state = nullptr;
    // Configuration, result hook and error callback are all null here, and the start must still
    // succeed.
    ASSERT_EQ(Dbg_Initialise(nullptr, &host.record, nullptr, &agent.vec, &state, nullptr), 0);
    EXPECT_EQ(state->vector, &other.vec);
    EXPECT_STREQ(state->name, "abcdefg");
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
}

// A start on a fresh fake, set up by the row's function.
struct StartCase {
    const char *what;
    // Runs after the fake and the empty configuration are made and before the start, so a row can
    // change either of them.
    std::function<void(FakeTarget &, zel::toolconf_table *)> setup;
    int result;
};

class StartTable : public ::testing::TestWithParam<StartCase> {};

// Runs one start per row and takes it down by the same path whether it succeeded or not. The
// single-instance state is reset at the end, so that one row's failure does not carry over into
// the next.
TEST_P(StartTable, Result) {
    load_test_catalogue();
    FakeTarget fake;
    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    GetParam().setup(fake, config);
    ProcessorState *state = nullptr;
    int result = Dbg_Initialise(config, &host.record, CaptureHost::result_hook, &fake.vec, &state, nullptr);
    EXPECT_EQ(result, GetParam().result) << GetParam().what;
    // Even after a failure the state reaches the root and takes it down.
    ASSERT_NE(state, nullptr);
    EXPECT_NE(state->root, nullptr);
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
}

// Refusals by the target, 129 and 159, come back unchanged. Anything that leaves the byte order
// unknown or contradictory becomes 4145, and a missing entry, an unknown type or a negative count
// becomes 4123. A module that answers big-endian fails because the fake agent has already settled
// on little.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTable,
    ::testing::Values(StartCase{"agent says wrong byte order", [](FakeTarget &f, auto) { f.open_agent_answer = 130; },
                                4145},
                      StartCase{"agent refuses", [](FakeTarget &f, auto) { f.open_agent_answer = 129; }, 129},
                      StartCase{"no order anywhere", [](FakeTarget &f, auto) { f.open_agent_answer = 0; }, 4145},
                      StartCase{"unknown BYTESEX text",
                                [](FakeTarget &f, zel::toolconf_table *c) {
                                    // An answer of 0 carries no order, so the start has to turn to
                                    // BYTESEX, whose text it then can't use.
                                    f.open_agent_answer = 0;
                                    zel::toolconf_replace_string(c, "BYTESEX", "X");
                                },
                                4145},
                      StartCase{"module disagrees with a known order",
                                [](FakeTarget &f, auto) { f.open_answer = QEV_BigEndian; }, 4145},
                      StartCase{"module refuses", [](FakeTarget &f, auto) { f.open_answer = 159; }, 159},
                      StartCase{"unknown module type", [](FakeTarget &f, auto) { f.add_module("ARX", "a", 1); }, 4123},
                      StartCase{"second of two modules unknown",
                                [](FakeTarget &f, auto) {
                                    // The first module is good, so this shows that one bad module
                                    // fails the whole start. The second type begins with "ZEL",
                                    // which also shows that a matching prefix is not enough.
                                    f.add_module("ZEL", "a", 1);
                                    f.add_module("ZELZELZE", "b", 2);
                                },
                                4123},
                      StartCase{"negative module count",
                                [](FakeTarget &f, auto) {
                                    // One real module is listed, so the failure comes from the
                                    // reported count and not from an empty list.
                                    f.add_module("ZEL", "a", 1);
                                    f.reported_module_count = -1;
                                },
                                4123},
                      StartCase{"module count above 32",
                                [](FakeTarget &f, auto) {
                                    // The empty names make each module take a generated one. The
                                    // row checks only that the start succeeds with 40 modules, not
                                    // how many processors result.
                                    for (int i = 0; i < 40; ++i) f.add_module("ZEL", "", QEVHandle(i + 1));
                                    f.reported_module_count = 40;
                                },
                                0},
                      StartCase{"no OpenAgent", [](FakeTarget &f, auto) { f.vec.OpenAgent = nullptr; }, 4123},
                      StartCase{"no Open", [](FakeTarget &f, auto) { f.vec.Open = nullptr; }, 4123}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// Byte order: the agent's answer, else BYTESEX; a module may settle an unknown order.
struct OrderCase {
    int agent_answer;
    const char *bytesex;  // none: no key
    int module_answer;
    int order;
    // The text BYTESEX must hold after the start, which is a single letter even when the key was
    // absent or spelled out.
    const char *written;
};

class ByteOrderTable : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ByteOrderTable, OrderAndStore) {
    const OrderCase &c = GetParam();
    FakeTarget fake;
    CaptureHost host;
    zel::toolconf_table *config = zel::toolconf_new(-1);
    if (c.bytesex) zel::toolconf_replace_string(config, "BYTESEX", c.bytesex);
    fake.open_agent_answer = c.agent_answer;
    fake.open_answer = c.module_answer;
    ProcessorState *state = nullptr;
    // A soft initialise error does not stop the start. It is reported as 4114, and the processor
    // is there with its byte order set.
    int kept = c.agent_answer == QEVError_SoftInitialiseError ? 4114 : 0;
    ASSERT_EQ(Dbg_Initialise(config, &host.record, nullptr, &fake.vec, &state, nullptr), kept);
    EXPECT_EQ(state->root->byte_order, c.order);
    EXPECT_EQ(state->root->memory_order, c.order);
    EXPECT_STREQ(zel::toolconf_lookup(config, "BYTESEX"), c.written);
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
    zel::toolconf_free(config);
}

// In the first row the agent's 241 beats the configured "L", and the key is rewritten as "B". With
// an agent answer of 0 the key decides, as a letter or a word in either case. With no key, the
// module's 241 settles it. In the last row, 242 is an error without an order, so "L" stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteOrderTable,
    ::testing::Values(OrderCase{241, "L", 0, ByteOrder_Big, "B"}, OrderCase{240, "big", 0, ByteOrder_Little, "L"},
                      OrderCase{0, "b", 0, ByteOrder_Big, "B"}, OrderCase{0, "little", 0, ByteOrder_Little, "L"},
                      OrderCase{0, nullptr, 241, ByteOrder_Big, "B"}, OrderCase{242, "L", 0, ByteOrder_Little, "L"}));

struct SoftErrorFixture : ToolboxFixture {
    // The soft error tells nothing about byte order, so BYTESEX has to supply it. Without the key
    // the start would have no order to go on with.
    void configure() override {
        fake.open_agent_answer = QEVError_SoftInitialiseError;
        zel::toolconf_replace_string(config, "BYTESEX", "L");
    }
};

TEST_F(SoftErrorFixture, KeptAndShownFor4114) {
    // 4114 only says that an error was kept. The error itself is in kept_error, and asking for the
    // text of 4114 gives the kept error's text.
    ASSERT_EQ(start_result, 4114);
    EXPECT_EQ(state->kept_error, 242);
    EXPECT_EQ(error_text(4114), "QEVErrMess_SoftInitialiseError");
}

struct ConfigToLoadFixture : ToolboxFixture {
    void configure() override { zel::toolconf_replace_string(config, "CONFIGTOLOAD", "board.cfg"); }
};

// The fake offers no configuration support, so a request to load one can't be met. This takes the
// same route as the soft error: 4114 is returned, and the reason is kept for the error text.
TEST_F(ConfigToLoadFixture, WithoutConfigurationSupportKeeps4205) {
    ASSERT_EQ(start_result, 4114);
    EXPECT_EQ(state->kept_error, 4205);
    EXPECT_EQ(error_text(4114), "ErrMess_InadequateTarget");
}

struct StartInfoFixture : ToolboxFixture {
    void configure() override {
        // An entry with result 0 makes the fake accept that Info call. These two must be in place
        // before the start, which is when they are asked.
        fake.info[QEVInfo_InitialState] = {0, {}, {}};
        fake.info[QEVInfo_ErrorCallbackSupport] = {0, {}, {}};
    }
};

TEST_F(StartInfoFixture, InitialStateAndErrorCallback) {
    ASSERT_EQ(start_result, 0);
    // With the initial-state call accepted, the program state is 4, where the plain fixture start
    // leaves 5.
    EXPECT_EQ(state->program_state, 4);
    ASSERT_TRUE(fake.error_callback.has_value());
    // The fake keeps the callback as the plain number it was sent. Casting it back and calling it
    // as a target would shows that an error raised there reaches the host.
    auto cb = reinterpret_cast<QEVErrorCallback>(*fake.error_callback);
    EXPECT_EQ(cb(0, 274, 0), 0);
    EXPECT_TRUE(host.logged("TargetError 274"));
    // Both went through the result hook (module info).
    EXPECT_GE(host.hook_answers.size(), 3u);
}

TEST(ToolboxStart, ErrorCallbackNotSentWithoutOne) {
    FakeTarget fake;
    CaptureHost host;
    host.record.Reset = nullptr;  // a host without Reset is accepted
    // The target says it supports the callback, so the missing callback argument is the only
    // reason for not sending one.
    fake.info[QEVInfo_ErrorCallbackSupport] = {0, {}, {}};
    ProcessorState *state = nullptr;
    ASSERT_EQ(Dbg_Initialise(nullptr, &host.record, nullptr, &fake.vec, &state, nullptr), 0);
    EXPECT_FALSE(fake.logged("Info 0 26"));
    EXPECT_TRUE(fake.logged("Info 0 23"));
    Dbg_Finalise(state, 0);
    Dbg_ResetSingleInstanceState();
}

// Each required operation missing makes the processor unusable; optional ones do not.
TEST(ProcessorOpsCheck, ThirtyRequiredEntries) {
    FakeTarget fake;
    ProcessorState s;
    s.vector = &fake.vec;
    ASSERT_EQ(Dbg_ZelModuleInit(&s), 0);
    ASSERT_EQ(Dbg_CheckRequiredOps(s.ops), 0);
    const ProcessorOps full = s.ops;
    // Treats the operations record as an array of pointer-sized slots, so a new operation is tried
    // without being named here. A new data member would have to be left out by its offset, like
    // the two below.
    auto *slots = reinterpret_cast<void (**)()>(&s.ops);
    int required = 0;
    // Every entry is a function pointer except the two data words.
    const size_t data1 = offsetof(ProcessorOps, result_register), data2 = offsetof(ProcessorOps, fp_result_register);
    for (size_t off = 0; off < sizeof(ProcessorOps); off += sizeof(void *)) {
        if (off == data1 || off == data2) continue;
        // Starting again from the full record on each pass keeps exactly one entry missing at a
        // time.
        s.ops = full;
        slots[off / sizeof(void *)] = nullptr;
        if (Dbg_CheckRequiredOps(s.ops) == ErrMess_DeviceNotFound) ++required;
    }
    // A change to the set of required operations must be made both in the check and in this
    // constant.
    EXPECT_EQ(required, ProcessorOps_RequiredCount);
    s.ops = full;
    s.ops.CallerFrame = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(s.ops), ErrMess_DeviceNotFound);
    s.ops = full;
    s.ops.StopHandler = nullptr;
    EXPECT_EQ(Dbg_CheckRequiredOps(s.ops), 0);
}

TEST(ProcessorOpsCheck, InitialiserWithoutAnEntryIsRefused) {
    FakeTarget fake;
    CaptureHost host;
    DebuggerRoot root;
    TargetAgent agent;
    // Root and agent are wired up by hand because Dbg_AddProcessor is called directly, without the
    // start that would otherwise build them.
    root.agents = &agent;
    agent.root = &root;
    root.vector = &fake.vec;
    // This initialiser reports success but leaves a required operation empty, so the refusal must
    // come from a check made after it has run.
    ProcessorInit partial = [](ProcessorState *s) {
        int r = Dbg_ZelModuleInit(s);
        s->ops.SetReturnPoint = nullptr;
        return r;
    };
    EXPECT_EQ(Dbg_AddProcessor(&root, partial, nullptr, &host.record, &fake.vec, nullptr, nullptr), 4123);
    // A refused processor must not stay in the agent's list, where later walks would find it half
    // set up.
    EXPECT_EQ(agent.processors, nullptr);
    EXPECT_EQ(Dbg_AddProcessor(
                  &root, [](ProcessorState *) { return 4101; }, nullptr, &host.record, &fake.vec, nullptr, nullptr),
              4101);
    EXPECT_EQ(Dbg_AddProcessor(&root, Dbg_ZelModuleInit, nullptr, &host.record, &fake.vec, "m", nullptr), 0);
    ASSERT_NE(agent.processors, nullptr);
    // Dbg_Finalise is not used, since root and agent are local variables here. The processor and
    // the listener lists are therefore freed by hand.
    Dbg_FreeProcessor(agent.processors);
    for (ListenerNode *&list : root.listeners) Dbg_FreeList(&list);
}

// The whole name has to match apart from case, so "ZE" finds nothing. An empty or null name gives
// null instead of a default handler.
TEST(ModuleTypes, LookupIgnoresCase) {
    EXPECT_EQ(Dbg_FindModuleHandler("ZEL"), Dbg_ZelModuleInit);
    EXPECT_EQ(Dbg_FindModuleHandler("zel"), Dbg_ZelModuleInit);
    EXPECT_EQ(Dbg_FindModuleHandler("OSSIA"), Dbg_OssiaModuleInit);
    EXPECT_EQ(Dbg_FindModuleHandler("ZE"), nullptr);
    EXPECT_EQ(Dbg_FindModuleHandler(""), nullptr);
    EXPECT_EQ(Dbg_FindModuleHandler(nullptr), nullptr);
}

}  // namespace
}  // namespace zeltest
