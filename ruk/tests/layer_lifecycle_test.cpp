// Start-up and shut-down of the window-content layer on the fake target:
// the processor table, the start-up assignments, a configuration chosen,
// failed and half-failed starts, a requested reset and a target that
// resets in the middle of a call.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "dbg/target/memory.h"
#include "ruk/layer/vnt_state.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

std::string variable(const char *name) {
    // The preset text shows up if a call answers 0 without writing anything, and a failure comes
    // back as its number, so one string comparison covers each outcome.
    char text[256] = "unchanged";
    int r = Vnt_GetVariable(name, text);
    return r ? "error " + std::to_string(r) : text;
}

// Whether the target was sent an information request of this code.
bool info_sent(const FakeTarget &fake, uint32_t code) {
    for (const std::string &line : fake.log) {
        std::istringstream words(line);
        std::string info, handle, number;
        // The third word is compared whole, so a request for code 1 is not mistaken for one for
        // code 10. Lines with fewer than three words are passed over.
        if (words >> info >> handle >> number && info == "Info" && number == std::to_string(code)) return true;
    }
    return false;
}

using LayerStart = LayerFixture;

TEST_F(LayerStart, BuildsTheProcessorTableAndSetsTheVectorCatch) {
    ASSERT_EQ(start_result, 0);
    ProcessorState *toolbox = Vnt_ToolboxState();
    ASSERT_NE(toolbox, nullptr);
    EXPECT_STREQ(Dbg_ProcessorName(toolbox), "ZEL_1");
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), 1);
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Ossia), 0);
    // A null argument starts the walk and a null answer ends it. With one processor the second
    // step is already the end.
    EXPECT_EQ(Vnt_NextProcessor(nullptr), toolbox);
    EXPECT_EQ(Vnt_NextProcessor(toolbox), nullptr);
    EXPECT_EQ(Vnt_WindowProcessor(nullptr), toolbox);
    // Without a window the processor falls back to the current one, but the index does not: it
    // answers -1.
    EXPECT_EQ(Vnt_WindowProcessorIndex(nullptr), -1);
    // 315 went to the target as the vector catch.
    EXPECT_TRUE(info_sent(fake, QEVVector_Catch)) << ::testing::PrintToString(fake.log);
    EXPECT_EQ(toolbox->agent->vector_catch, 315u);
    // The start-up's views are the layer's own: the view hears of none.
    EXPECT_TRUE(front.log.empty()) << ::testing::PrintToString(front.log);
}

TEST_F(LayerStart, StartsAndFinishesTwiceInOneProcess) {
    ASSERT_EQ(start_result, 0);
    for (int round = 0; round < 2; ++round) {
        // Each round finishes first, because a start on a running layer is refused. Between the
        // two calls there is no toolbox state, and the entries answer that the layer is not
        // restarted.
        EXPECT_EQ(Vnt_Finalise(0), 0);
        EXPECT_EQ(Vnt_ToolboxState(), nullptr);
        EXPECT_EQ(Vnt_SetCommandLine("x"), WErrMess_NotRestarted);
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0) << round;
        EXPECT_EQ(Vnt_SetCommandLine("second start"), 0);
        EXPECT_EQ(variable("$cmdline"), "\"second start\"");
    }
    // Opening the agent again: once at each start.
    EXPECT_EQ(fake.agent_opens.size(), 3u);
}

TEST_F(LayerStart, SecondStartWithoutFinishIsRefused) {
    ASSERT_EQ(start_result, 0);
    ProcessorState *toolbox = Vnt_ToolboxState();
    EXPECT_EQ(Vnt_Initialise(&params, &host.record), WErrMess_Spare);
    // The refused start must leave the running layer as it was, so the toolbox state is still the
    // same object.
    EXPECT_EQ(Vnt_ToolboxState(), toolbox);
}

class LayerQueries : public LayerFixture {
    void configure() override { fake.info[QEVInfo_Target].words1 = {0x4321}; }
};

