// The daemon's answer, decoded the way the control client does it (the quick reader
// for the usual shape, the reader in order otherwise), and by the reader in order
// alone, always gives exactly what the general way alone gives, message and all, with
// the real limit on entries and with a limit of two; and whatever decodes is written
// as JSON that decodes again to an equal status.
#include "status/status_document_reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail)
{
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

using Result = std::expected<wendrel::DaemonStatus, wendrel::StatusError>;

std::string describe(const Result& result)
{
    return result ? "a status of " + std::to_string(result->rules.size()) + " rules" : result.error().message;
}

void expectSame(const char* way, const Result& result, const Result& general)
{
    if (result != general)
        fail(way, describe(result) + "\nwhere the general way gives\n" + describe(general));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::size_t maxRules : {wendrel::maxStatusRules, std::size_t{2}}) {
        const Result general = wendrel::decodeStatusDocumentThroughTree(text, maxRules);
        expectSame("the client's way differs from the general way", wendrel::decodeStatusDocument(text, maxRules),
                   general);
        expectSame("the way in order differs from the general way",
                   wendrel::decodeStatusDocumentInOrder(text, maxRules), general);
    }
    const auto decoded = wendrel::decodeStatusDocument(text);
    if (!decoded)
        return 0;
    const std::string encoded = decoded->toJson().dump();
    const auto again = wendrel::decodeStatusDocument(encoded);
    if (!again)
        fail("the encoded status does not decode", again.error().message + "\n" + encoded);
    if (*again != *decoded)
        fail("the encoded status decodes to another status", encoded);
    return 0;
}
