// Window records on the layer: the kind table, opening and closing,
// contents shared by several views, marks and their free list, line
// buffers, and records the layer does not know.
#include <cstring>

#include "ruk/layer/vnt_state.h"
#include "ruk/tests/layer_fixture.h"

namespace zeltest {
namespace {

using LayerWindows = LayerFixture;

// One row per window type. The lookup goes by row.type, so the order of the rows carries no
// meaning. A null name stands for a kind without a fixed title, and the comparison below treats
// null and an empty string as the same.
TEST(WindowKinds, NamesAndKeepFlagsByType) {
    struct Row {
        WindowType type;
        const char *name;
        int keep;
    };
    const Row rows[] = {
        {WT_None, nullptr, 0},
        {WT_Execution, nullptr, 0},
        {WT_Source, nullptr, 1},
        {WT_Locals, nullptr, 0},
        {WT_Globals, "Globals", 0},
        {WT_Variable, nullptr, 0},
        {WT_Backtrace, "Backtrace", 1},
        {WT_Memory, nullptr, 1},
        {WT_CPURegs, "Registers", 1},
        {WT_CoProRegs, nullptr, 1},
        {WT_CoProRegs_Raw, nullptr, 1},
        {WT_FileNames, "Files", 0},
        {WT_Functions, "Functions", 0},
        {WT_LLSyms, "Low Level Symbols", 0},
        {WT_Breakpoints, "Breakpoints", 1},
        {WT_Watchpoints, "Watchpoints", 1},
        {WT_Disass, nullptr, 1},
        {WT_Expression, nullptr, 0},
        {WT_DebuggerInternals, "Internals", 1},
        {WT_Paths, "Paths", 1},
        {WT_OSARegs, "Ossia Regs", 1},
    };
    // WT_Max serves as the number of kinds, so a type added to the enumeration fails here until it
    // gets a row of its own.
    ASSERT_EQ(std::size(rows), size_t(WT_Max));
    for (const Row &row : rows) {
        const VntWindowKind *kind = Vnt_WindowKind(row.type);
        ASSERT_NE(kind, nullptr) << row.type;
        EXPECT_STREQ(kind->name ? kind->name : "", row.name ? row.name : "") << row.type;
        EXPECT_EQ(kind->keep_on_new_image, row.keep) << row.type;
        // Every slot is filled: a kind never calls through a null operation.
        for (auto op : {(void *)kind->Create, (void *)kind->Destroy, (void *)kind->StateChanged,
                        (void *)kind->SetLength, (void *)kind->AddItem, (void *)kind->RemoveItem})
            EXPECT_NE(op, nullptr) << row.type;
        // Reads the operations table as a plain array of pointers. This works only while
        // VntWindowOps holds nothing but function pointers; a data member would be read as a slot
        // or change the count.
        const auto *slots = reinterpret_cast<void *const *>(kind->ops);
        for (size_t i = 0; i < sizeof(VntWindowOps) / sizeof(void *); ++i) EXPECT_NE(slots[i], nullptr) << i;
    }
    // WT_Max is one past the last kind, so it is refused just like a negative number.
    EXPECT_EQ(Vnt_WindowKind(WT_Max), nullptr);
    EXPECT_EQ(Vnt_WindowKind(-1), nullptr);
}

TEST(LineBuffers, WholeLinesOrNothing) {
    char storage[12];
    // The buffer has twelve bytes and no line yet, which is what the null last pointer means.
    // After an append, last points at the newline that ends the newest line, not past it.
    VntLineBuffer b{storage, storage + sizeof storage, nullptr, 0};
    EXPECT_EQ(Vnt_AppendLine(&b, "abc", 3), 0);
    EXPECT_EQ(b.last, storage + 3);
    EXPECT_EQ(Vnt_AppendLine(&b, std::string("%1hello")), 0);  // 7 + 1: exactly the rest
    // "abc" and its newline take bytes 0 to 3, "%1hello" and its newline bytes 4 to 11. The buffer
    // is now full and last is at its final byte. The percent sign is copied as it stands, not
    // treated as a placeholder.
    EXPECT_EQ(b.last, storage + 11);
    EXPECT_EQ(b.longest, 7u);
    EXPECT_EQ(std::string(storage, sizeof storage), "abc\n%1hello\n");
    // Even an empty line needs one byte for its newline. None is left, so the append is refused
    // and last stays where it was.
    EXPECT_EQ(Vnt_AppendLine(&b, "", 0), WErrMess_Truncated);
    EXPECT_EQ(b.last, storage + 11);

    // Emptying resets last but leaves the bytes alone. That is why the old 'a' can show, after the
    // refused append, that no part of the long line was copied.
    Vnt_EmptyBuffer(&b);
    EXPECT_EQ(Vnt_AppendLine(&b, "0123456789ab", 12), WErrMess_Truncated);  // needs 13
    EXPECT_EQ(b.last, nullptr);
    EXPECT_EQ(storage[0], 'a');  // nothing of it written
    // Eleven characters and a newline fill the twelve bytes exactly. The longest length becomes
    // 11, so the refused line of 12 was not counted.
    EXPECT_EQ(Vnt_AppendLine(&b, "0123456789a", 11), 0);
    EXPECT_EQ(b.longest, 11u);

    // With null bounds there is no room at all, so the append has to be refused before anything is
    // written.
    VntLineBuffer none{};
    EXPECT_EQ(Vnt_AppendLine(&none, "x", 1), WErrMess_Truncated);
}

TEST_F(LayerWindows, KindsOutsideTheTableAreRefused) {
    ASSERT_EQ(start_result, 0);
    // The values lie below the table, just past its end and far past it. A refused record must
    // keep null pointers, since a non-null view would make it look open.
    for (int type : {-1, int(WT_Max), 99}) {
        TestWindow window(static_cast<WindowType>(type));
        EXPECT_EQ(Vnt_NewWindow(window.get()), WErrMess_BadWindowType) << type;
        EXPECT_EQ(window->content, nullptr);
        EXPECT_EQ(window->view, nullptr);
    }
    EXPECT_EQ(last_error(), "WErrMess_BadWindowType");
    // No content was made: shut-down has nothing of the view's to close.
    EXPECT_EQ(Vnt_Finalise(1), 0);
    EXPECT_TRUE(front.calls("CloseWindow").empty());
}

// Here an error code does not mean that nothing was opened. The record gets a view on a content of
// the WT_None kind, keeps the title of the kind that was asked for, and has to be closed like any
// other window.
TEST_F(LayerWindows, AKindNotYetThereOpensAsThePlaceholderKind) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_OSARegs);
    EXPECT_EQ(Vnt_NewWindow(window.get()), WErrMess_BadWindowType);
    ASSERT_NE(window->view, nullptr);
    EXPECT_EQ(window->title, "Ossia Regs");
    EXPECT_EQ(window->content->kind, Vnt_WindowKind(WT_None));
    // These are the values of a view with no lines: nothing filled, and -1 rather than a line
    // number as the first filled line.
    EXPECT_EQ(window->filled, 0);
    EXPECT_EQ(window->first_filled, -1);
    EXPECT_EQ(window->line_count, 0);
    int32_t count = 10;
    EXPECT_EQ(Vnt_FillBuffers(window.get(), 1, &count), WErrMess_BadWindowType);
    // The count is both request and answer. A refused fill sets it from 10 to 0, so a caller that
    // reads it after an error finds no lines.
    EXPECT_EQ(count, 0);
    int32_t line = 0;
    EXPECT_EQ(Vnt_AsmAddrToLine(window.get(), 0x8000, &line), WErrMess_BadWindowType);
    // Scrolling has a default that does not depend on the kind, so it succeeds even here, where
    // filling and address lookup are refused.
    EXPECT_EQ(Vnt_ScrollBuffers(window.get(), 1, 0), 0);
    EXPECT_EQ(Vnt_CloseWindow(window.get()), 0);
    EXPECT_TRUE(window->title.empty());
}

