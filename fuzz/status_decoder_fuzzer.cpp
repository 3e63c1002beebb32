// The daemon's answer, decoded the way the control client does it (the quick reader
// for the usual shape, the general way otherwise), always gives what the general
// way alone gives; and whatever decodes is written as JSON that decodes again to an
// equal status.
#include "status/status_document_reader.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto decoded = wendrel::decodeStatusDocument(text);
    const auto general = wendrel::decodeStatusDocumentThroughTree(text);
    if (decoded.has_value() != general.has_value())
        fail(decoded ? "only the client's way decodes" : "only the general way decodes",
             decoded ? std::string_view(general.error().message) : std::string_view(decoded.error().message));
    if (!decoded)
        return 0;
    if (*decoded != *general)
        fail("the two ways decode different statuses", text);
    const std::string encoded = decoded->toJson().dump();
    const auto again = wendrel::decodeStatusDocument(encoded);
    if (!again)
        fail("the encoded status does not decode", again.error().message + "\n" + encoded);
    if (*again != *decoded)
        fail("the encoded status decodes to another status", encoded);
    return 0;
}