TEST_F(LayerQueries, TheToolboxsAnswersAsTheViewAsks) {
    ASSERT_EQ(start_result, 0);
    EXPECT_EQ(Vnt_Capabilities(), 0x4321u);    // the target's flags word
    EXPECT_EQ(Vnt_ImageDirectory(), nullptr);  // no image yet

    namespace fs = std::filesystem;
    // The process number in the name keeps test processes running side by side from using each
    // other's file.
    const fs::path bad = fs::temp_directory_path() / ("vnt_map_" + std::to_string(getpid()) + ".map");
    zel_test::write_text(bad, "not a region\n");
    EXPECT_EQ(Vnt_CheckMemoryMap(bad.c_str()), ErrMess_MapFile_Invalid);
    EXPECT_EQ(last_error(), "ErrMess_MapFile_Invalid");
    fs::remove(bad);
    // The same path is checked again after the file is gone, which separates a map that cannot be
    // understood from one that is not there.
    EXPECT_EQ(Vnt_CheckMemoryMap(bad.c_str()), ErrMess_MapFile_NotFound);
    EXPECT_EQ(last_error(), "ErrMess_MapFile_NotFound");

    // No image: the address has no source line, and the failure is kept.
    int32_t line = 99;
    // The line is preset to 99 to show that a failed lookup leaves the caller's variable alone.
    EXPECT_NE(Vnt_AddrToSourceLine(0x8000, &line), 0);
    EXPECT_EQ(line, 99);
    EXPECT_NE(last_error(), kNoError);

    // Stop while nothing runs: the request is noted, the target not asked.
    fake.log.clear();
    EXPECT_EQ(Vnt_Stop(), 0);
    EXPECT_EQ(Vnt_ToolboxState()->stop_request.load(), 1);
    EXPECT_FALSE(info_sent(fake, QEVSignal_Stop));
}

class LayerArguments : public LayerFixture {
    void configure() override { params.argument_line = "-v input.txt"; }
};

TEST_F(LayerArguments, ArgumentLineBecomesCmdlineAndIsCleared) {
    ASSERT_EQ(start_result, 0);
    // The start takes the line out of the parameters, so another start with the same record finds
    // it empty.
    EXPECT_TRUE(params.argument_line.empty());
    // The variable shows the text in quotes, while the agent holds it without them.
    EXPECT_EQ(variable("$cmdline"), "\"-v input.txt\"");
    EXPECT_EQ(Vnt_ToolboxState()->agent->arguments, "-v input.txt");
}

TEST_F(LayerStart, VariableNamesAreCutAt31Characters) {
    ASSERT_EQ(start_result, 0);
    // The first 31 characters name the variable; what follows is never read.
    std::string name = "$cmdline" + std::string(23, ' ');
    // The name is 8 characters and 23 blanks, 31 in all, so "+junk" falls just past the cut and
    // the blanks do not change which variable is meant. The shorter name at the end of the test is
    // within the limit, so its "+junk" is read and fails.
    ASSERT_EQ(name.size(), 31u);
    EXPECT_EQ(Vnt_SetVariable((name + "+junk").c_str(), "cut"), 0);
    EXPECT_EQ(variable("$cmdline"), "\"cut\"");
    EXPECT_EQ(Vnt_SetVariable("$cmdline+junk", "whole"), ErrMess_ExprNotFound);  // "junk" is no name
}

class LayerProcessors : public LayerFixture {
    void configure() override {
        // The order of these calls is the order in which the processors are walked. Modules added
        // without a name get a numbered one, ZEL_1 and osa_1. The third is of the same type as the
        // first, but its own name QQ puts it under the remaining kind.
        fake.add_module("ZEL", "", 0x11);
        fake.add_ossia("", 0x21);
        fake.add_module("ZEL", "QQ", 0x12);
    }
};