// A title already in the record is kept. An empty one is filled from the kind's name, as for
// breakpoints, or from the title of the content it joins, as for the last variable window, whose
// kind has no name.
TEST_F(LayerWindows, TitlesComeFromTheRecordTheContentOrTheKind) {
    ASSERT_EQ(start_result, 0);
    TestWindow &given = make_window(WT_Variable), &by_kind = make_window(WT_Breakpoints),
               &none = make_window(WT_Variable);
    given->title = "x + 1";
    EXPECT_EQ(Vnt_NewWindow(given.get()), 0);
    EXPECT_EQ(given->title, "x + 1");
    EXPECT_EQ(Vnt_NewWindow(by_kind.get()), 0);
    EXPECT_EQ(by_kind->title, "Breakpoints");
    given->content->title = "content's";
    none->content = given->content;
    EXPECT_EQ(Vnt_NewWindow(none.get()), 0);
    EXPECT_EQ(none->title, "content's");
}

// Follows one execution content through its whole life: the first window takes it, the second
// joins it, closing the first leaves it in place, and closing the second ends it. The steps build
// on each other, so their order matters.
TEST_F(LayerWindows, ExecutionWindowsShareTheirProcessorsContent) {
    ASSERT_EQ(start_result, 0);
    TestWindow &first = make_window(WT_Execution), &second = make_window(WT_Execution);
    ASSERT_EQ(Vnt_NewWindow(first.get()), 0);
    VntContent *content = first->content;
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->processor, Vnt_ToolboxState());
    // The first takes over the start-up view.
    EXPECT_EQ(first->view, content->views);
    EXPECT_EQ(first->view->update, WFE_UpdateWindow);
    EXPECT_EQ(first->view->next, nullptr);

    ASSERT_EQ(Vnt_NewWindow(second.get()), 0);
    EXPECT_EQ(second->content, content);
    // Views hang on the content as a linked list, and a newly opened one goes after those already
    // there.
    EXPECT_EQ(first->view->next, second->view);
    EXPECT_EQ(first->line_count, second->line_count);
    EXPECT_EQ(Vnt_WindowProcessor(second.get()), Vnt_ToolboxState());

    // Marks: sorted by line and sub-line, a new one after its equals
    // (after the position mark of the instructions at the pc).
    vnt::Session &s = *vnt::session();
    ASSERT_NE(first->marks, nullptr);
    EXPECT_EQ(first->marks->state, VntMark_Current);
    // Opening has already placed a position mark. It is freed so that the list holds just the five
    // marks added below, and the log is cleared so that earlier MarkLines calls are not counted.
    vnt::free_marks(s, first.get());
    front.log.clear();
    // Sorted by line and sub-line, the marks run b (3,0), a (5,0), d (5,0), e (5,1), c (5,2).
    // Marks a and d are equal, so d, added later, comes second.
    VntMark *a = vnt::add_mark(s, first.get(), VntMark_Break, 5, 0);
    VntMark *b = vnt::add_mark(s, first.get(), VntMark_Current, 3, 0);
    VntMark *c = vnt::add_mark(s, first.get(), VntMark_Break, 5, 2);
    VntMark *d = vnt::add_mark(s, first.get(), VntMark_OtherBreak, 5, 0);
    VntMark *e = vnt::add_mark(s, first.get(), VntMark_DisabledBreak, 5, 1);
    std::vector<VntMark *> order;
    for (VntMark *m = first->marks; m; m = m->next) order.push_back(m);
    EXPECT_EQ(order, (std::vector<VntMark *>{b, a, d, e, c}));
    EXPECT_EQ(vnt::marks_changed(first->view), 0);
    // The call is made for one view, so one MarkLines is sent although a second view shows the
    // same content.
    EXPECT_EQ(front.calls("MarkLines"), (std::vector<std::string>{"MarkLines kind1"}));
    // Removal goes by exact state: a and c leave, while d and e stay, because breakpoints of the
    // other and disabled states are not VntMark_Break.
    vnt::remove_marks(s, first.get(), VntMark_Break);
    order.clear();
    for (VntMark *m = first->marks; m; m = m->next) order.push_back(m);
    EXPECT_EQ(order, (std::vector<VntMark *>{b, d, e}));

    // Closing the first keeps the content; its marks go to the free list
    // and are used again before new ones are made.
    EXPECT_EQ(Vnt_CloseWindow(first.get()), 0);
    EXPECT_EQ(first->marks, nullptr);
    EXPECT_EQ(second->content, content);
    EXPECT_EQ(content->views, second->view);
    // The session's collection counts the marks ever made, free ones included. Its size staying
    // the same shows that the next mark came from the free list.
    const size_t made = s.marks.size();
    VntMark *again = vnt::add_mark(s, second.get(), VntMark_Current, 1, 0);
    EXPECT_TRUE(again == b || again == d || again == e || again == a || again == c);
    EXPECT_EQ(s.marks.size(), made);

    // Closing the last destroys it; the next execution window gets a new one.
    EXPECT_EQ(Vnt_CloseWindow(second.get()), 0);
    // A second close finds no open view behind the record and is refused instead of destroying
    // something twice.
    EXPECT_EQ(Vnt_CloseWindow(second.get()), WErrMess_WindowInvalid);
    TestWindow &third = make_window(WT_Execution);
    ASSERT_EQ(Vnt_NewWindow(third.get()), 0);
    // Only the new content's presence and its view are checked. Comparing it with the old pointer
    // would prove little, as new memory may get an old address.
    EXPECT_NE(third->content, nullptr);
    EXPECT_EQ(third->content->views, third->view);
}

