// The skin engine on a main-window-sized skin: 1000 x 640 pixels, 60 elements.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "CountingOperatorNew.h"
#include "SkinTestSupport.h"
#include "skin/TSkin.h"

// Qt's strings and arrays take their memory from malloc directly, past operator new; counting
// at malloc as well (glibc: forwarding to its own entry points) catches those too.
static std::atomic<uint64_t> g_mallocs{0};
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t count, size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, n);
}
extern "C" void* realloc(void* p, size_t n) {
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace kt57::gui::test {
namespace {

constexpr int kWidth = 1000, kHeight = 640;

std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
        const int x = 10 + (i % 10) * 98, y = 10 + (i / 10) * 100;
        lines.push_back("E" + std::to_string(i) + ", " + std::to_string(x) + "," +
                        std::to_string(y) + ",80,60");
    }
    return lines;
}

TempFolder& Folder() {
    static TempFolder dir;
    static bool written = false;
    if (!written) {
        WriteFlatSkin(dir, "skin.ini", Lines(), kWidth, kHeight);
        // The same skin with JPEG state images.
        std::string ini = "[SCREEN]\n";
        const char* keys[] = {"Normal", "Over", "Down", "Disable", "Hide", "ColorMask"};
        const uint32_t colours[] = {kNormal, kOver, kDown, kDisable, kHide, 0};
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::string("j") + std::to_string(i) + ".jpg";
            WriteFile(dir.File(name), MakeJpeg(TestImage::Solid(kWidth, kHeight, colours[i])));
            ini += std::string(keys[i]) + "=" + name + "\n";
        }
        WriteFile(dir.File("c.bmp"),
                  MakeBmp(TestImage::Solid(kWidth, kHeight, 0), BmpForm::Bits24));
        ini += "[BUTTONPOS]\n";
        int i = 0;
        for (const auto& l : Lines()) ini += "k" + std::to_string(i++) + "=" + l + "\n";
        WriteText(dir.File("jpeg.ini"), ini);
        written = true;
    }
    return dir;
}

struct Window {
    TestHost host;
    QWidget form;
    std::unique_ptr<TSkin> skin;
    Window() {
        skin = TSkin::CreateSkin(
            host, Folder().Path(), "skin.ini", &form, nullptr, [](TSkin&, TSkinButton&) {}, 0, 0);
        for (int i = 0; i < 60; i += 2) {
            const std::string s = "Caption " + std::to_string(i);
            skin->SetText(u"E" + std::u16string(s.begin() + 8, s.end()),
                          std::u16string(s.begin(), s.end()));
        }
        host.under = skin->ImageControl();
        // A platform window with the pointer over the image, so cursor changes reach the
        // window as they do on screen; the form stays hidden, which leaves Qt's repaint
        // requests (not the engine's work) out of the numbers.
        form.winId();
        skin->ImageControl()->setAttribute(Qt::WA_UnderMouse);
    }
};

// Heap allocations per iteration of the timed loop. What the inputs before WarmedUp cost (the
// first drawing of each state lays its caption out) is reported on its own.
struct AllocationCount {
    benchmark::State& state;
    uint64_t start = kt57::test::operatorNewCalls.load();
    uint64_t mallocStart = g_mallocs.load();
    void WarmedUp() {
        state.counters["warm-up allocs"] =
            static_cast<double>(kt57::test::operatorNewCalls.load() - start);
        start = kt57::test::operatorNewCalls.load();
        mallocStart = g_mallocs.load();
    }
    // Right after the loop: setting a counter allocates itself.
    void Done() {
        const uint64_t news = kt57::test::operatorNewCalls.load() - start;
        const uint64_t mallocs = g_mallocs.load() - mallocStart;
        const auto n = static_cast<double>(state.iterations());
        state.counters["allocs/input"] = static_cast<double>(news) / n;
        state.counters["mallocs/input"] = static_cast<double>(mallocs) / n;
    }
};

void MouseInputNoChange(benchmark::State& state) {
    Window w;
    AllocationCount count{state};
    w.skin->MouseInput(40, 40, false);  // hovering E0
    count.WarmedUp();
    int dx = 0;
    for (auto _ : state) {
        w.skin->MouseInput(40 + (dx ^= 1), 40, false);
    }
    count.Done();
}
BENCHMARK(MouseInputNoChange);

// Between the background and an element: every move changes that element's state.
void HoverBetween(benchmark::State& state, int x, int y) {
    Window w;
    AllocationCount count{state};
    w.skin->MouseInput(5, 5, false);
    w.skin->MouseInput(x, y, false);
    w.skin->MouseInput(5, 5, false);
    count.WarmedUp();
    const uint64_t painted = w.skin->TextDraws();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        w.skin->MouseInput(on ? x : 5, on ? y : 5, false);
        w.host.loop.PassTime(1);
    }
    count.Done();
    state.counters["texts painted/input"] = static_cast<double>(w.skin->TextDraws() - painted) /
                                            static_cast<double>(state.iterations());
}

// E1 has no caption.
void MouseInputHoverChange(benchmark::State& state) {
    HoverBetween(state, 120, 40);
}
BENCHMARK(MouseInputHoverChange);

// E0's caption is drawn again.
void MouseInputHoverChangeWithCaption(benchmark::State& state) {
    HoverBetween(state, 40, 40);
}
BENCHMARK(MouseInputHoverChangeWithCaption);

void RedrawAll(benchmark::State& state) {
    Window w;
    for (auto _ : state) w.skin->Redraw();
}
BENCHMARK(RedrawAll)->Unit(benchmark::kMicrosecond);

// Loading decodes only the Normal image; the eager forms decode every state image at once, as
// a window that is hovered, pressed, disabled and hidden everywhere would in the end.
void LoadSkin(benchmark::State& state, const char* ini, bool eager) {
    TestHost host;
    QWidget form;
    Folder();
    for (auto _ : state) {
        auto skin =
            TSkin::CreateSkin(host, Folder().Path(), ini, &form, nullptr, {}, 0, 0, 0, 0, eager);
        benchmark::DoNotOptimize(skin.get());
    }
}
BENCHMARK_CAPTURE(LoadSkin, bmp, "skin.ini", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadSkin, jpeg, "jpeg.ini", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadSkin, bmp_eager, "skin.ini", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadSkin, jpeg_eager, "jpeg.ini", true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kt57::gui::test

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
