// Breakpoints and watchpoints through gateway.so on the fake probe: the
// moves between the two comparators and software as the probe's log
// shows them, the watch commands, the exception-vector catch sharing the
// semihosting trap, and the refusals.
#include "razevoz/tests/gateway_fixture.h"

namespace {

using namespace gateway_test;

struct Points : Gateway {
    // A session without the semihosting trap: both comparators are free.
    void open_bare() {
        ASSERT_EQ(open(), 0);
        ASSERT_EQ(info_value(QEVSemiHosting_SetState, 0), 0);
        probe.clear_log();
    }
};

TEST_F(Points, AThirdBreakpointMovesOneToSoftwareAndClearingMovesItBack) {
    open_bare();
    QEVHandle a, b, c;
    ASSERT_EQ(set_break(0x8000, 0, &a), 0);
    ASSERT_EQ(set_break(0x8010, 0x10, &b), 0);
    EXPECT_EQ(probe.command_log(), "bp -h -p 8000\nbp -h -p -ae2 8010\n");
    probe.clear_log();
    ASSERT_EQ(set_break(0x8020, 0, &c), 0);
    EXPECT_EQ(probe.command_log(),
              "bp -hd *\nbc -e swbp\nbp -hr 8000\nbp -p 8000\nbp -d *\nbp -he *\n"
              "bp -p 8020\nbp -d 8020\n");
    EXPECT_EQ(probe.hardware_points().size(), 1u);
    ASSERT_EQ(probe.software_points().size(), 2u);
    for (const razprobe::Point &p : probe.software_points()) EXPECT_FALSE(p.enabled);  // only while running
    EXPECT_EQ((std::vector<QEVHandle>{a, b, c}), (std::vector<QEVHandle>{1, 2, 3}));   // 0 is the trap's

    probe.clear_log();
    ASSERT_EQ(v->ClearBreak(kCore, c), 0);
    EXPECT_EQ(probe.command_log(), "bp -r 8020\nbp -d *\nbp -r 8000\nbc -d swbp\nbp -hp 8000\n");
    EXPECT_EQ(probe.hardware_points().size(), 2u);
    EXPECT_TRUE(probe.software_points().empty());
    EXPECT_FALSE(probe.software_class());
    // A 16-bit breakpoint moved to software uses its own form.
    probe.clear_log();
    ASSERT_EQ(v->ClearBreak(kCore, a), 0);
    ASSERT_EQ(set_break(0x8030, 0, &a), 0);
    ASSERT_EQ(set_break(0x8040, 0, &c), 0);
    const std::string log = probe.command_log();
    EXPECT_NE(log.find("bp -hr 8010\nbp -p -at 8010\n"), std::string::npos) << log;
}

TEST_F(Points, AWatchpointTakesAComparatorFromTheBreakpoints) {
    open_bare();
    ASSERT_EQ(set_break(0x8000), 0);
    ASSERT_EQ(set_break(0x8010, 0x10), 0);
    probe.clear_log();
    QEVHandle w;
    ASSERT_EQ(set_watch(0x8000, 0x9, 0, 0, &w), 0);
    EXPECT_EQ(probe.command_log(),
              "bp -hd *\nbc -e swbp\nbp -hr 8000\nbp -p 8000\nbp -d *\n"
              "bp -hr 8010\nbp -p -at 8010\nbp -d *\nbp -he *\n"
              "bp -hp -ar11 8000\n");
    EXPECT_EQ(w, 3u);
    ASSERT_EQ(probe.hardware_points().size(), 1u);
    EXPECT_TRUE(probe.hardware_points()[0].watch);
    // The access groups in their order and the bound straight after them.
    struct Case {
        uint32_t address, data_type, type, bound;
        const char *command;
    } cases[] = {
        {0x9000, 0x20, 7, 0x90ff, "bp -hp -aw4a=90ff 9000\n"},
        {0x9100, 0x3F, 0, 0, "bp -hp -ar112244 9100\n"},
    };
    ASSERT_EQ(v->ClearWatch(kCore, w), 0);
    for (const Case &k : cases) {
        probe.clear_log();
        EXPECT_EQ(set_watch(k.address, k.data_type, k.type, k.bound, &w), 0) << k.command;
        EXPECT_EQ(log_from("bp -hp -a"), k.command);
        EXPECT_EQ(v->ClearWatch(kCore, w), 0);
    }
}

TEST_F(Points, Refusals) {
    open_bare();
    QEVHandle a;
    ASSERT_EQ(set_break(0x8000, 0, &a), 0);
    EXPECT_EQ(set_break(0x8000), 274);
    ASSERT_EQ(set_watch(0x9000, 0x4), 0);
    EXPECT_EQ(set_watch(0x9000, 0x4), 275);
    EXPECT_EQ(set_watch(0x9100, 0x4, 3), 254);  // only types 0 and 7
    EXPECT_EQ(v->ClearBreak(kCore, 77), 283);
    ASSERT_EQ(v->ClearBreak(kCore, a), 0);
    EXPECT_EQ(v->ClearWatch(kCore, a), 283);  // cleared already
    // Both comparators hold watchpoints: the probe refuses a third.
    ASSERT_EQ(set_watch(0x9200, 0x4), 0);
    EXPECT_EQ(set_watch(0x9300, 0x4), 294);
    EXPECT_EQ(v->SetBreak(0x1234, 0x8000, 0, 0, 0, &a), 160);
    // With both comparators watching, a breakpoint goes to software.
    ASSERT_EQ(info_value(QEVSemiHosting_SetState, 1), 0);
    EXPECT_EQ(probe.software_points().size(), 1u);
    // Where the semihosting trap sits the host gets no breakpoint.
    EXPECT_EQ(set_break(0x8), 274);
}

TEST_F(Points, TheVectorCatchSharesTheTrapAndSurvivesOneOwnersClear) {
    open_clean();
    // SWI 0 is no semihosting call: the trap passes it on and, with no
    // handler at the vector, the run stops there as a caught interrupt.
    program(0x8000, {zel_op::swi(0), zel_op::b(0x8004, 0x8004)});
    ASSERT_EQ(info_value(QEVSemiHosting_SetVector, 0), 0);
    probe.clear_log();
    EXPECT_EQ(go(), QEVError_SoftwareInterrupt);
    const std::string log = probe.command_log();
    for (const char *vector : {" 0\n", " 4\n", " c\n", " 10\n", " 18\n", " 1c\n"})
        EXPECT_NE(log.find(vector), std::string::npos) << vector << " in\n" << log;
    EXPECT_EQ(log.find(" 14\n"), std::string::npos);  // vector 5 is never caught
    // Vector 2 is the trap's own point: moved to software, never set twice.
    EXPECT_EQ(log.find("bp -h -p 8\n"), std::string::npos) << log;
    EXPECT_NE(log.find("bp -hr 8\nbp -p 8\n"), std::string::npos) << log;
    EXPECT_NE(log.find("bp -e *\nr\n"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 8), "bp -d *\n");
    EXPECT_EQ(cpu_reg(15), 0x8000u);  // back on the interrupting instruction

    // Back to the plain trap without catches: clearing vector 2's catch
    // leaves the trap where it is.
    ASSERT_EQ(info_value(QEVSemiHosting_SetVector, 8), 0);
    probe.clear_log();
    program(0x8000, {zel_op::swi(zel_op::kSemihost)}, 0x10);
    probe.with_cpu([](zelulate::Cpu &cpu) { cpu.r[0] = 0x18, cpu.r[1] = 0x20026; });
    EXPECT_EQ(go(), QEVError_ProgramExit);
    std::vector<uint32_t> held;
    for (const razprobe::Point &p : probe.hardware_points()) held.push_back(p.address);
    for (const razprobe::Point &p : probe.software_points()) held.push_back(p.address);
    EXPECT_EQ(held, std::vector<uint32_t>{8});
    // Semihosting off now drops the point: the last owner is gone.
    probe.clear_log();
    ASSERT_EQ(info_value(QEVSemiHosting_SetState, 0), 0);
    EXPECT_NE(probe.command_log().find(" 8\n"), std::string::npos);
    EXPECT_TRUE(probe.hardware_points().empty() && probe.software_points().empty());
    EXPECT_EQ(info_value(QEVSemiHosting_SetState, 0), 0);  // no change, nothing sent
}

TEST_F(Points, TheCatchMaskAndItsClearing) {
    open_bare();
    program(0x8000, {zel_op::b(0x8000, 0x8000)});
    ASSERT_EQ(info_value(QEVVector_Catch, 0x1FF), 0);
    QEVHandle step_point;
    ASSERT_EQ(set_break(0x8000, 0, &step_point), 0);
    EXPECT_EQ(go(), QEVError_BreakpointReached);
    EXPECT_EQ(probe.software_points().size() + probe.hardware_points().size(), 8u);
    ASSERT_EQ(info_value(QEVVector_Catch, 0), 0);
    EXPECT_EQ(go(), QEVError_BreakpointReached);
    EXPECT_EQ(probe.software_points().size() + probe.hardware_points().size(), 1u);
}

}  // namespace
