// A bare processor on its agent and root, for the benchmarks: enough for
// image, symbol and source-file calls without a target behind them.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "dbg/image/frames.h"
#include "dbg/image/images.h"
#include "dbg/target/procmod.h"
#include "dbg/target/toolbox.h"

namespace zelbench {

struct BareProcessor {
    DebuggerRoot root;
    TargetAgent agent;
    ProcessorState state;
    QEVProcVec vector{};
    QEVHostOSInterface host{};
    BareProcessor() {
        // The warm reopen after a load is all a load asks of the target here.
        vector.OpenAgent = [](QEVHandle *, uint32_t, zel::toolconf_table *, const QEVHostOSInterface *, void *) {
            return int32_t(0);
        };
        root.vector = &vector;
        root.agents = &agent;
        agent.root = &root;
        state.agent = &agent;
        state.root = &root;
        root.byte_order = ByteOrder_Little;
        host.DebugPrint = [](void *, const char *f, va_list ap) { return int32_t(vfprintf(stderr, f, ap)); };
        state.host = &host;
        // The frame operations a load needs when it sets the context from the pc.
        state.ops.CopyFrame = [](ProcessorState *, FrameRecord *to, const FrameRecord *from) { *to = *from; };
        state.ops.BeginUnwind = [](ProcessorState *, FrameRecord *) {};
    }
    ~BareProcessor() {
        Dbg_FreeFrame(&state, state.current_frame);
        state.current_frame = nullptr;
        while (agent.images) {
            ImageRecord *image = agent.images->image;
            Dbg_CloseImage(&state, &image);
        }
        while (ListenerNode *node = root.finalisers) {
            root.finalisers = node->next;
            reinterpret_cast<void (*)(void *)>(node->function)(node->argument);
            delete node;
        }
    }
    BareProcessor(const BareProcessor &) = delete;
    BareProcessor &operator=(const BareProcessor &) = delete;
};

}  // namespace zelbench