TEST_F(LayerWindows, ARecordOpenAlreadyIsNotOpenedAgain) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    VntView *view = window->view;
    EXPECT_EQ(Vnt_NewWindow(window.get()), WErrMess_WindowInvalid);
    EXPECT_EQ(window->view, view);
    // A null next pointer shows that the refused call did not hang a second view on the content
    // before it failed.
    EXPECT_EQ(view->next, nullptr);
}

TEST_F(LayerWindows, ShutDownSendsEachWindowOnceWhenAViewClosesOthers) {
    ASSERT_EQ(start_result, 0);
    TestWindow &a = make_window(WT_Variable), &b = make_window(WT_Variable), &c = make_window(WT_Variable);
    for (TestWindow *w : {&a, &b, &c}) ASSERT_EQ(Vnt_NewWindow(w->get()), 0);
    // The title changes the text logged for a closing window, so a line for b would differ from
    // the plain "CloseWindow kind5" that the action waits for.
    b->title = "b";
    // Closing the first window takes the second with it.
    front.action = [&](const std::string &line) {
        if (line == "CloseWindow kind5") {
            front.action = nullptr;
            EXPECT_EQ(Vnt_CloseWindow(b.get()), 0);
        }
    };
    EXPECT_EQ(Vnt_Finalise(1), 0);
    // Finishing closes a, and b disappears during that call. The walk has to go on with c without
    // touching the view just removed. Only a and c are listed, because b was closed by the view
    // itself and not by the layer.
    EXPECT_EQ(front.closed, (std::vector<VntWindow *>{a.get(), c.get()}));
}

