// One status request, with the default limits, against daemon stand-ins that answer in
// every way a broken or hostile daemon could, and one that answers well. For each it
// prints what the call gave, how long it took, the longest the calling thread's event
// loop went without running (a 1 ms timer on that thread records the largest gap
// between its ticks), the process's peak memory, and the threads the process still
// has once the call has returned.
//
// Each case runs in a child process of its own, so that its peak memory is its own;
// the stand-in daemons run in the parent, so that neither their work nor their copy of
// the answer is counted against the client.
#include "config/wendrel_config.h"
#include "loopback_http_server.h"
#include "status/control_client.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace wendrel;
using namespace std::chrono_literals;

namespace {

// Just under the client's 16 MiB body limit, so that the body itself is taken.
constexpr qsizetype nearlyTheLimit = 16 * 1024 * 1024 - 4096;
const QByteArray startedAt = R"("started_at":"2025-03-01T08:15:30.250Z")";

// A document whose rules array is `entry` repeated until the body is nearly at the
// limit.
QByteArray rulesOf(const QByteArray& entry)
{
    const QByteArray head = "{" + startedAt + R"(,"rules":[)";
    QByteArray body;
    body.reserve(nearlyTheLimit);
    body += head + entry;
    while (body.size() + entry.size() + 3 < nearlyTheLimit)
        body += ',' + entry;
    body += "]}";
    return body;
}

// A document whose `key` holds an array of zeros that fills the body.
QByteArray zerosUnder(const QByteArray& key)
{
    QByteArray body = "{" + startedAt + R"(,"rules":[],")" + key + R"(":[0)";
    body.reserve(nearlyTheLimit);
    while (body.size() + 4 < nearlyTheLimit)
        body += ",0";
    body += "]}";
    return body;
}

// A document whose `key` holds an object of as many keys as fill the body.
QByteArray keysUnder(const QByteArray& key)
{
    QByteArray body = "{" + startedAt + R"(,"rules":[],")" + key + R"(":{"k0":0)";
    body.reserve(nearlyTheLimit);
    for (int i = 1; body.size() + 24 < nearlyTheLimit; ++i)
        body += R"(,"k)" + QByteArray::number(i) + R"(":0)";
    body += "}}";
    return body;
}

// Zeros under an unknown key, one in every 7 bytes: about as dense as a text the quick
// reader takes may be (one separator in 6 bytes), with the values it takes most for.
QByteArray sparseZeros()
{
    QByteArray body = "{" + startedAt + R"(,"rules":[],"padding":[0)";
    body.reserve(nearlyTheLimit);
    while (body.size() + 8 < nearlyTheLimit)
        body += ",     0";
    body += "]}";
    return body;
}

QByteArray wellFormedDocument(int rules)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (int i = 0; i < rules; ++i)
        entries.push_back({{"name", "service " + std::to_string(i)},
                           {"source_port", 10'000 + i},
                           {"target_port", 30'000 + i},
                           {"ready", true},
                           {"pid", 1000 + i},
                           {"last_activity_at", "2025-03-01T09:02:11.004Z"}});
    const nlohmann::ordered_json document{{"config_path", "/home/someone/.config/wendrel/config.yaml"},
                                          {"started_at", "2025-03-01T08:15:30.250Z"},
                                          {"rules", std::move(entries)}};
    return QByteArray::fromStdString(document.dump(2));
}

// `prefix` and then `spaces` spaces, compressed as gzip: a small answer that inflates
// to far more than the client would read.
QByteArray gzipOf(const QByteArray& prefix, std::int64_t spaces)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    std::vector<unsigned char> buffer(1 << 16);
    const auto feed = [&](const QByteArray& in, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = static_cast<uInt>(in.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<qsizetype>(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    const QByteArray block(1 << 20, ' ');
    for (std::int64_t left = spaces; left > 0; left -= block.size())
        feed(block.left(static_cast<qsizetype>(std::min<std::int64_t>(left, block.size()))), Z_NO_FLUSH);
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// `head`, then `piece` for as long as the client reads (up to 16,384 times).
test::Script endless(const QByteArray& head, const QByteArray& piece)
{
    return {test::Send{head}, test::Stream{piece, 16 * 1024}, test::Close{}};
}

// `head`, then `body` a byte at a time, each after a pause of `every`.
test::Script drip(const QByteArray& head, const QByteArray& body, std::chrono::milliseconds every)
{
    test::Script script{test::Send{head}};
    for (const char byte : body) {
        script.push_back(test::Send{QByteArray(1, byte)});
        script.push_back(test::Pause{every});
    }
    script.push_back(test::Close{});
    return script;
}

// The stand-ins of one case: the daemon the client asks, and the one a redirect names.
struct Daemons {
    test::LoopbackHttpServer asked;
    test::LoopbackHttpServer other;
};

struct Case {
    const char* name;
    std::function<void(Daemons&)> script;
};

std::vector<Case> cases()
{
    const QByteArray small = wellFormedDocument(1);
    const auto redirect = [small](int code) {
        return [code, small](Daemons& d) {
            const QByteArray location = "http://127.0.0.1:" + QByteArray::number(d.other.port()) + "/status";
            d.asked.setScript(test::answer(code, "moved", {{"Location", location}}));
            d.other.setScript(test::answer(200, small));
        };
    };
    const QByteArray headLine(64 * 1024, 'a');
    QByteArray headLines;
    while (headLines.size() < 64 * 1024)
        headLines += "X-Filler: aaaaaaaaaaaaaaaa\r\n";
    const QByteArray spaces(64 * 1024, ' ');
    const QByteArray chunk = QByteArray::number(spaces.size(), 16) + "\r\n" + spaces + "\r\n";
    return {
        {"well-formed, 1 rule", [small](Daemons& d) { d.asked.setScript(test::answer(200, small)); }},
        {"well-formed, 10,000 rules",
         [](Daemons& d) { d.asked.setScript(test::answer(200, wellFormedDocument(10'000))); }},
        {"endless header line",
         [headLine](Daemons& d) { d.asked.setScript(endless("HTTP/1.1 200 OK\r\nX-Filler: ", headLine)); }},
        {"endless header lines",
         [headLines](Daemons& d) { d.asked.setScript(endless("HTTP/1.1 200 OK\r\n", headLines)); }},
        {"header line dripped",
         [](Daemons& d) { d.asked.setScript(drip("HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(100, 'a'), 50ms)); }},
        {"redirect 301 to another port", redirect(301)},
        {"redirect 302 to another port", redirect(302)},
        {"redirect 307 to another port", redirect(307)},
        {"redirect 308 to another port", redirect(308)},
        {"16 MiB of empty entries", [](Daemons& d) { d.asked.setScript(test::answer(200, rulesOf("{}"))); }},
        {"16 MiB of integer entries", [](Daemons& d) { d.asked.setScript(test::answer(200, rulesOf("0"))); }},
        {"16 MiB array under an unknown key",
         [](Daemons& d) { d.asked.setScript(test::answer(200, zerosUnder("padding"))); }},
        {"16 MiB array as config_path",
         [](Daemons& d) { d.asked.setScript(test::answer(200, zerosUnder("config_path"))); }},
        {"16 MiB object as config_path",
         [](Daemons& d) { d.asked.setScript(test::answer(200, keysUnder("config_path"))); }},
        {"16 MiB at the quick reader's density",
         [](Daemons& d) { d.asked.setScript(test::answer(200, sparseZeros())); }},
        {"gzip bomb (256 MiB inflated)",
         [small](Daemons& d) {
             d.asked.setScript(test::answer(200, gzipOf(small, 256 << 20), {{"Content-Encoding", "gzip"}}));
         }},
        {"endless body, Content-Length 1 GiB",
         [spaces](Daemons& d) { d.asked.setScript(endless("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", spaces)); }},
        {"endless body, chunked",
         [chunk](Daemons& d) { d.asked.setScript(endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk)); }},
        {"endless body, until closed",
         [spaces](Daemons& d) { d.asked.setScript(endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", spaces)); }},
        {"body dripped past the deadline",
         [small](Daemons& d) {
             d.asked.setScript(drip("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(small.size()) + "\r\n\r\n",
                                    small.left(100), 50ms));
         }},
    };
}

const char* kindName(StatusError::Kind kind)
{
    switch (kind) {
    case StatusError::Kind::address: return "address";
    case StatusError::Kind::network: return "network";
    case StatusError::Kind::timeout: return "timeout";
    case StatusError::Kind::tooLarge: return "tooLarge";
    case StatusError::Kind::encoding: return "encoding";
    case StatusError::Kind::http: return "http";
    case StatusError::Kind::format: return "format";
    case StatusError::Kind::type: return "type";
    case StatusError::Kind::document: return "document";
    }
    return "?";
}

// The value of a "Name:   <n> kB" line of /proc/self/status, in MB.
double procStatusMegabytes(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix))
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

int threadCount()
{
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The child: one call to the stand-in at `port`, measured; one line of results.
int measure(std::uint16_t port)
{
    const WendrelConfig config{.host = "127.0.0.1",
                               .port = port,
                               .rules = {},
                               .settings = AppSettings{.themeMode = AppThemeMode::system}};
    const double idleMegabytes = procStatusMegabytes("VmRSS");

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1ms);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    const ControlClient client;
    ticker.start();
    sinceTick.start();
    const auto started = std::chrono::steady_clock::now();
    const auto result = QCoro::waitFor(client.fetchStatus(config));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
    ticker.stop();
    const double peakMegabytes = procStatusMegabytes("VmHWM");
    const int threads = threadCount();

    std::string outcome = result ? "ok (" + std::to_string(result->rules.size()) + " rules)"
                                 : std::string(kindName(result.error().kind)) + ": " + result.error().message;
    // The address is the same in every message; what follows it is what differs.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/status";
    for (auto at = outcome.find(url); at != std::string::npos; at = outcome.find(url))
        outcome.replace(at, url.size(), "<url>");
    if (outcome.size() > 90)
        outcome = outcome.substr(0, 87) + "...";
    std::printf("%.0f|%.1f|%.0f|%.0f|%d|%s\n", std::chrono::duration<double, std::milli>(elapsed).count(),
                static_cast<double>(longestGapNs) / 1e6, peakMegabytes, peakMegabytes - idleMegabytes, threads,
                outcome.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view flag = "--port=";
        if (std::strncmp(argv[i], flag.data(), flag.size()) == 0)
            return measure(static_cast<std::uint16_t>(std::stoi(argv[i] + flag.size())));
    }

    std::printf("%-38s %9s %9s %9s %9s %7s  %s\n", "answer", "time ms", "stall ms", "peak MB", "+MB", "threads",
                "outcome");
    for (const Case& c : cases()) {
        Daemons daemons;
        c.script(daemons);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        // A call that has not ended by then is not going to end soon.
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &child, &QProcess::kill);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--port=" + QString::number(daemons.asked.port())});
        patience.start(60s);
        loop.exec();
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('|');
        if (fields.size() < 6) {
            std::printf("%-38s %9s  (the call had not ended after 60 s, or the child failed)\n", c.name,
                        patience.isActive() ? "?" : ">60000");
            continue;
        }
        std::printf("%-38s %9s %9s %9s %9s %7s  %s\n", c.name, fields[0].constData(), fields[1].constData(),
                    fields[2].constData(), fields[3].constData(), fields[4].constData(),
                    fields.mid(5).join('|').constData());
        std::fflush(stdout);
    }
    return 0;
}