TEST_F(LayerProcessors, KindsComeFromTheProcessorNames) {
    ASSERT_EQ(start_result, 0);
    ProcessorState *first = Vnt_NextProcessor(nullptr);
    ProcessorState *second = Vnt_NextProcessor(first);
    ProcessorState *third = Vnt_NextProcessor(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Vnt_NextProcessor(third), nullptr);
    EXPECT_STREQ(Dbg_ProcessorName(first), "ZEL_1");
    EXPECT_STREQ(Dbg_ProcessorName(second), "osa_1");
    EXPECT_STREQ(Dbg_ProcessorName(third), "QQ");
    for (int kind : {VntProc_Main, VntProc_Ossia, VntProc_Other}) EXPECT_EQ(Vnt_HasProcessorKind(kind), 1) << kind;
    ProcessorState stranger;
    // A processor that is not in the table has no successor, so the walk ends instead of starting
    // over.
    EXPECT_EQ(Vnt_NextProcessor(&stranger), nullptr);

    // A window without a processor of its own shows the current one.
    TestWindow &window = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    // This window is tied to no processor, so its answer changes with each selection that
    // succeeds.
    EXPECT_EQ(Vnt_WindowProcessor(window.get()), first);
    EXPECT_EQ(Vnt_SelectProcessor(VntProc_Ossia), 0);
    EXPECT_EQ(Vnt_WindowProcessor(window.get()), second);
    EXPECT_EQ(Vnt_SelectProcessor(7), 0);  // no such kind: nothing changes
    EXPECT_EQ(Vnt_WindowProcessor(window.get()), second);

    // One execution window per kind, each bound to its processor's content.
    TestWindow &ossia = make_window(WT_Execution);
    // The kind has to be set before Vnt_NewWindow, which uses it to choose the content.
    ossia->processor_kind = VntProc_Ossia;
    ASSERT_EQ(Vnt_NewWindow(ossia.get()), 0);
    EXPECT_EQ(ossia->content->processor, second);
    TestWindow &main_window = make_window(WT_Execution);
    // The current processor is still the second one here, yet this window gets the first. An
    // execution window goes by its kind, which is the main one unless set, and not by the
    // selection.
    ASSERT_EQ(Vnt_NewWindow(main_window.get()), 0);
    EXPECT_EQ(main_window->content->processor, first);
    EXPECT_NE(main_window->content, ossia->content);

    // Shut-down closes the view's windows in content order: the execution
    // contents first, then the others as they were made.
    EXPECT_EQ(Vnt_Finalise(1), 0);
    EXPECT_EQ(front.calls("CloseWindow"),
              (std::vector<std::string>{"CloseWindow kind1", "CloseWindow kind1", "CloseWindow kind5"}));
    // The first two log lines above are alike, so the pointers are what prove the order: the main
    // window is closed before the other execution window, although it was made after it.
    EXPECT_EQ(front.closed, (std::vector<VntWindow *>{main_window.get(), ossia.get(), window.get()}));
    // The records belong to the view and outlive the layer's objects, so shut-down has to clear
    // their pointers into it.
    for (VntWindow *w : front.closed) {
        EXPECT_EQ(w->view, nullptr);
        EXPECT_EQ(w->content, nullptr);
    }
}

class LayerSoftInitialise : public LayerFixture {
    void configure() override {
        fake.open_agent_answer = QEVError_SoftInitialiseError;
        // The byte order is given in the configuration because the target's answer to being opened
        // is an error here and does not report one.
        zel::toolconf_replace_string(config, "BYTESEX", "L");
    }
};

TEST_F(LayerSoftInitialise, AnInitialisationErrorStillBuildsTheLayer) {
    // A start can answer an error and still leave a working layer, so a nonzero result alone does
    // not mean that there is nothing to finish.
    EXPECT_EQ(start_result, ErrMess_InitialiseError);
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), 1);
    TestWindow &window = make_window(WT_Execution);
    // Success leaves the last error alone, which is why the start's error can still be read after
    // this call.
    EXPECT_EQ(Vnt_NewWindow(window.get()), 0);
    // The kept error's text, as the toolbox gives it.
    EXPECT_EQ(last_error(), "QEVErrMess_SoftInitialiseError");
}

class LayerNoTarget : public LayerFixture {
  protected:
    decltype(QEVProcVec::Open) open = nullptr;
    // The entry is taken out before the start, which then finds no way to open a device, and is
    // kept so that the tests can put it back.
    void configure() override { open = std::exchange(fake.vec.Open, nullptr); }
};

TEST_F(LayerNoTarget, AFailedStartAnswersItsErrorAndRefusesEveryEntry) {
    EXPECT_EQ(start_result, ErrMess_DeviceNotFound);
    EXPECT_EQ(last_error(), "ErrMess_DeviceNotFound");
    TestWindow &window = make_window(WT_Execution);
    EXPECT_EQ(Vnt_NewWindow(window.get()), WErrMess_NotRestarted);
    char text[] = "1";
    uint32_t word = 0;
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), WErrMess_NotRestarted);
    // The plain queries have no error code to give, so without a layer they answer 0 or null.
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), 0);
    EXPECT_EQ(Vnt_ImageDirectory(), nullptr);
    EXPECT_EQ(Vnt_Finalise(1), 0);
    // The next start on a usable target works.
    fake.vec.Open = open;
    EXPECT_EQ(Vnt_Initialise(&params, &host.record), 0);
}

