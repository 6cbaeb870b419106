// The extension service tables, reached the way an extension reaches
// them: a shared object loaded with dlopen calls every entry through the
// tables, on the fake target with C debug data loaded.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dbg/image/images.h"
#include "dbg/run/breakpoints.h"
#include "dbg/run/value_print.h"
#include "dbg/tests/debug_writer.h"
#include "dbg/run/image_load.h"
#include "platform/dynlib.h"
#include "ruk/layer/vnt_services.h"
#include "ruk/tests/layer_fixture.h"
#include "ruk/tests/service_extension.h"

namespace zeltest {
namespace {

const char *const kProgram = R"(
lines @p files=calc.c:0
  row 0x8000 10
  row 0x8008 11
  row 0x8010 20
  row 0x8018 21
  end_sequence 0x8030
end
unit name=calc.c lang=1 low=0x8000 high=0x8030 stmt=@p {
  @int base_type name=int size=4 enc=5
  @pint pointer_type type=@int
  @point structure_type name=point size=8 {
    member name=x type=@int member_loc=plus:0
    member name=y type=@int member_loc=plus:4
  }
  subprogram name=add low=0x8000 high=0x8010 ext {
    formal_parameter name=first type=@int loc=addr:0xA000
    formal_parameter name=second type=@pint loc=addr:0xA004
  }
  subprogram name=wide low=0x8010 high=0x8020 ext {
    formal_parameter name=parameter_with_a_rather_long_name_00 type=@int loc=addr:0xA100
    formal_parameter name=parameter_with_a_rather_long_name_01 type=@int loc=addr:0xA104
    formal_parameter name=parameter_with_a_rather_long_name_02 type=@int loc=addr:0xA108
    formal_parameter name=parameter_with_a_rather_long_name_03 type=@int loc=addr:0xA10C
    formal_parameter name=parameter_with_a_rather_long_name_04 type=@int loc=addr:0xA110
    formal_parameter name=parameter_with_a_rather_long_name_05 type=@int loc=addr:0xA114
    formal_parameter name=parameter_with_a_rather_long_name_06 type=@int loc=addr:0xA118
    formal_parameter name=parameter_with_a_rather_long_name_07 type=@int loc=addr:0xA11C
    formal_parameter name=parameter_with_a_rather_long_name_08 type=@int loc=addr:0xA120
    formal_parameter name=parameter_with_a_rather_long_name_09 type=@int loc=addr:0xA124
    formal_parameter name=parameter_with_a_rather_long_name_10 type=@int loc=addr:0xA128
    formal_parameter name=parameter_with_a_rather_long_name_11 type=@int loc=addr:0xA12C
    formal_parameter name=parameter_with_a_rather_long_name_12 type=@int loc=addr:0xA130
    formal_parameter name=parameter_with_a_rather_long_name_13 type=@int loc=addr:0xA134
    formal_parameter name=parameter_with_a_rather_long_name_14 type=@int loc=addr:0xA138
    formal_parameter name=parameter_with_a_rather_long_name_15 type=@int loc=addr:0xA13C
    formal_parameter name=parameter_with_a_rather_long_name_16 type=@int loc=addr:0xA140
    formal_parameter name=parameter_with_a_rather_long_name_17 type=@int loc=addr:0xA144
    formal_parameter name=parameter_with_a_rather_long_name_18 type=@int loc=addr:0xA148
    formal_parameter name=parameter_with_a_rather_long_name_19 type=@int loc=addr:0xA14C
    formal_parameter name=parameter_with_a_rather_long_name_20 type=@int loc=addr:0xA150
    formal_parameter name=parameter_with_a_rather_long_name_21 type=@int loc=addr:0xA154
    formal_parameter name=parameter_with_a_rather_long_name_22 type=@int loc=addr:0xA158
    formal_parameter name=parameter_with_a_rather_long_name_23 type=@int loc=addr:0xA15C
    formal_parameter name=parameter_with_a_rather_long_name_24 type=@int loc=addr:0xA160
    formal_parameter name=parameter_with_a_rather_long_name_25 type=@int loc=addr:0xA164
    formal_parameter name=parameter_with_a_rather_long_name_26 type=@int loc=addr:0xA168
    formal_parameter name=parameter_with_a_rather_long_name_27 type=@int loc=addr:0xA16C
    formal_parameter name=parameter_with_a_rather_long_name_28 type=@int loc=addr:0xA170
    formal_parameter name=parameter_with_a_rather_long_name_29 type=@int loc=addr:0xA174
    formal_parameter name=parameter_with_a_rather_long_name_30 type=@int loc=addr:0xA178
    formal_parameter name=parameter_with_a_rather_long_name_31 type=@int loc=addr:0xA17C
    formal_parameter name=parameter_with_a_rather_long_name_32 type=@int loc=addr:0xA180
    formal_parameter name=parameter_with_a_rather_long_name_33 type=@int loc=addr:0xA184
    formal_parameter name=parameter_with_a_rather_long_name_34 type=@int loc=addr:0xA188
    formal_parameter name=parameter_with_a_rather_long_name_35 type=@int loc=addr:0xA18C
    formal_parameter name=parameter_with_a_rather_long_name_36 type=@int loc=addr:0xA190
    formal_parameter name=parameter_with_a_rather_long_name_37 type=@int loc=addr:0xA194
    formal_parameter name=parameter_with_a_rather_long_name_38 type=@int loc=addr:0xA198
    formal_parameter name=parameter_with_a_rather_long_name_39 type=@int loc=addr:0xA19C
  }
  subprogram name=skipped low=0x8020 high=0x8030 ext
  variable name=counter type=@int loc=addr:0x9000 ext
  variable name=ptr type=@pint loc=addr:0x9004 ext
  variable name=origin type=@point loc=addr:0x9010 ext
}
)";

// Stands in for the viewer's source service. The shift gives an answer that differs from the
// address and from the usual 0 and 1, so the result proves this function was reached: 0x8000 >> 4
// is 0x800.
int32_t show_source(uint32_t address) { return int32_t(address >> 4); }

// Gives each test a started session, the program above loaded as an image from a temporary folder,
// known words in the fake target's memory, and the extension opened as a shared object.
class LayerServices : public LayerFixture {
  protected:
    std::string dir;
    // Stays null until the last step of SetUp, so TearDown can tell whether there is a library to
    // close.
    void *library = nullptr;

