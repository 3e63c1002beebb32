// Decoding a large status document, and one whole status request against a daemon
// stand-in on the loopback interface. `--emit-sample=PATH` writes the document
// instead, so other decoders can be timed on the very same text.
#include "config/wendrel_config.h"
#include "status/control_client.h"
#include "loopback_http_server.h"
#include "status/status_document_reader.h"
#include "sample_status.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <iostream>

using namespace wendrel;

namespace {

constexpr int entryCount = 10'000;

// Every field filled, as a daemon that runs many rules reports them: half of the
// entries with a running process (pid, last activity), half idle (nulls).
nlohmann::ordered_json sampleDocument(int entries)
{
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (int i = 0; i < entries; ++i) {
        const bool running = i % 2 == 0;
        rules.push_back(bench::sampleStatusEntry(i, running, running ? "" : "idle"));
    }
    return {
        {"config_path", "/home/someone/.config/wendrel/config.yaml"},
        {"started_at", "2025-03-01T08:15:30.250Z"},
        {"rules", std::move(rules)},
    };
}

const std::string& sampleText()
{
    static const std::string text = sampleDocument(entryCount).dump(2);
    return text;
}

// The sample as the client holds an answer: with room after it for the decoder's
// look-ahead, so that it is decoded in place.
const std::string& heldSampleText()
{
    static const std::string held = [] {
        std::string text;
        text.reserve(sampleText().size() + statusTextPadding);
        text.append(sampleText());
        return text;
    }();
    return held;
}

// Text to DaemonStatus, as the client decodes an answer.
void decodeStatus(benchmark::State& state)
{
    for (auto _ : state) {
        auto status = decodeStatusDocument(heldSampleText());
        if (!status || status->rules.size() != entryCount)
            state.SkipWithError("the sample did not decode");
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
    state.counters["document_MB"] = static_cast<double>(sampleText().size()) / 1e6;
}

// One fetchStatus call, from opening its connection to the decoded answer, with a
// document of `state.range(0)` rules: one, what the page pays on every refresh against a
// local daemon, or 10,000, where reading the body and decoding it dominate.
void fetchStatusRoundTrip(benchmark::State& state)
{
    test::LoopbackHttpServer server;
    const auto rules = static_cast<int>(state.range(0));
    const std::string text = rules == entryCount ? sampleText() : sampleDocument(rules).dump();
    server.setScript(test::answer(200, QByteArray::fromStdString(text), {{"Content-Type", "application/json"}}));
    const WendrelConfig config{.host = server.host(),
                               .port = server.port(),
                               .rules = {},
                               .settings = AppSettings{.themeMode = AppThemeMode::system}};
    const ControlClient client;
    for (auto _ : state) {
        auto result = QCoro::waitFor(client.fetchStatus(config));
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(decodeStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(fetchStatusRoundTrip)->Arg(1)->Arg(entryCount)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view flag = "--emit-sample=";
        if (std::strncmp(argv[i], flag.data(), flag.size()) == 0) {
            std::ofstream out(argv[i] + flag.size(), std::ios::binary);
            out << sampleText();
            return out ? 0 : 1;
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
