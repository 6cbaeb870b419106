// The window-content layer on the simulator, loaded through the platform
// loader, with a program made by zelasm and zellink: started and finished
// twice, expressions and source lines of the loaded image, a text followed
// to its address, the program's arguments, and the view's windows closed
// at the end in content order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg/image/images.h"
#include "dbg/image/low_symbols.h"
#include "dbg/run/image_load.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/linker.h"
#include "dbg/toolbox_start.h"
#include "platform/dynlib.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

const char *const kProgram = R"(
        AREA    code, CODE, READONLY
        EXPORT  start
        ENTRY
start   MOV     r0, #1
        ADD     r0, r0, #2
loop    B       loop
        AREA    data, DATA
value   DCD     0x12345678
        END
)";

// Builds the image and loads the simulator before each test, but leaves starting the layer to
// start(), so that a test can change params first or start more than once.
class LayerOnSimulator : public ::testing::Test {
  protected:
    Linker linker;
    CaptureHost host;
    RecordingFrontEnd front;
    zel::toolconf_table *config = nullptr;
    VntInitParams params;
    void *lib = nullptr;
    std::string path;
    // Held by pointer so that the references handed out by make_window stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<TestWindow>> windows;

    void SetUp() override {
        load_layer_catalogues();
        linker.SetUp();
        linker.write("main.s", kProgram);
        link_test::RunResult a = linker.run("zelasm", {"-g", "-li", "-nowarn", "main.s", "main.o"});
        ASSERT_EQ(a.status, 0) << a.output;
        link_test::RunResult l = linker.link({"-elf", "-o", "image", "main.o"});
        ASSERT_EQ(l.status, 0) << l.output;
        path = (linker.dir / "image").string();
        // The call vector comes out of this library, so the library must stay loaded as long as
        // the layer may use it.
        lib = zel::dl_load(ZEL_BIN_DIR "/zelulate.so");
        ASSERT_NE(lib, nullptr);
        auto get = reinterpret_cast<WinQEV_GetQEVProcVecFn>(zel::dl_symbol(lib, kWinQEV_GetQEVProcVec));
        ASSERT_NE(get, nullptr);
        config = zel::toolconf_new(-1);
        zel::toolconf_replace_string(config, "BYTESEX", "L");
        params.config = config;
        params.vector = get();
        Vnt_SetFrontEnd(&front);
    }

    // The layer is finished first, while the simulator library and the configuration it was given
    // still exist. The result is ignored because a test may have finished it already. The null
    // checks are for a SetUp that stopped early, since the test framework calls TearDown even
    // then.
    void TearDown() override {
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        if (config) zel::toolconf_free(config);
        if (lib) zel::dl_free(lib);
        linker.TearDown();
    }

    void start() {
        ASSERT_EQ(Vnt_Initialise(&params, &host.record), 0);
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(Vnt_ToolboxState(), path.c_str(), &image), 0);
    }

    // A missing symbol is recorded as a failure and gives address 0. ASSERT cannot be used here
    // because the function returns a value.
    uint32_t symbol(const char *name) {
        uint32_t address = 0;
        int kind = 0;
        EXPECT_NE(Dbg_FindLowSymbol(Vnt_ToolboxState(), Dbg_CurrentImage(Vnt_ToolboxState()), name, &kind, &address),
                  nullptr)
            << name;
        return address;
    }

    TestWindow &make_window(WindowType kind) {
        windows.push_back(std::make_unique<TestWindow>(kind));
        return *windows.back();
    }
};

TEST_F(LayerOnSimulator, StartsAndFinishesTwice) {
    // Both rounds use the same configuration and vector, so finishing must leave them fit for
    // another start.
    for (int round = 0; round < 2; ++round) {
        start();
        ProcessorState *toolbox = Vnt_ToolboxState();
        ASSERT_NE(toolbox, nullptr);
        EXPECT_STREQ(Dbg_ProcessorName(toolbox), "ZEL_1");
        EXPECT_EQ(Vnt_HasProcessorKind(VntProc_Main), 1);
        EXPECT_EQ(Vnt_NextProcessor(toolbox), nullptr);
        TestWindow &exec = make_window(WT_Execution);
        ASSERT_EQ(Vnt_NewWindow(exec.get()), 0);
        EXPECT_EQ(exec->content->processor, toolbox);
        EXPECT_EQ(Vnt_Finalise(0), 0) << round;
        // The window was not closed by the test. Finishing did that, and it also cleared the view
        // in the record.
        EXPECT_EQ(exec->view, nullptr);
    }
    EXPECT_EQ(front.calls("CloseWindow"), (std::vector<std::string>{"CloseWindow kind1", "CloseWindow kind1"}));
}