    // Each ASSERT leaves SetUp at once, so a later step may rely on the earlier ones. GoogleTest
    // then skips the test body but still runs TearDown, which must therefore cope with a
    // half-built fixture.
    void SetUp() override {
        LayerFixture::SetUp();
        ASSERT_EQ(start_result, 0);
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/layer_services_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        DebugWriter w;
        w.parse(kProgram);
        const std::vector<uint8_t> bytes = w.elf();
        const std::string path = dir + "/calc";
        // The stream is a temporary that closes at the end of this statement, so the whole image
        // is on disk before Dbg_LoadImage opens it by path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        ImageRecord *image = nullptr;
        ASSERT_EQ(Dbg_LoadImage(Vnt_ToolboxState(), path.c_str(), &image), 0);
        fake.poke_word(0x9000, 41);      // counter
        // ptr aims at the second member of origin, so a write to origin.y can be read back by
        // following ptr.
        fake.poke_word(0x9004, 0x9014);  // ptr -> origin.y
        fake.poke_word(0x9010, 3);
        fake.poke_word(0x9014, 4);
        ASSERT_EQ(Dbg_SetFormat(Vnt_ToolboxState(), BaseType_Int, "%d"), 0);
        library = zel::dl_load(ZEL_BIN_DIR "/service_extension.so");
        ASSERT_NE(library, nullptr);
    }
    // The show-source service is not tied to one session, so it is withdrawn here; left in place,
    // it would change what ShowSourceAtAddress answers in the test that expects
    // WErrMess_NotImplemented.
    void TearDown() override {
        Vnt_SetShowSourceService(nullptr);
        if (library) zel::dl_free(library);
        std::filesystem::remove_all(dir);
        LayerFixture::TearDown();
    }
    // Looks up the extension's entry point, hands it both tables and returns what it recorded. The
    // results are zeroed first, so a field the extension does not fill reads as 0. A missing
    // symbol is recorded as a failure and the zeroed results come back; ASSERT cannot be used here
    // because the function returns a value.
    ExtResults run() {
        auto exercise = reinterpret_cast<ExtExercise>(zel::dl_symbol(library, "ext_exercise"));
        EXPECT_NE(exercise, nullptr);
        auto results = std::make_unique<ExtResults>();
        std::memset(results.get(), 0, sizeof(ExtResults));
        if (exercise) exercise(Vnt_RukCppServices(), Vnt_KlpServices(), results.get());
        return *results;
    }
};

// Extensions are compiled against the layout of these tables, so the sizes are fixed at compile
// time: adding or removing a slot stops the build here.
TEST(ServiceTables, SlotsInOrder) {
    const RukCppServices *c = Vnt_RukCppServices();
    static_assert(sizeof(RukCppServices) == 16 * sizeof(void *));
    static_assert(sizeof(KlpServices) == 17 * sizeof(void *));
    EXPECT_EQ(c->version, 1);
    // The table is read as a plain array of pointers. The size check above is what keeps the index
    // within it.
    const auto *cpp_slots = reinterpret_cast<void *const *>(c);
    // Slot 3 is the one slot of this table that may be null.
    for (size_t i = 0; i < 16; ++i)
        if (i != 3) {
            EXPECT_NE(cpp_slots[i], nullptr) << i;
        }
    const auto *klp_slots = reinterpret_cast<void *const *>(Vnt_KlpServices());
    for (size_t i = 0; i < 17; ++i) EXPECT_NE(klp_slots[i], nullptr) << i;
    // The entries shared by both tables are the same functions.
    EXPECT_EQ(c->SetBreakAtAddress, Vnt_KlpServices()->SetBreakAtAddress);
    EXPECT_EQ(c->OnBreakChange, Vnt_KlpServices()->OnBreakChange);
    EXPECT_EQ(c->OpenSourceWindow, Vnt_KlpServices()->OpenSourceWindow);
}

// Uses no fixture, so no session is running when the entries are called. They must answer with
// their failure value, and that value differs by entry: an error code, 0 or a null pointer.
TEST(ServiceTables, EntriesBeforeTheStartFail) {
    const RukCppServices *c = Vnt_RukCppServices();
    const KlpServices *k = Vnt_KlpServices();
    // Starts out non-null, so the null check below shows that a failed parse clears the caller's
    // pointer.
    VntExpression *e = reinterpret_cast<VntExpression *>(1);
    EXPECT_NE(c->ParseExpression("1", &e), 0);
    EXPECT_EQ(e, nullptr);
    // Here 0 means failure: this entry answers 1 when the breakpoint is set.
    EXPECT_EQ(c->SetBreakAtAddress(0x8000), 0);
    uint8_t byte = 0;
    EXPECT_NE(k->ReadMemory(&byte, 0, 1), 0);
    EXPECT_EQ(k->ToolboxState(), nullptr);
    EXPECT_EQ(k->Go(), WErrMess_NotRestarted);
    EXPECT_EQ(k->ShowSourceAtAddress(0x8000), WErrMess_NotImplemented);
}

// The extension makes all its calls inside run(), and the checks follow. Values in r were captured
// during the calls, while fake and front show the state after the last one. Two conventions meet
// here: parsing, evaluating, formatting and memory access answer 0 for success, while element,
// assignment, dereference and breakpoint entries answer 1.
TEST_F(LayerServices, EveryEntryThroughTheTables) {
    Vnt_SetShowSourceService(show_source);
    fake.info[2560] = FakeInfo{0, {}, {}};
    // The queued stops are what the fake target reports when it is run, one for each run, so they
    // must be in place before run().
    fake.stops.push_back(stop_with(QEVError_UserInterrupt));  // the Go
    fake.stops.push_back(stop_with(QEVError_UserInterrupt));  // the Step
    const ExtResults r = run();

    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.parse, 0);
    EXPECT_NE(r.parse_bad, 0);
    EXPECT_TRUE(r.parse_bad_cleared);
    EXPECT_EQ(r.evaluate, 0);
    EXPECT_NE(r.evaluate_stale, 0);
    EXPECT_TRUE(r.evaluate_stale_cleared);
    EXPECT_EQ(r.category_count, 1);
    EXPECT_EQ(r.category, VntCategory_Scalar);
    EXPECT_EQ(r.null_processor_category, 0);
    EXPECT_EQ(r.struct_count, 2);
    EXPECT_EQ(r.struct_category, VntCategory_Structure);
    EXPECT_EQ(r.format, 0);
    EXPECT_EQ(r.format_elements, 2);
    EXPECT_EQ(r.format_last, 7);
    // Strictly less than the buffer size, which leaves room for the terminator.
    EXPECT_LT(std::strlen(r.formatted), size_t(VntFormatTextSize));
    EXPECT_EQ(r.element, 1);
    EXPECT_EQ(r.element_bad, 0);
    EXPECT_TRUE(r.element_bad_cleared);
    EXPECT_EQ(r.assign, 1);
    // counter holds 41, so 82 is stored at 0x9010 + 4, replacing the 4 from SetUp.
    EXPECT_EQ(fake.peek_word(0x9014), 82u);  // origin.y = counter * 2
    EXPECT_EQ(r.assign_bad, 0);
    EXPECT_EQ(r.pointer_count, 1);
    EXPECT_EQ(r.pointer_category, VntCategory_Pointer);
    EXPECT_EQ(r.dereference, 1);
    EXPECT_EQ(r.dereference_category, VntCategory_Scalar);
    // ptr holds 0x9014, so this is the 82 assigned above and not the original 4. The extension has
    // to assign before it dereferences.
    EXPECT_EQ(r.dereference_value, 82u);
    EXPECT_EQ(r.dereference_scalar, 0);
    EXPECT_TRUE(r.dereference_scalar_cleared);
    EXPECT_EQ(r.check_good, 1);
    EXPECT_EQ(r.check_bad, 0);