TEST_F(LayerWindows, TheLayerIsNotFinishedFromInsideOneOfItsCalls) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    // The start value tells a refused call from one that was never made: if UpdateWindow does not
    // arrive, inner stays -1 and the check fails.
    int inner = -1;
    front.action = [&](const std::string &line) {
        if (line.rfind("UpdateWindow", 0) == 0) inner = Vnt_Finalise(1);
    };
    // The change of state makes the layer call UpdateWindow, and the action calls Vnt_Finalise
    // from inside that call. Ending the session there would pull it away from code still running
    // on it, so the inner call is refused and the outer one completes.
    EXPECT_EQ(vnt::guarded([](vnt::Session &s) { return vnt::state_changed(s, 0); }), 0);
    EXPECT_EQ(inner, WErrMess_Spare);
    front.action = nullptr;
    // The refusal had no effect on the session: the processor is still there and the window closes
    // normally.
    EXPECT_NE(Vnt_ToolboxState(), nullptr);
    EXPECT_EQ(Vnt_CloseWindow(window.get()), 0);
}

TEST_F(LayerWindows, AnExecutionWindowNeedsAProcessorOfItsKind) {
    ASSERT_EQ(start_result, 0);
    TestWindow &ossia = make_window(WT_Execution);
    // No processor of this kind is present, so there is no content to show. Unlike a kind served
    // by the placeholder, this record gets no view.
    ossia->processor_kind = VntProc_Ossia;
    EXPECT_EQ(Vnt_NewWindow(ossia.get()), WErrMess_WindowInvalid);
    EXPECT_EQ(ossia->view, nullptr);
}

TEST_F(LayerWindows, ARecordMayNameAContentToShare) {
    ASSERT_EQ(start_result, 0);
    TestWindow &first = make_window(WT_Variable), &second = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(first.get()), 0);
    second->content = first->content;
    ASSERT_EQ(Vnt_NewWindow(second.get()), 0);
    // Saved now because the last check asks about this content after both windows have been
    // closed.
    VntContent *shared = first->content;
    EXPECT_EQ(shared->views->next, second->view);

    // Content length changes reach every view, each told to redraw.
    EXPECT_EQ(vnt::set_content_length(first->content, 12), 0);
    EXPECT_EQ(first->line_count, 12);
    EXPECT_EQ(second->line_count, 12);
    // A change of program state redraws the windows of "update" kinds.
    EXPECT_EQ(vnt::state_changed(*vnt::session(), 0), 0);
    // Two views are redrawn for the new length and the same two again for the change of state,
    // which makes four lines.
    EXPECT_EQ(front.calls("UpdateWindow"),
              (std::vector<std::string>{"UpdateWindow kind5 0 0", "UpdateWindow kind5 0 0", "UpdateWindow kind5 0 0",
                                        "UpdateWindow kind5 0 0"}));

    EXPECT_EQ(Vnt_CloseWindow(first.get()), 0);
    // The second still shows it: a variable window without a value has no lines.
    int32_t count = 1;
    EXPECT_EQ(Vnt_FillBuffers(second.get(), 1, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Vnt_CloseWindow(second.get()), 0);
    // The content went with its last view.
    EXPECT_FALSE(vnt::content_known(*vnt::session(), shared));
}