TEST_F(LayerOnSimulator, EvaluatesAddressesAndLinesOfTheImage) {
    start();
    // The linker decides where the code and data go, so the addresses are looked up rather than
    // written into the test.
    const uint32_t at = symbol("start"), value = symbol("value");
    char text[64] = "  @start + 4";
    uint32_t word = 0;
    ASSERT_EQ(Vnt_EvaluateAddress(text, &word), 0);
    EXPECT_EQ(word, at + 4);
    // An emptied text is the sign that the word was set. The return value alone does not tell, as
    // the 1.5 case below also returns 0.
    EXPECT_STREQ(text, "");
    // Reads the word through target memory, which shows that the data area was really loaded and
    // that its byte order is right.
    std::snprintf(text, sizeof text, "*(int *)%#x", value);
    ASSERT_EQ(Vnt_EvaluateAddress(text, &word), 0);
    EXPECT_EQ(word, 0x12345678u);
    // A value of another type leaves the text and the word.
    std::snprintf(text, sizeof text, "1.5");
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), 0);
    EXPECT_STREQ(text, "1.5");
    EXPECT_EQ(word, 0x12345678u);
    std::snprintf(text, sizeof text, "nowhere + 1");
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), ErrMess_ExprNotFound);
    // The message carries the name that could not be found, not the whole expression.
    EXPECT_EQ(last_error_text(), "ErrMess_ExprNotFound: nowhere");

    int32_t line = 0;
    ASSERT_EQ(Vnt_AddrToSourceLine(at + 4, &line), 0);
    EXPECT_EQ(line, 6);
    // No search directories were given to the image.
    EXPECT_EQ(Vnt_ImageDirectory(), nullptr);
}

TEST_F(LayerOnSimulator, FollowsATextToItsAddress) {
    start();
    TestWindow &exec = make_window(WT_Execution);
    ASSERT_EQ(Vnt_NewWindow(exec.get()), 0);
    char text[] = "loop";
    VntTextSpan span{text, text + sizeof text, nullptr, std::strlen(text)};
    // A kind of 0 leaves the choice to the layer, which takes a disassembly window for this text.
    ASSERT_EQ(Vnt_Indirect(exec.get(), 0, 0, &span), 0);
    char address[16];
    std::snprintf(address, sizeof address, "%#x", symbol("loop"));
    EXPECT_EQ(front.calls("OpenWindow"),
              (std::vector<std::string>{"OpenWindow " + std::to_string(WT_Disass) + " " + address + " null -"}));
    // The caller's kind replaces the default.
    ASSERT_EQ(Vnt_Indirect(exec.get(), 0, WT_Memory, &span), 0);
    // The log still holds the first OpenWindow, so only the newest entry is compared.
    EXPECT_EQ(front.calls("OpenWindow").back(), "OpenWindow " + std::to_string(WT_Memory) + " " + address + " null -");
}

TEST_F(LayerOnSimulator, ProgramArgumentsAndShutDownOrder) {
    // Has to be set before start(), which hands params to the layer. Initialising takes the text
    // over and leaves the field empty.
    params.argument_line = "one two";
    start();
    EXPECT_TRUE(params.argument_line.empty());
    char value[256] = {};
    ASSERT_EQ(Vnt_GetVariable("$cmdline", value), 0);
    // The variable is given back as a quoted string, so the two words stay together inside one
    // pair of quotes.
    EXPECT_STREQ(value, "\"one two\"");
    ASSERT_EQ(Vnt_SetCommandLine("three"), 0);
    ASSERT_EQ(Vnt_GetVariable("$cmdline", value), 0);
    EXPECT_STREQ(value, "\"three\"");

    TestWindow &variable = make_window(WT_Variable);
    TestWindow &exec = make_window(WT_Execution);
    TestWindow &shared = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(variable.get()), 0);
    ASSERT_EQ(Vnt_NewWindow(exec.get()), 0);
    shared->content = variable->content;
    // The title marks this window in the log, where it could not otherwise be told from the first
    // variable window.
    shared->title = "shared";
    ASSERT_EQ(Vnt_NewWindow(shared.get()), 0);
    EXPECT_EQ(Vnt_Finalise(1), 0);
    // Windows close content by content and not in the order they were opened. The execution
    // content comes first although its window was opened second; then follow both views of the
    // variable content, in the order they joined it.
    EXPECT_EQ(front.calls("CloseWindow"),
              (std::vector<std::string>{"CloseWindow kind1", "CloseWindow kind5", "CloseWindow kind5[shared]"}));
    EXPECT_EQ(front.closed, (std::vector<VntWindow *>{exec.get(), variable.get(), shared.get()}));
}

}  // namespace
}  // namespace zeltest