    EXPECT_EQ(r.enumerate, 0);
    // The program has three functions: two are reported and the filter drops one.
    EXPECT_EQ(r.procedures_seen, 2);
    EXPECT_EQ(r.filtered_out, 1);
    // Each parameter is written as a dash, its type, then its name, with nothing between one
    // parameter and the next. A pointer's star sits directly against the name.
    EXPECT_STREQ(r.add_parameters, "-int first-int *second");
    EXPECT_EQ(r.add_parameter_count, 2);
    EXPECT_EQ(r.add_line, 10);
    EXPECT_EQ(r.add_with_line, 1);
    EXPECT_EQ(r.add_address, 0x8000u);
    // 41 characters a parameter: 23 fit whole, the 24th is cut, the rest are skipped.
    EXPECT_EQ(r.wide_parameter_count, 24);
    // The text fills the buffer up to its terminator. The dots therefore take the last three
    // characters, from index VntParameterTextSize - 4.
    EXPECT_EQ(std::strlen(r.wide_parameters), size_t(VntParameterTextSize - 1));
    EXPECT_EQ(std::string(r.wide_parameters).substr(VntParameterTextSize - 4), "...");

    EXPECT_EQ(r.free_expression, 0);
    EXPECT_EQ(r.free_stale, 0);
    EXPECT_EQ(r.on_break, 1);
    EXPECT_EQ(r.on_break_null, 0);
    EXPECT_EQ(r.set_source, 1);
    EXPECT_EQ(r.set_address, 1);
    EXPECT_EQ(r.is_source, 1);
    EXPECT_EQ(r.is_address, 1);  // no source position there: found by address
    EXPECT_EQ(r.clear_address, 1);
    EXPECT_EQ(r.is_cleared, 0);
    EXPECT_EQ(r.clear_source, 1);
    EXPECT_EQ(r.klp_set, 1);
    EXPECT_EQ(r.klp_is, 1);
    EXPECT_EQ(r.klp_clear, 1);
    EXPECT_EQ(r.klp_is_cleared, 0);
    // One call for each successful set_source, set_address and klp_set, and one for each matching
    // clear.
    EXPECT_EQ(r.listener_calls, 6);  // three set, three deleted

