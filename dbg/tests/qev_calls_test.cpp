// The QEV wrappers on the fake target: absent procedures, hooking, the
// access-word retry, execute and step.
#include <functional>

#include "dbg/tests/toolbox_fixture.h"

namespace zeltest {
namespace {

using Wrappers = ToolboxFixture;

// A wrapper call against a vector whose procedure was removed.
struct AbsentCase {
    // Names the row in the trace, so a failure in the shared loop shows which wrapper it belongs
    // to.
    const char *name;
    // Clears one slot in the fake's live vector. A row needs no undo, because the loop puts the
    // whole vector back afterwards.
    void (*remove)(QEVProcVec &);
    // A plain function pointer, so the lambdas in the table can capture nothing. Their arguments
    // come from the state, literals, their own locals or the file-level variables below.
    int (*call)(ProcessorState *);
    // The answer expected while the slot is null. It is 0 in the rows that close something, fetch
    // a text or return nothing.
    int code;
};

// A named function rather than a lambda in the table, because the call needs a buffer and a count
// it can point to. The count goes in as 4 bytes and the last argument, 3, is the access word.
int read_call(ProcessorState *s) {
    uint8_t b[4];
    uint32_t n = 4;
    return Dbg_QEVRead(s, 0x8000, b, &n, 3);
}
int write_call(ProcessorState *s) {
    uint8_t b[4] = {};
    uint32_t n = 4;
    return Dbg_QEVWrite(s, b, 0x8000, &n, 3);
}
// Register space shared by the rows and by the unhooked call further down. The contents are not
// checked; the calls only need somewhere to point.
uint32_t regs[20];
QEVHandle handle;

// Some slots serve several wrappers: removing CPURead covers both CPU read wrappers, and removing
// Info covers the module, direct and agent forms. Those appear as separate rows, so each wrapper
// is shown to make its own null test. A new wrapper needs a row here even if its slot is already
// listed.
const AbsentCase absent_cases[] = {
    {"Read", [](QEVProcVec &v) { v.Read = nullptr; }, read_call, 4132},
    {"Write", [](QEVProcVec &v) { v.Write = nullptr; }, write_call, 4133},
    {"CPURead", [](QEVProcVec &v) { v.CPURead = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCPURead(s, 255, 1, regs); }, 4138},
    {"CPUReadRaw", [](QEVProcVec &v) { v.CPURead = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCPUReadRaw(s, 255, 1, regs); }, 4138},
    {"CPUWrite", [](QEVProcVec &v) { v.CPUWrite = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCPUWrite(s, 255, 1, regs); }, 4138},
    {"CPRead", [](QEVProcVec &v) { v.CPRead = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCPRead(s, 1, 1, regs); }, 4135},
    {"CPWrite", [](QEVProcVec &v) { v.CPWrite = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCPWrite(s, 1, 1, regs); }, 4135},
    {"SetBreak", [](QEVProcVec &v) { v.SetBreak = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVSetBreak(s, 0x8000, 0, 0, &handle); }, 148},
    {"ClearBreak", [](QEVProcVec &v) { v.ClearBreak = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVClearBreak(s, 1); }, 145},
    {"SetWatch", [](QEVProcVec &v) { v.SetWatch = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVSetWatch(s, 0x8000, 0, 0, 0, &handle); }, 148},
    {"ClearWatch", [](QEVProcVec &v) { v.ClearWatch = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVClearWatch(s, 1); }, 145},
    {"Execute", [](QEVProcVec &v) { v.Execute = nullptr; }, [](ProcessorState *s) { return Dbg_QEVExecute(s, 0); },
     4146},
    {"Step", [](QEVProcVec &v) { v.Step = nullptr; }, [](ProcessorState *s) { return Dbg_QEVStep(s, 0, 1); }, 4146},
    {"ModuleInfo", [](QEVProcVec &v) { v.Info = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVModuleInfo(s, 0, nullptr, nullptr); }, 254},
    {"InfoDirect", [](QEVProcVec &v) { v.Info = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVInfoDirect(s, 0, nullptr, nullptr); }, 254},
    {"AgentInfo", [](QEVProcVec &v) { v.Info = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVAgentInfo(s->root, 0, nullptr, nullptr); }, 254},
    {"Close", [](QEVProcVec &v) { v.Close = nullptr; }, [](ProcessorState *s) { return Dbg_QEVClose(s); }, 0},
    {"CloseAgent", [](QEVProcVec &v) { v.CloseAgent = nullptr; },
     [](ProcessorState *s) { return Dbg_QEVCloseAgent(s->root); }, 0},
    {"ErrMess", [](QEVProcVec &v) { v.ErrMess = nullptr; },
     [](ProcessorState *s) {
         // An answer of 0 here means no text was produced. With the procedure present, the answer
         // is the length of the text, as OwnErrorTextIsCutToTheBuffer shows.
         char b[8];
         return Dbg_QEVErrMess(s->root, b, 8, 300);
     },
     0},
    {"TargetIsDead", [](QEVProcVec &v) { v.TargetIsDead = nullptr; },
     [](ProcessorState *s) {
         // The wrapper gives nothing to compare, so the lambda supplies the 0 itself and the row
         // rests on the two empty-log checks.
         Dbg_QEVTargetIsDead(s->root);
         return 0;
     },
     0},
};

// All rows run on one started toolbox, so each must leave it as it found it. A row passes when the
// code is right, the fake logged no call and the host's hook recorded no answer.
TEST_F(Wrappers, AbsentProcedureGivesItsCodeAndCallsNothing) {
    ASSERT_EQ(start_result, 0);
    for (const AbsentCase &c : absent_cases) {
        SCOPED_TRACE(c.name);
        FakeTarget::current = &fake;
        // A copy of every slot. Without the restore at the end of the pass, the procedures removed
        // so far would still be missing in later rows.
        QEVProcVec saved = fake.vec;
        c.remove(fake.vec);
        fake.log.clear();
        host.hook_answers.clear();
        EXPECT_EQ(c.call(state), c.code);
        // The streamed front() is evaluated only when the check fails, and then the log has at
        // least one entry, so it does not read an empty list.
        EXPECT_TRUE(fake.log.empty()) << fake.log.front();
        EXPECT_TRUE(host.hook_answers.empty());
        fake.vec = saved;
    }
}

// The codes 145 and 254 are the same ones an absent procedure gives, but here the procedures are
// present and the answers do reach the hook. A success is passed to it as well, not just errors.
TEST_F(Wrappers, HookSeesEveryHookedAnswerIncludingZero) {
    ASSERT_EQ(start_result, 0);
    // Drops anything recorded during the start, so the list compared below holds just these three
    // calls.
    host.hook_answers.clear();
    uint8_t b[4];
    uint32_t n = 4;
    EXPECT_EQ(Dbg_QEVRead(state, 0, b, &n, 1), 0);
    EXPECT_EQ(Dbg_QEVClearBreak(state, 0x999), 145);
    EXPECT_EQ(Dbg_QEVModuleInfo(state, 4000, nullptr, nullptr), 254);
    EXPECT_EQ(host.hook_answers, (std::vector<int>{0, 145, 254}));
    // Unhooked calls bypass it.
    Dbg_QEVInfoDirect(state, 4000, nullptr, nullptr);
    Dbg_QEVCPUReadRaw(state, 255, 1, regs);
    // Still three: neither the direct info call nor the raw register read added an answer.
    EXPECT_EQ(host.hook_answers.size(), 3u);
}

struct NoAccessWords : ToolboxFixture {
    void configure() override { fake.rejects_access_words = true; }
};

// The first read goes out with access word 3, is refused and is repeated with 0. That clears
// access_word in the state, which reads and writes share, so the later write asked for with 3 goes
// out with 0.
TEST_F(NoAccessWords, ReadRetriesWithoutAndNeverSendsOneAgain) {
    ASSERT_EQ(start_result, 0);
    fake.poke_word(0x100, 0x11223344);
    fake.log.clear();
    uint32_t word = 0, n = 4;
    EXPECT_EQ(Dbg_QEVRead(state, 0x100, &word, &n, 3), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Read 0x100 4 3", "Read 0x100 4 0"}));
    EXPECT_EQ(state->access_word, 0);
    // The count is passed by pointer and may be changed by a call, so it is set again before each
    // use.
    n = 4;
    EXPECT_EQ(Dbg_QEVWrite(state, &word, 0x200, &n, 3), 0);
    EXPECT_EQ(fake.log.back(), "Write 0x200 4 0");
    EXPECT_EQ(host.hook_answers.back(), 0);
}

// Needs its own fixture: the first refusal clears access_word, so after a read has been refused a
// write no longer has anything to retry.
TEST_F(NoAccessWords, WriteRetriesWithWriteNeverRead) {
    ASSERT_EQ(start_result, 0);
    fake.log.clear();
    uint32_t word = 0xCAFEF00D, n = 4;
    EXPECT_EQ(Dbg_QEVWrite(state, &word, 0x300, &n, 2), 0);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Write 0x300 4 2", "Write 0x300 4 0"}));
    EXPECT_EQ(fake.peek_word(0x300), 0xCAFEF00Du);
    EXPECT_EQ(state->access_word, 0);
}

TEST_F(Wrappers, PassOnCodeNeedsCapability) {
    ASSERT_EQ(start_result, 0);
    // The entry holds the answer, then the words for the first and second argument. With an answer
    // of 0 prepared here, the 254 below must come from the wrapper, and the empty log confirms it.
    fake.info[QEVInfo_PassOn3] = {0, {}, {}};
    fake.log.clear();
    EXPECT_EQ(Dbg_QEVModuleInfo(state, QEVInfo_PassOn3, nullptr, nullptr), 254);
    EXPECT_TRUE(fake.log.empty());
    state->capabilities |= DbgCap_Bit100;
    EXPECT_EQ(Dbg_QEVModuleInfo(state, QEVInfo_PassOn3, nullptr, nullptr), 0);
}

// The first call passes two nulls and still reaches the target. The second shows that the
// arguments are treated separately: the caller's own array receives 1 and 2 while the null beside
// it is still replaced.
TEST_F(Wrappers, AgentInfoReplacesNullArgumentsWithScratch) {
    ASSERT_EQ(start_result, 0);
    fake.info[3000] = {0, {1, 2}, {3, 4}};
    fake.log.clear();
    EXPECT_EQ(Dbg_QEVAgentInfo(state->root, 3000, nullptr, nullptr), 0);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Info 0x5a 3000"}));
    uint32_t mine[2] = {};
    EXPECT_EQ(Dbg_QEVAgentInfo(state->root, 3000, mine, nullptr), 0);
    EXPECT_EQ(mine[1], 2u);
}

// Clearing the same handle twice gives 0 and then 145, so a handle is good for one clear only.
TEST_F(Wrappers, PointsThroughTheWrappers) {
    ASSERT_EQ(start_result, 0);
    QEVHandle h = 0;
    ASSERT_EQ(Dbg_QEVSetBreak(state, 0x8000, 0, 0, &h), 0);
    EXPECT_EQ(fake.points.count(h), 1u);
    EXPECT_EQ(Dbg_QEVClearBreak(state, h), 0);
    EXPECT_EQ(Dbg_QEVClearBreak(state, h), 145);
    fake.point_capacity = 0;
    // Starts at 0, so the -1 found afterwards must have been written during the refused call.
    QEVHandle none = 0;
    EXPECT_EQ(Dbg_QEVSetWatch(state, 0x9000, 0, 1, 0, &none), 142);
    EXPECT_EQ(none, QEVHandle(-1));  // preset by the wrapper
}

TEST_F(Wrappers, CloseClearsHandles) {
    ASSERT_EQ(start_result, 0);
    // A value other than 0, so that the clearing is visible whatever handle the start left behind.
    state->module_handle = 0x77;
    EXPECT_EQ(Dbg_QEVClose(state), 0);
    EXPECT_EQ(state->module_handle, 0u);
    EXPECT_EQ(Dbg_QEVCloseAgent(state->root), 0);
    EXPECT_EQ(state->root->agent_handle, 0u);
}

TEST_F(Wrappers, WarmReopenOpensAgentThenEachModuleWithZeros) {
    ASSERT_EQ(start_result, 0);
    // Emptied so that index 0 and the sizes below describe the reopen alone.
    fake.agent_opens.clear();
    fake.module_opens.clear();
    EXPECT_EQ(Dbg_ReopenAgent(state, 1), 0);  // the last open's answer
    ASSERT_EQ(fake.agent_opens.size(), 1u);
    EXPECT_EQ(fake.agent_opens[0].config, nullptr);
    EXPECT_EQ(fake.agent_opens[0].host, nullptr);
    ASSERT_EQ(fake.module_opens.size(), 1u);
    EXPECT_EQ(fake.module_opens[0].type, 1u);
    EXPECT_EQ(fake.module_opens[0].state, nullptr);
    // A failed agent reopen opens no module.
    fake.open_agent_answer = 129;
    EXPECT_EQ(Dbg_ReopenAgent(state, 1), 129);
    // The size is unchanged from the warm reopen: the agent's 129 is returned before any module is
    // tried.
    EXPECT_EQ(fake.module_opens.size(), 1u);
    // A cold reopen carries the store and host again.
    fake.open_agent_answer = 0;
    EXPECT_EQ(Dbg_ReopenAgent(state, 0), 0);
    EXPECT_EQ(fake.agent_opens.back().host, &host.record);
}

// The word's bytes, from the low end, are 9, 8, 7 and 6. Execute sends the first and Step the
// second, which is how the tests tell the two apart.
struct TwoModules : ToolboxFixture {
    void configure() override {
        fake.add_module("ZEL", "a", 1);
        fake.add_module("ZEL", "b", 2);
        fake.info[QEVInfo_StopOthers] = {0, {0x06070809}, {}};
    }
    ProcessorState *second() { return state->next; }
};

// The stop names handle 2, so the second module becomes active although the first was the one told
// to run.
TEST_F(TwoModules, ExecutePassesStopOthersByteAndSetsActive) {
    ASSERT_EQ(start_result, 0);
    EXPECT_EQ(state->stop_others[0], 9);
    // The flag is up only while the target runs, so it has to be sampled from inside the stop's
    // callback. The -1 would remain if the callback never ran.
    int seen_executing = -1;
    fake.stops.push_back(
        stop_with(143, QEVHandle(2), 5, [&](FakeTarget &) { seen_executing = state->executing.load(); }));
    Dbg_QEVExecute(state, 1);
    EXPECT_EQ(seen_executing, 1);
    EXPECT_EQ(state->executing.load(), 0);
    EXPECT_EQ(state->agent->active, second());
    EXPECT_EQ(fake.stop_other_bytes.back(), 9);
    EXPECT_TRUE(fake.logged("Execute 0x1 9 0"));

    // No module handle is given for this stop, and the active module becomes the state that was
    // stepped.
    fake.stops.push_back(stop_with(146));
    Dbg_QEVStep(state, 0, 3);
    EXPECT_EQ(fake.stop_other_bytes.back(), 8);
    EXPECT_EQ(fake.step_counts.back(), 3u);
    EXPECT_EQ(state->agent->active, state);
}

// Each stop names handle 2, which after an ordinary stop would make the second module active.
// After 200, 201 or 202 the active module stays null and the executing flag stays 1, though the
// hook still sees the answer once.
TEST_F(TwoModules, LinkFailuresReturnAtOnceWithTheFlagSet) {
    ASSERT_EQ(start_result, 0);
    for (int failure : {200, 201, 202}) {
        state->agent->active = nullptr;
        // The pass before left the flag at 1, so it is lowered here to show that this Execute
        // raised it.
        state->executing = 0;
        host.hook_answers.clear();
        fake.stops.push_back(stop_with(failure, QEVHandle(2)));
        EXPECT_EQ(Dbg_QEVExecute(state, 0), failure);
        EXPECT_EQ(state->executing.load(), 1);
        EXPECT_EQ(state->agent->active, nullptr);
        EXPECT_EQ(host.hook_answers, std::vector<int>{failure});
    }
    state->executing = 0;
}

// The hook throws on answer 1, so Dbg_QEVExecute never returns normally. The flag must be down all
// the same, or the toolbox would go on believing that the target runs.
TEST_F(TwoModules, HookUnwindLeavesTheFlagClear) {
    ASSERT_EQ(start_result, 0);
    host.throw_on = 1;
    fake.stops.push_back(stop_with(1));
    EXPECT_THROW(Dbg_QEVExecute(state, 0), HookUnwind);
    EXPECT_EQ(state->executing.load(), 0);
    // The toolbox goes on after the unwind.
    host.throw_on.reset();
    uint32_t w = 0, n = 4;
    EXPECT_EQ(Dbg_QEVRead(state, 0, &w, &n, 3), 0);
}

TEST_F(Wrappers, OwnErrorTextIsCutToTheBuffer) {
    ASSERT_EQ(start_result, 0);
    fake.own_errors[300] = "a rather long text of the target";
    char b[8];
    // Eight bytes hold seven characters and the terminator, and the answer counts only the
    // characters: "a rather" loses its last letter.
    EXPECT_EQ(Dbg_QEVErrMess(state->root, b, sizeof b, 300), 7);
    EXPECT_STREQ(b, "a rathe");
    EXPECT_EQ(Dbg_QEVErrMess(state->root, b, sizeof b, 301), 0);
}

TEST_F(Wrappers, HostPrintfGoesToDebugPrint) {
    ASSERT_EQ(start_result, 0);
    // The answer is the length of the formatted text: "bad table x at 12" has 17 characters.
    EXPECT_EQ(Dbg_HostPrintf(state, "bad table %s at %d", "x", 12), 17);
    EXPECT_EQ(host.log.back(), "DebugPrint bad table x at 12");
    // Without a print procedure in the host record, or without a state, the call answers 0 and
    // prints nothing.
    host.record.DebugPrint = nullptr;
    size_t before = host.log.size();
    EXPECT_EQ(Dbg_HostPrintf(state, "nothing %d", 1), 0);
    EXPECT_EQ(host.log.size(), before);
    EXPECT_EQ(Dbg_HostPrintf(nullptr, "nothing"), 0);
}

}  // namespace
}  // namespace zeltest