TEST_F(LayerNoTarget, AStartAfterAFailedOneNeedsNoFinish) {
    EXPECT_EQ(start_result, ErrMess_DeviceNotFound);
    fake.vec.Open = open;
    // No Vnt_Finalise comes before this start. A second start is refused after one that succeeded,
    // but a failed one leaves nothing in its way.
    EXPECT_EQ(Vnt_Initialise(&params, &host.record), 0);
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), 1);
}

// Configuration selection at start-up: the version text, and the target's
// support for configurations.
struct CorvexCase {
    const char *version;
    bool supported;
    // This is the start's own result: a configuration that cannot be selected makes the whole
    // start fail.
    int answer;
    const char *logged;  // the selection the target saw, or null
};

class LayerCorvex : public LayerFixture, public ::testing::WithParamInterface<CorvexCase> {
    void configure() override {
        params.corvex_name = "core7";
        params.corvex_version = GetParam().version;
        // An entry in the table is enough to make the fake answer the support request. Without it
        // the start stops before a selection is sent.
        if (GetParam().supported) fake.info[QEVInfo_ConfigSupport] = FakeInfo{};
    }
};

TEST_P(LayerCorvex, SelectsTheNamedConfiguration) {
    const CorvexCase &c = GetParam();
    EXPECT_EQ(start_result, c.answer);
    // Where no selection is expected, the check is that none reached the target, so a bad version
    // text must be caught before anything is sent.
    if (c.logged) EXPECT_TRUE(fake.logged(c.logged)) << ::testing::PrintToString(fake.log);
    else EXPECT_FALSE(fake.logged("SelectConfig"));
    // A failed selection builds nothing on the toolbox.
    EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), c.answer == 0 ? 1 : 0);
}

// The last two numbers of the request come from the version text: "3+" gives 3 and 2, "5" gives 5
// and 1, and both "any" and an empty text give 0 and 0. In "5x" something other than a plus
// follows the number, which is a syntax error.
INSTANTIATE_TEST_SUITE_P(Versions, LayerCorvex,
                         ::testing::Values(CorvexCase{"3+", true, 0, "SelectConfig 0 core7 3 2"},
                                           CorvexCase{"5", true, 0, "SelectConfig 0 core7 5 1"},
                                           CorvexCase{"any", true, 0, "SelectConfig 0 core7 0 0"},
                                           CorvexCase{"", true, 0, "SelectConfig 0 core7 0 0"},
                                           CorvexCase{"5x", true, ErrMess_Syntax, nullptr},
                                           CorvexCase{"5", false, ErrMess_InadequateTarget, nullptr}));

TEST_F(LayerStart, ARequestedResetRefusesGuardedEntriesUntilTheNextStart) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_Execution);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    // The request itself succeeds and the window keeps its record. It is the entries called
    // afterwards that are refused.
    EXPECT_EQ(Vnt_RequestReset(), 0);
    EXPECT_TRUE(info_sent(fake, QEVInfo_RequestReset)) << ::testing::PrintToString(fake.log);
    int32_t count = 5;
    EXPECT_EQ(Vnt_FillBuffers(window.get(), 1, &count), WErrMess_NotRestarted);
    EXPECT_EQ(last_error(), "WErrMess_NotRestarted");
    // The variable entries refuse without recording.
    EXPECT_EQ(Vnt_SetCommandLine("x"), WErrMess_NotRestarted);
    // Reading the error above cleared it, so finding none here shows that the refused assignment
    // recorded nothing.
    EXPECT_EQ(last_error(), kNoError);
    // Shut-down keeps the breakpoints: the toolbox takes the target as dead.
    fake.log.clear();
    EXPECT_EQ(Vnt_Finalise(0), 0);
    EXPECT_TRUE(fake.logged("TargetIsDead")) << ::testing::PrintToString(fake.log);
    // A new start lifts the refusal, and the same assignment that failed before now succeeds.
    ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
    EXPECT_EQ(Vnt_SetCommandLine("x"), 0);
}