    EXPECT_EQ(r.open_missing, WErrMess_NoSource);
    EXPECT_EQ(r.read, 0);
    EXPECT_EQ(r.read_bytes[0], 41);
    EXPECT_EQ(r.read_empty, 0);
    EXPECT_NE(r.read_null, 0);
    EXPECT_EQ(r.write, 0);
    EXPECT_EQ(fake.peek_word(0x9008), 0x12345678u);
    EXPECT_EQ(r.info2560, 0);
    EXPECT_NE(fake.info_args[2560].first, nullptr);  // the caller's words as a block
    EXPECT_EQ(r.info2563, QEVError_UnimplementedMessage);  // passed on only with the target's capability
    EXPECT_EQ(r.to_position, 0);
    EXPECT_EQ(r.position_line, 11u);
    EXPECT_EQ(r.from_position, 0);
    EXPECT_EQ(r.position_address, 0x8008u);
    EXPECT_EQ(r.open_disassembly, 0);
    EXPECT_EQ(r.evaluate_word, 0);
    EXPECT_EQ(r.word, 42u);
    EXPECT_NE(r.evaluate_word_bad, 0);
    EXPECT_EQ(r.word_bad, 0u);
    EXPECT_EQ(r.go, 0);
    EXPECT_EQ(r.step, 0);
    // Go and Step each used up one queued stop, so both really ran the target.
    EXPECT_TRUE(fake.stops.empty());
    EXPECT_EQ(r.show_source, 0x800);
    EXPECT_EQ(r.toolbox, reinterpret_cast<VntProcessor *>(Vnt_ToolboxState()));
    EXPECT_FALSE(front.calls("OpenWindow 16").empty());
}

}  // namespace
}  // namespace zeltest
