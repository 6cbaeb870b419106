// A test extension: loaded with dlopen, it knows the debugger only through
// the two service tables, calls every entry and notes what it was answered.
#include <cstdlib>
#include <cstring>

#include "ruk/tests/service_extension.h"

namespace {

// Runs a fixed script of good and bad calls through both service tables and stores the answers for
// the test to judge; nothing is checked here. ext_exercise sets this pointer, then runs the
// RukCppServices half and after it the KlpServices half on the same results. The callbacks
// skip_some, receive and on_break reach the results through this pointer, as their context
// arguments are unused. The order matters: expressions are parsed before they are evaluated, and
// values are freed only after their last use.
ExtResults *results = nullptr;

// FormatValue calls this for the elements of a structure; argument is the address of
// format_elements, handed over in the request.
int32_t count_element(VntElementRecord *element, void *argument) {
    ++*static_cast<int32_t *>(argument);
    std::free(element->value);  // the copy is the extension's
    element->flag = 7;
    return 1;
}

// A return of 0 leaves the procedure out and 1 keeps it; the count shows that the filter was asked
// about the name.
int32_t skip_some(const char *name, void *) {
    if (std::strcmp(name, "skipped") == 0) {
        ++results->filtered_out;
        return 0;
    }
    return 1;
}

// The target must hold VntParameterTextSize bytes. A null source becomes an empty string, and a
// longer one is cut to size - 1 characters, with the terminator set by hand because strncpy adds
// none in that case.
void copy_text(char *to, const char *from) {
    if (!from) from = "";
    std::strncpy(to, from, VntParameterTextSize - 1);
    to[VntParameterTextSize - 1] = 0;
}

// The total is added up entry by entry, so it stays right even if the procedures arrive in several
// batches. Details are kept just for the two names that the test examines.
int32_t receive(int32_t count, int32_t with_line, VntProcedureEntry *entries, void *) {
    for (int32_t i = 0; i < count; ++i) {
        const VntProcedureEntry &e = entries[i];
        ++results->procedures_seen;
        if (std::strcmp(e.name, "add") == 0) {
            copy_text(results->add_parameters, e.parameters);
            results->add_parameter_count = e.parameter_count;
            results->add_line = int32_t(e.line);
            results->add_address = e.address;
            results->add_with_line = with_line;
        } else if (std::strcmp(e.name, "wide") == 0) {
            copy_text(results->wide_parameters, e.parameters);
            results->wide_parameter_count = e.parameter_count;
        }
    }
    return 0;
}

void on_break(VntProcessor *, void *, uint32_t, int32_t, int32_t) { ++results->listener_calls; }

void exercise_cpp(const RukCppServices *c, ExtResults *r) {
    r->version = c->version;
    // bad starts as a non-null pointer that is no expression, so a null afterwards proves that the
    // failing call wrote to it. stale, none and scalar_target below use the same trick.
    VntExpression *sum = nullptr, *bad = reinterpret_cast<VntExpression *>(&r);
    r->parse = c->ParseExpression("counter + 1", &sum);
    r->parse_bad = c->ParseExpression("counter +", &bad);
    r->parse_bad_cleared = bad == nullptr;

    VntValue *value = nullptr, *stale = reinterpret_cast<VntValue *>(&r);
    r->evaluate = c->EvaluateExpression(sum, &value);
    r->evaluate_stale = c->EvaluateExpression(reinterpret_cast<VntExpression *>(&r), &stale);
    r->evaluate_stale_cleared = stale == nullptr;
    r->category_count = c->ValueCategory(&r->category, value, nullptr);
    r->null_processor_category = c->ValueCategory(&r->category, nullptr, nullptr);
    // The call with a null value was given the same category field, so the first query is repeated
    // to leave the answer for the real value there.
    r->category_count = c->ValueCategory(&r->category, value, nullptr);

    // A structure formatted element by element.
    VntExpression *origin_text = nullptr;
    c->ParseExpression("origin", &origin_text);
    VntValue *origin = nullptr;
    c->EvaluateExpression(origin_text, &origin);
    r->struct_count = c->ValueCategory(&r->struct_category, origin, nullptr);
    char text[VntFormatTextSize];
    // The filler makes untouched bytes visible: the whole buffer is copied to formatted below, not
    // just the text up to its terminator.
    std::memset(text, 'x', sizeof text);
    VntFormatRequest request{0, count_element, &r->format_elements, text, 0, 0};
    r->format = c->FormatValue(origin, &request, nullptr, nullptr);
    r->format_last = request.last_element;
    std::memcpy(r->formatted, text, sizeof text);
    r->formatted[VntFormatTextSize - 1] = 0;

    VntValue *element = nullptr, *none = reinterpret_cast<VntValue *>(&r);
    r->element = c->GetElement(origin, &element, 2);
    r->element_bad = c->GetElement(origin, &none, 9);
    r->element_bad_cleared = none == nullptr;
    // The assignments write through the element taken from origin, so it must stay allocated until
    // both are done.
    r->assign = c->AssignExpression(nullptr, element, "counter * 2");
    r->assign_bad = c->AssignExpression(nullptr, element, "no_such_name");
    std::free(element);

    // A pointer followed, and a value that is not one.
    VntExpression *pointer_text = nullptr;
    c->ParseExpression("ptr", &pointer_text);
    VntValue *pointer = nullptr;
    c->EvaluateExpression(pointer_text, &pointer);
    r->pointer_count = c->ValueCategory(&r->pointer_category, pointer, nullptr);
    VntValue *target = nullptr;
    r->dereference = c->Dereference(pointer, &r->dereference_category, &target);
    // No element callback this time, and the text buffer is used again, which is why its earlier
    // contents were copied out first. The format %u gives decimal digits that strtoul can read
    // back.
    VntFormatRequest word{0, nullptr, nullptr, text, 0, 0};
    if (target && c->FormatValue(target, &word, nullptr, "%u") == 0)
        r->dereference_value = uint32_t(std::strtoul(text, nullptr, 10));
    std::free(target);
    VntValue *scalar_target = reinterpret_cast<VntValue *>(&r);
    int32_t scalar_category = -1;
    r->dereference_scalar = c->Dereference(value, &scalar_category, &scalar_target);
    r->dereference_scalar_cleared = scalar_target == nullptr;

    r->check_good = c->CheckFormat("%d");
    r->check_bad = c->CheckFormat("%*d");

    r->enumerate = c->EnumerateProcedures(receive, skip_some, nullptr);

    r->free_expression = c->FreeExpression(sum);
    r->free_stale = c->FreeExpression(sum);  // already freed: refused quietly
    c->FreeExpression(origin_text);
    c->FreeExpression(pointer_text);
    std::free(value);
    std::free(origin);
    std::free(pointer);

    // Registered before any point is set, so that the changes below can reach the listener.
    r->on_break = c->OnBreakChange(on_break);
    r->on_break_null = c->OnBreakChange(nullptr);
    r->set_source = c->SetBreakAtAddress(0x8000);
    r->set_address = c->SetBreakAtAddress(0x9F00);
    r->is_source = c->IsBreakAtAddress(0x8000);
    r->is_address = c->IsBreakAtAddress(0x9F00);
    r->clear_address = c->ClearBreakAtAddress(0x9F00);
    r->is_cleared = c->IsBreakAtAddress(0x9F00);
    r->clear_source = c->ClearBreakAtAddress(0x8000);

    r->open_source = c->OpenSourceWindow("calc.c", 11, 0, 0);
    r->open_missing = c->OpenSourceWindow(nullptr, 1, 0, 0);
}

void exercise_klp(const KlpServices *k, ExtResults *r) {
    r->read = k->ReadMemory(r->read_bytes, 0x9000, 4);
    // The destination lies past the four bytes just read, so a stray write could not spoil the
    // first answer.
    r->read_empty = k->ReadMemory(r->read_bytes + 4, 0x9000, 0);
    r->read_null = k->ReadMemory(nullptr, 0x9000, 4);
    // Lowest byte first, these form the word 0x12345678.
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    r->write = k->WriteMemory(bytes, 0x9008, 4);
    r->info2560 = k->QevInfo2560(11, 22, 33, 44);
    uint32_t first = 5, second = 6;
    r->info2563 = k->QevInfo2563(&first, &second);

    VntSourcePosition at{};
    r->to_position = k->AddressToPosition(0x8008, &at);
    r->position_line = at.line;
    // Feeds the position just found back in, so that position_address can be compared with the
    // 0x8008 it came from.
    r->from_position = k->PositionToAddress(&at, &r->position_address);

    r->klp_set = k->SetBreakAtAddress(0x9F04);
    r->klp_is = k->IsBreakAtAddress(0x9F04);
    r->klp_clear = k->ClearBreakAtAddress(0x9F04);
    r->klp_is_cleared = k->IsBreakAtAddress(0x9F04);
    k->OnBreakChange(on_break);  // the same listener again: added once
    r->open_disassembly = k->OpenDisassemblyWindow(0x8000);
    k->OpenSourceWindow("calc.c", 20, 0, 0);

    r->evaluate_word = k->EvaluateWord("counter + 1", &r->word);
    // A known value beforehand shows whether the failing evaluation writes to its output.
    r->word_bad = 77;
    r->evaluate_word_bad = k->EvaluateWord("counter +", &r->word_bad);
    r->go = k->Go();
    r->step = k->Step();
    r->show_source = k->ShowSourceAtAddress(0x8000);
    r->toolbox = k->ToolboxState();
}

}  // namespace

// C linkage keeps the name unmangled for a symbol lookup after dlopen, and default visibility
// exports it even when the library is built with hidden symbols. The signature must match
// ExtExercise.
extern "C" __attribute__((visibility("default"))) void ext_exercise(const RukCppServices *cpp,
                                                                    const KlpServices *klp, ExtResults *out) {
    results = out;
    exercise_cpp(cpp, out);
    exercise_klp(klp, out);
    results = nullptr;
}