// Covers null records, a record never opened, one naming a foreign content, one with a bad
// processor index, and one already closed.
TEST_F(LayerWindows, RecordsTheLayerDoesNotKnowAreRefused) {
    ASSERT_EQ(start_result, 0);
    int32_t count = 4, line = 0;
    uint32_t address = 0;
    EXPECT_EQ(Vnt_FillBuffers(nullptr, 1, &count), WErrMess_WindowInvalid);
    EXPECT_EQ(Vnt_CloseWindow(nullptr), WErrMess_WindowInvalid);
    EXPECT_EQ(Vnt_NewWindow(nullptr), WErrMess_WindowInvalid);
    EXPECT_EQ(last_error(), "WErrMess_WindowInvalid");

    TestWindow &never = make_window(WT_Memory);
    EXPECT_EQ(Vnt_DisplaySource(never.get(), 1), WErrMess_WindowInvalid);
    // This content was never made by the session. The pointer in a record must be looked up among
    // the known contents before it is used.
    VntContent stranger;
    TestWindow &foreign = make_window(WT_Variable);
    foreign->content = &stranger;
    EXPECT_EQ(Vnt_NewWindow(foreign.get()), WErrMess_WindowInvalid);
    TestWindow &bad_index = make_window(WT_Variable);
    bad_index->processor_index = 3;
    EXPECT_EQ(Vnt_NewWindow(bad_index.get()), WErrMess_WindowInvalid);

    TestWindow &closed = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(closed.get()), 0);
    // The pointers are kept past the close on purpose. Putting them back makes the record look
    // open, so the entries have to check them against the session's own lists rather than follow
    // them.
    VntView *old_view = closed->view;
    VntContent *old_content = closed->content;
    ASSERT_EQ(Vnt_CloseWindow(closed.get()), 0);
    // A record with its old words written back is still refused.
    closed->view = old_view;
    closed->content = old_content;
    EXPECT_EQ(Vnt_FillBuffers(closed.get(), 1, &count), WErrMess_WindowInvalid);
    EXPECT_EQ(Vnt_AsmLineToAddr(closed.get(), 1, &address), WErrMess_WindowInvalid);
    EXPECT_EQ(Vnt_SourceLineToObjectLine(closed.get(), 1, &line), WErrMess_WindowInvalid);
    // This entry reports no error. For a record it does not know it falls back to the toolbox
    // processor.
    EXPECT_EQ(Vnt_WindowProcessor(closed.get()), Vnt_ToolboxState());
    closed->view = nullptr;
    closed->content = nullptr;
}

TEST_F(LayerWindows, EveryWindowEntryPassesToItsView) {
    ASSERT_EQ(start_result, 0);
    // A kind with few operations of its own: the rest answer 8208.
    TestWindow &window = make_window(WT_Watchpoints);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    int32_t line = 0;
    uint32_t address = 0;
    EXPECT_EQ(Vnt_UpdateObject(window.get(), 1, "3", 1, 1), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_DisplaySource(window.get(), 1), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_DisplayLocals(window.get(), 1), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_FormatDisplay(window.get(), 0, 0, 1), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_AsmAddrToLine(window.get(), 0, &line), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_AsmLineToAddr(window.get(), 1, &address), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_SourceLineToObjectLine(window.get(), 1, &line), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_DeleteLine(window.get(), 1), WErrMess_BadWindowType);
    EXPECT_EQ(Vnt_Indirect(window.get(), 1, 0, nullptr), WErrMess_BadWindowType);
    // The format text is checked before the view sees it.
    EXPECT_EQ(Vnt_DisplayFormat(window.get(), 0, "%y"), ErrMess_BadFormatString);
    // This format passes the text check, so the call gets as far as the view, whose kind refuses
    // it. The differing codes show which of the two stages answered.
    EXPECT_EQ(Vnt_DisplayFormat(window.get(), 0, "%#x"), WErrMess_BadWindowType);
    // Scrolling by default moves the view's first line.
    window->filled = 5;
    window->first_filled = 1;
    // With 1, lines leave at the start: two go, so filled falls from 5 to 3, and the first filled
    // line moves from 1 to 3 along with the view's own first line.
    EXPECT_EQ(Vnt_ScrollBuffers(window.get(), 1, 2), 0);
    EXPECT_EQ(window->filled, 3);
    EXPECT_EQ(window->first_filled, 3);
    EXPECT_EQ(window->view->first_line, 3);
    // With 0, lines leave at the end: one goes, so filled falls from 3 to 2 and the first filled
    // line stays at 3.
    EXPECT_EQ(Vnt_ScrollBuffers(window.get(), 0, 1), 0);
    EXPECT_EQ(window->filled, 2);
    EXPECT_EQ(window->first_filled, 3);
}

