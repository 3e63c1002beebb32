// Reading, writing and editing a large configuration. `--emit-sample=PATH` writes
// the sample file instead, so other readers can be timed on the very same text.
#include "sample_config.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iostream>

using namespace wendrel;

namespace {

constexpr int ruleCount = 10'000;

const WendrelConfig& sample()
{
    static const WendrelConfig config = bench::sampleConfig(ruleCount);
    return config;
}

const std::string& sampleText()
{
    static const std::string text = sample().toYamlString();
    return text;
}

void readConfig(benchmark::State& state)
{
    for (auto _ : state) {
        auto config = WendrelConfig::fromYaml(sampleText());
        if (!config || config->rules.size() != ruleCount)
            state.SkipWithError("the sample did not read back");
        benchmark::DoNotOptimize(config);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
    state.counters["file_MB"] = static_cast<double>(sampleText().size()) / 1e6;
}

void writeConfig(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text = sample().toYamlString();
        benchmark::DoNotOptimize(text);
    }
}

// What the editor does on every keystroke: one field of one rule replaced, a new
// configuration built around it.
void editOneRule(benchmark::State& state)
{
    const WendrelConfig& config = sample();
    int keystroke = 0;
    for (auto _ : state) {
        PortRule rule = config.rules[5000];
        rule.name = "renamed " + std::to_string(++keystroke);
        WendrelConfig edited = config.withRules(config.rules.replaced(5000, std::move(rule)));
        benchmark::DoNotOptimize(edited);
    }
}

} // namespace

BENCHMARK(readConfig)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(writeConfig)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(editOneRule)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--emit-sample=", 14) == 0) {
            std::ofstream(argv[i] + 14, std::ios::binary) << sampleText();
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