// A target that resets while an entry reads its memory: the host hears of
// it (its Reset function, else a DebugPrint), the agent is opened again
// cold, and the entry answers 8201; the next call works.
class LayerReset : public LayerFixture, public ::testing::WithParamInterface<bool> {
    void configure() override {
        // The host record is handed over at the start, so the function must be removed before
        // then.
        if (!GetParam()) host.record.Reset = nullptr;
    }
};

TEST_P(LayerReset, ResetDuringACallUnwindsToTheEntry) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_Execution);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    fake.poke_word(0x8000, 0x1234);
    // From here on a memory access makes the target answer with a reset, so the evaluation below
    // runs into it partway through.
    fake.byte_order_answer = QEVError_Reset;
    const size_t opens = fake.agent_opens.size();
    host.log.clear();
    char text[] = "*(int *)0x8000";
    // The value 7 stands for whatever the caller had there. An entry that is unwound must leave
    // both the result and the expression text untouched.
    uint32_t word = 7;
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), WErrMess_QEVReset);
    EXPECT_EQ(word, 7u);
    EXPECT_STREQ(text, "*(int *)0x8000");
    ASSERT_EQ(fake.agent_opens.size(), opens + 1);
    EXPECT_EQ(fake.agent_opens.back().type, QEVOpen_ColdReset);
    EXPECT_EQ(host.log, (std::vector<std::string>{GetParam() ? "Reset" : "DebugPrint QEV Reset\n"}));
    EXPECT_EQ(last_error(), "WErrMess_QEVReset");

    // The answer must be put back first, or the next call would run into another reset.
    fake.byte_order_answer = 0;
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), 0);
    EXPECT_EQ(word, 0x1234u);
    // A successful evaluation empties the text it was given, which is why the expression is an
    // array and not a literal.
    EXPECT_STREQ(text, "");
    // The window is as it was: the instructions at the pc.
    int32_t count = 3;
    EXPECT_EQ(Vnt_FillBuffers(window.get(), 1, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Vnt_CloseWindow(window.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(HostReset, LayerReset, ::testing::Bool());

class LayerResetAtStart : public LayerFixture {
    // The reset is tied to the vector catch request, which the start-up assignment sends, so it
    // strikes while Vnt_Initialise is still at work.
    void configure() override { fake.info[QEVVector_Catch].answer = QEVError_Reset; }
};

TEST_F(LayerResetAtStart, AResetDuringTheStartUpAssignmentIsSurvived) {
    // The start answers 0 although the target was reset on the way, and the layer can be used at
    // once.
    EXPECT_EQ(start_result, 0);
    EXPECT_TRUE(host.logged("Reset"));
    EXPECT_EQ(fake.agent_opens.back().type, QEVOpen_ColdReset);
    TestWindow &window = make_window(WT_Execution);
    EXPECT_EQ(Vnt_NewWindow(window.get()), 0);
}

TEST_F(LayerStart, ResetHandlerPassesOtherCodesAndResetsOutsideACall) {
    ASSERT_EQ(start_result, 0);
    Dbg_ResultHook handler = Vnt_ToolboxState()->root->result_hook;
    ASSERT_NE(handler, nullptr);
    const size_t opens = fake.agent_opens.size();
    EXPECT_EQ(handler(0), 0);
    EXPECT_EQ(handler(5), 5);
    // Outside an entry nothing would catch an unwinding, so the code is handed back to the toolbox
    // like the others, and the target is not opened again.
    EXPECT_EQ(handler(QEVError_Reset), QEVError_Reset);  // not inside a layer call
    EXPECT_EQ(fake.agent_opens.size(), opens);
    EXPECT_FALSE(host.logged("Reset"));
}

TEST_F(LayerStart, ResetWhileAResetIsPendingDoesNotReopenTheTarget) {
    ASSERT_EQ(start_result, 0);
    vnt::Session *s = vnt::session();
    ASSERT_NE(s, nullptr);
    s->reset_pending = true;
    // The two flags are set by hand to imitate an entry that is running while an earlier reset has
    // yet to be dealt with. The hook must still unwind, but opening the agent again is left out.
    s->in_layer = true;
    const size_t opens = fake.agent_opens.size();
    EXPECT_THROW(s->toolbox->root->result_hook(QEVError_Reset), vnt::TargetReset);
    EXPECT_EQ(fake.agent_opens.size(), opens);
    // No entry is really running, so the flag is taken back before TearDown uses the layer.
    s->in_layer = false;
}

TEST_F(LayerStart, ShutDownUnwoundByAResetStillFreesEverything) {
    ASSERT_EQ(start_result, 0);
    TestWindow &exec = make_window(WT_Execution), &variable_window = make_window(WT_Variable),
               &globals = make_window(WT_OSARegs);
    ASSERT_EQ(Vnt_NewWindow(exec.get()), 0);
    ASSERT_EQ(Vnt_NewWindow(variable_window.get()), 0);
    ASSERT_EQ(Vnt_NewWindow(globals.get()), WErrMess_BadWindowType);
    // The mark gives the window something more to be freed, so the check of the marks below is not
    // met by a window that had none.
    vnt::add_mark(*vnt::session(), exec.get(), VntMark_Current, 4, 0);
    // The view's close of the first window reads the target, which resets.
    front.action = [&](const std::string &line) {
        if (line.rfind("CloseWindow", 0) != 0) return;
        front.action = nullptr;
        fake.byte_order_answer = QEVError_Reset;
        uint8_t byte = 0;
        Dbg_ReadBytes(Vnt_ToolboxState(), &byte, 0x8000, 1, 0);
    };
    EXPECT_EQ(Vnt_Finalise(1), WErrMess_QEVReset);
    EXPECT_EQ(Vnt_ToolboxState(), nullptr);
    // The reset broke off the closing after the first window, so the view was not told of the
    // second. Its record is cleared all the same, as the loop below checks.
    EXPECT_EQ(front.calls("CloseWindow").size(), 1u);
    for (TestWindow *w : {&exec, &variable_window, &globals}) {
        EXPECT_EQ(w->record.view, nullptr);
        EXPECT_EQ(w->record.content, nullptr);
        EXPECT_EQ(w->record.marks, nullptr);
    }
    fake.byte_order_answer = 0;
    EXPECT_EQ(Vnt_Initialise(&params, &host.record), 0);
}

class LayerCommsFailure : public LayerFixture {
    // With this entry the target accepts the support request, and the toolbox then registers its
    // error callback, which the fake keeps.
    void configure() override { fake.info[QEVInfo_ErrorCallbackSupport] = FakeInfo{}; }
};

TEST_F(LayerCommsFailure, TheToolboxsErrorHandlerAsksTheView) {
    ASSERT_EQ(start_result, 0);
    ASSERT_TRUE(fake.error_callback.has_value());
    // The fake holds the callback as a plain number, as it was sent, so it has to be turned back
    // into a function before it can be called.
    auto callback = reinterpret_cast<QEVErrorCallback>(*fake.error_callback);
    // The answers are used up in order. The first call returns 274 and the second 0, although it
    // was given 275, so the result is the view's answer and not the code passed in.
    front.answers["TargetCommsFailure"] = {274, 0};
    EXPECT_EQ(callback(0x11, 274, 0x22), 274);
    EXPECT_EQ(callback(0x33, 275, 0x44), 0);
    EXPECT_EQ(front.log,
              (std::vector<std::string>{"TargetCommsFailure 0x11 274 0x22", "TargetCommsFailure 0x33 275 0x44"}));
}

TEST_F(LayerStart, WithoutAViewAFailureIsNotRetried) {
    ASSERT_EQ(start_result, 0);
    Vnt_SetFrontEnd(nullptr);
    // With nobody to ask, the error code itself comes back as the answer, while opening a window
    // quietly answers 0.
    EXPECT_EQ(WFE_TargetCommsFailure(1, 274, 2), 274);
    EXPECT_EQ(WFE_OpenWindow(WT_Memory, 0x8000, nullptr, nullptr), 0);
}

TEST_F(LayerStart, TheBigEndianFlagFollowsByteSex) {
    ASSERT_EQ(start_result, 0);
    EXPECT_FALSE(vnt::session()->big_endian);
    // The flag is settled at the start, so the layer is finished and started again to see it
    // change.
    EXPECT_EQ(Vnt_Finalise(1), 0);
    fake.open_agent_answer = QEV_BigEndian;
    // The fake's own memory order is switched along with the answer to the opening, so that the
    // two agree.
    fake.big_endian = true;
    ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
    EXPECT_TRUE(vnt::session()->big_endian);
}

}  // namespace
}  // namespace zeltest