TEST_F(LayerWindows, IndirectOnATextOpensAWindowAtItsAddress) {
    ASSERT_EQ(start_result, 0);
    TestWindow &window = make_window(WT_Variable);
    ASSERT_EQ(Vnt_NewWindow(window.get()), 0);
    char text[] = "nothing_here";
    VntTextSpan span{text, text + sizeof text, nullptr, std::strlen(text)};
    // A register window cannot be opened at an address, so this kind is refused with its own code,
    // different from that of a text that cannot be found.
    EXPECT_EQ(Vnt_Indirect(window.get(), 0, WT_CPURegs, &span), WErrMess_WrongWindowType);
    // No image: the text names no position and no low-level symbol.
    EXPECT_EQ(Vnt_Indirect(window.get(), 0, WT_Memory, &span), ErrMess_NotFound);
    EXPECT_EQ(last_error(), "ErrMess_NotFound");
    EXPECT_TRUE(front.calls("OpenWindow").empty());
    // Once a reset has been requested, the same call answers that the layer is not restarted
    // instead of looking up the text.
    EXPECT_EQ(Vnt_RequestReset(), 0);
    EXPECT_EQ(Vnt_Indirect(window.get(), 0, WT_Memory, &span), WErrMess_NotRestarted);
}

TEST(LayerNotStarted, EveryEntryAnswersWithoutATarget) {
    load_layer_catalogues();
    // No fixture prepares this test, so state left by earlier tests in the same process is cleared
    // first.
    Vnt_ResetSingleInstanceState();
    TestWindow window(WT_Execution);
    int32_t count = 3, line = 0;
    uint32_t word = 0;
    char text[] = "1";
    char value[256] = {};
    EXPECT_EQ(Vnt_NewWindow(window.get()), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_CloseWindow(window.get()), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_FillBuffers(window.get(), 1, &count), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_EvaluateAddress(text, &word), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_GetVariable("$cmdline", value), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_SetCommandLine("a"), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_AddrToSourceLine(0, &line), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_Finalise(0), WErrMess_NotRestarted);
    EXPECT_EQ(Vnt_RequestReset(), WErrMess_NotRestarted);
    // Queries have no error code to return, so they answer with zero or null. Selecting processor
    // 0 and stopping also return 0 without a session.
    EXPECT_EQ(Vnt_HasProcessorKind(0), 0);
    EXPECT_EQ(Vnt_NextProcessor(nullptr), nullptr);
    EXPECT_EQ(Vnt_WindowProcessor(window.get()), nullptr);
    EXPECT_EQ(Vnt_SelectProcessor(0), 0);
    EXPECT_EQ(Vnt_Capabilities(), 0u);
    EXPECT_EQ(Vnt_ImageDirectory(), nullptr);
    EXPECT_EQ(Vnt_ToolboxState(), nullptr);
    EXPECT_EQ(Vnt_Stop(), 0);
    char buffer[64] = {};
    VntTextSpan span{buffer, buffer + sizeof buffer, nullptr, 0};
    // The last error can be read without a session, and its text is written with a closing zero
    // into the caller's span.
    EXPECT_EQ(Vnt_LastError(&span), 0);
    EXPECT_STREQ(buffer, "WErrMess_NotRestarted");
    // The refused calls have left an error text behind; clearing it keeps it from later tests.
    Vnt_ResetSingleInstanceState();
}

}  // namespace
}  // namespace zeltest
