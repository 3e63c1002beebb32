// Any text either fails to read, with a position for YAML errors, or reads to a
// configuration whose written text reads again and is written again to exactly the
// same text: what the application saves it can always load, unchanged.
#include "config/wendrel_config.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = wendrel::WendrelConfig::fromYaml(text);
    if (!config) {
        const wendrel::ConfigError& error = config.error();
        if (error.message.empty())
            fail("an error without a message", "");
        if (error.kind == wendrel::ConfigError::Kind::yaml && error.line < 1)
            fail("a YAML error without a position", error.text());
        return 0;
    }
    const std::string written = config->toYamlString();
    const auto reread = wendrel::WendrelConfig::fromYaml(written);
    if (!reread)
        fail("the written text does not read again", reread.error().text() + "\n" + written);
    const std::string rewritten = reread->toYamlString();
    if (rewritten != written)
        fail("the text changed when written again", written + "\n----\n" + rewritten);
    return 0;
}
