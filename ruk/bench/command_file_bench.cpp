// A command file of 20,000 comment lines run by RUK's interpreter in the
// program's own window (offscreen, on the simulator): each line asks the
// host's interrupt poll, which serves the window's events at most every
// 20 ms of work. Goal: the file in under 0.5 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "ruk/core/host.h"
#include "ruk/ui/ruk_program.h"

namespace {

namespace fs = std::filesystem;

void BM_CommandFileOfComments(benchmark::State &state) {
    const fs::path dir = fs::temp_directory_path() / ("ruk_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "comments.cmd";
    {
        std::ofstream out(file);
        for (int64_t i = 0; i < state.range(0); ++i) out << "comment line " << i << "\n";
    }
    auto program = std::make_unique<zel::ruk::RukProgram>((dir / "config").string(), ZEL_BIN_DIR "/RUK");
    program->app.custom_library = ZEL_BIN_DIR "/CUSTOM.so";
    if (!program->Start({"-nologo"})) {
        state.SkipWithError("RUK did not start");
        return;
    }
    const std::string line = "obey " + file.string();
    for (auto _ : state) benchmark::DoNotOptimize(zel::ruk::WZsd_Execute(line.c_str(), nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    program->window->close();
    QApplication::processEvents();
    program->Finish();
    program.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_CommandFileOfComments)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
