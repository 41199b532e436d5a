// The readers of the files beside the program on inputs far beyond real
// ones: each must stay linear in the input, with a small constant.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/config/app_config.h"
#include "core/i18n/translations.h"
#include "core/theme/theme.h"

namespace fs = std::filesystem;

namespace {

double peak_rss_bytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
}

struct Folder {
    fs::path path = fs::temp_directory_path() / ("tarvok-files-bench-" + std::to_string(std::random_device{}()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

// Wall time, and the process's CPU time beside it, which a loaded machine
// does not stretch.
struct Millis {
    double wall = 0;
    double cpu = 0;
};

template <class F>
Millis millis(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    f();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

// Writes `count` themes into files of 1,000 each and times one reload.
Millis theme_load_ms(int count) {
    Folder dir;
    for (int f = 0; f * 1000 < count; ++f) {
        std::string text = R"({"themes": [)";
        for (int i = 0; i < 1000; ++i)
            text += (i ? "," : "") + std::string(R"({"name": "theme )") + std::to_string(f * 1000 + i) + R"(", "mode": "dark"})";
        std::ofstream(dir.path / ("t" + std::to_string(100000 + f) + ".json")) << text << "]}";
    }
    theme::ThemeRegistry reg;
    const Millis ms = millis([&] { reg.reload_folder(dir.path.string()); });
    if (reg.themes().size() != static_cast<std::size_t>(count) + 2) return {-1, -1};
    return ms;
}

}  // namespace

// 14.7 MB of one unknown key's array of zeros: the time to read it as the
// settings file and the peak memory the read adds, against the file's size.
static void BM_SettingsFileOfZeros(benchmark::State& state) {
    constexpr std::size_t size = 14'700'000;
    std::string text;
    text.reserve(size + 16);  // no growth, so the peak below is the read's own
    text = R"({"zzz":[0)";
    while (text.size() + 2 < size) text += ",0";
    text += "]}";
    const double before = peak_rss_bytes();
    const Millis first = millis([&] {
        if (!parse_app_config(text)) state.SkipWithError("the file was refused");
    });
    const double extra = peak_rss_bytes() - before;
    for (auto _ : state) benchmark::DoNotOptimize(parse_app_config(text));
    state.counters["first_read_ms"] = first.wall;
    state.counters["first_read_cpu_ms"] = first.cpu;
    state.counters["peak_extra_vs_file"] = extra / static_cast<double>(text.size());
}
BENCHMARK(BM_SettingsFileOfZeros)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 themes in 100 files against 10,000 in 10: linear is 10x.
static void BM_ManyThemes(benchmark::State& state) {
    Millis many, few;
    for (auto _ : state) {
        few = theme_load_ms(10'000);
        many = theme_load_ms(100'000);
    }
    if (few.wall <= 0 || many.wall <= 0) state.SkipWithError("themes missing from the registry");
    state.counters["hundred_thousand_ms"] = many.wall;
    state.counters["many_vs_few"] = many.wall / few.wall;
    state.counters["many_vs_few_cpu"] = many.cpu / few.cpu;
}
BENCHMARK(BM_ManyThemes)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 351 KB translation file: one 100 KB name over 20,000 members.
static void BM_TranslationFileOfLongNames(benchmark::State& state) {
    Folder dir;
    std::string text = R"({")" + std::string(100'000, 'n') + R"(": {)";
    for (int i = 0; i < 20'000; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + R"(": "x")";
    std::ofstream(dir.path / "de.json") << text << R"(}, "a": "b"})";
    const double before = peak_rss_bytes();
    Millis ms;
    for (auto _ : state) ms = millis([&] { translations::load_locales(dir.path.string()); });
    state.counters["load_ms"] = ms.wall;
    state.counters["peak_extra_MiB"] = (peak_rss_bytes() - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TranslationFileOfLongNames)->Unit(benchmark::kMillisecond)->Iterations(1);
