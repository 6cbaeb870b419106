// The layer started on the toolbox's fake target, with the capture host
// and the recording view; the catalogues in their test form ("TAG
// conversions"), so a test sees which text was chosen and with what.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmake/catalogue_file.h"
#include "dbg/tests/capture_host.h"
#include "dbg/tests/fake_target.h"
#include "dbg/tests/test_catalogue.h"
#include "dbg/target/toolbox.h"
#include "dbg/toolbox_start.h"
#include "ruk/layer/vnt.h"
#include "ruk/tests/recording_front_end.h"
#include "runtime/msgcat.h"
#include "runtime/toolconf.h"

namespace zeltest {

// The toolbox's test catalogue and vnt.err in the same form, once per process.
inline void load_layer_catalogues() {
    load_test_catalogue();
    static bool loaded = false;
    if (loaded) return;
    namespace fs = std::filesystem;
    const fs::path path = fs::temp_directory_path() / ("vnt_test_" + std::to_string(getpid()) + ".err");
    {
        std::ofstream out(path);
        for (const auto &[tag, text] : zel_test::read_catalogue(ZEL_VNT_ERR))
            out << tag << ':' << test_text(tag, text) << '\n';
    }
    zel::msg_catalogue c = zel::msg_load_file(path.c_str());
    fs::remove(path);
    if (!c) throw std::runtime_error("vnt test catalogue not loaded");
    loaded = true;
}

// The last error's text, read as the view reads it (which clears it).
inline std::string last_error_text() {
    char text[512] = {};
    VntTextSpan span{text, text + sizeof text, nullptr, 0};
    Vnt_LastError(&span);
    return text;
}

// The lines of a buffer as the last fill left them.
inline std::vector<std::string> lines_of(const VntLineBuffer &b) {
    std::vector<std::string> out;
    if (!b.last) return out;
    std::string all(b.start, b.last + 1);
    size_t from = 0;
    for (size_t at; (at = all.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(all.substr(from, at - from));
    return out;
}

// A window record with its two buffers, as the view allocates one.
struct TestWindow {
    std::vector<char> name_storage, value_storage;
    VntWindow record;

    explicit TestWindow(WindowType kind, int32_t argument = 0, size_t name_size = 128, size_t value_size = 512)
        : name_storage(name_size), value_storage(value_size) {
        record.kind = kind;
        record.argument = argument;
        if (name_size) record.names = {name_storage.data(), name_storage.data() + name_size, nullptr, 0};
        record.values = {value_storage.data(), value_storage.data() + value_size, nullptr, 0};
    }
    VntWindow *operator->() { return &record; }
    VntWindow *get() { return &record; }
};

class LayerFixture : public ::testing::Test {
  protected:
    FakeTarget fake;
    CaptureHost host;
    RecordingFrontEnd front;
    zel::toolconf_table *config = nullptr;
    VntInitParams params;
    int start_result = -1;
    std::vector<std::unique_ptr<TestWindow>> windows;  // live until the layer is finished

    TestWindow &make_window(WindowType kind, int32_t argument = 0) {
        windows.push_back(std::make_unique<TestWindow>(kind, argument));
        return *windows.back();
    }

    // Target set-up before the start.
    virtual void configure() {}

    void SetUp() override {
        load_layer_catalogues();
        fake.on_fault = [](const std::string &what) { ADD_FAILURE() << "fake target: " << what; };
        config = zel::toolconf_new(-1);
        params.config = config;
        params.vector = &fake.vec;
        Vnt_SetFrontEnd(&front);
        configure();
        start_result = Vnt_Initialise(&params, &host.record);
    }

    void TearDown() override {
        Vnt_Finalise(1);
        Vnt_ResetSingleInstanceState();
        Dbg_ResetSingleInstanceState();
        zel::toolconf_free(config);
        EXPECT_EQ(fake.unscripted_runs, 0);
    }

    // The text of code 0, as the last error reads once cleared.
    static constexpr const char *kNoError = "QEVErrMess_Unknown 0";

    static std::string last_error() { return last_error_text(); }
};

}  // namespace zeltest
