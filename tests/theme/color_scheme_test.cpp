// Checks the generated colours against schemes computed by Material's own colour
// tools for the app's seed and 64 more, which between them drive the HCT solver
// through both its direct solution and its search along the gamut's edge.
// Agreement must be exact: one unit off in a channel means a step of the maths
// differs, and it would show in other colours too.
#include "theme/color_scheme.h"
#include "theme/hct.h"
#include "theme/tonal_spot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel::gui {
namespace {

using nlohmann::json;

const json& reference()
{
    static const json data = [] {
        std::ifstream stream(WENDREL_COLOR_REFERENCE_JSON);
        if (!stream)
            throw std::runtime_error("cannot read " WENDREL_COLOR_REFERENCE_JSON);
        return json::parse(stream);
    }();
    return data;
}

// The reference writes colours as "#AARRGGBB" or "0xAARRGGBB".
Argb parseArgb(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    else if (text.starts_with("0x"))
        text.remove_prefix(2);
    Argb value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end != text.data() + text.size())
        throw std::invalid_argument("not a colour: " + std::string(text));
    return value;
}

std::string hex(Argb argb)
{
    std::ostringstream out;
    out << '#' << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << argb;
    return out.str();
}

// The app's own seed first, then the others; each carries both brightnesses.
std::vector<const json*> seedEntries()
{
    std::vector<const json*> entries{&reference().at("appSeed")};
    for (const json& entry : reference().at("seeds"))
        entries.push_back(&entry);
    return entries;
}

struct RoleField {
    const char* name;
    Argb ColorScheme::*field;
};

constexpr RoleField kRoleFields[] = {
    {"primary", &ColorScheme::primary},
    {"onPrimary", &ColorScheme::onPrimary},
    {"primaryContainer", &ColorScheme::primaryContainer},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
    {"secondary", &ColorScheme::secondary},
    {"onSecondary", &ColorScheme::onSecondary},
    {"secondaryContainer", &ColorScheme::secondaryContainer},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
    {"tertiary", &ColorScheme::tertiary},
    {"onTertiary", &ColorScheme::onTertiary},
    {"tertiaryContainer", &ColorScheme::tertiaryContainer},
    {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
    {"error", &ColorScheme::error},
    {"onError", &ColorScheme::onError},
    {"errorContainer", &ColorScheme::errorContainer},
    {"onErrorContainer", &ColorScheme::onErrorContainer},
    {"surface", &ColorScheme::surface},
    {"onSurface", &ColorScheme::onSurface},
    {"surfaceVariant", &ColorScheme::surfaceVariant},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
    {"outline", &ColorScheme::outline},
    {"outlineVariant", &ColorScheme::outlineVariant},
    {"shadow", &ColorScheme::shadow},
    {"scrim", &ColorScheme::scrim},
    {"inverseSurface", &ColorScheme::inverseSurface},
    {"inverseOnSurface", &ColorScheme::inverseOnSurface},
    {"inversePrimary", &ColorScheme::inversePrimary},
    {"surfaceTint", &ColorScheme::surfaceTint},
    {"surfaceDim", &ColorScheme::surfaceDim},
    {"surfaceBright", &ColorScheme::surfaceBright},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"background", &ColorScheme::background},
    {"onBackground", &ColorScheme::onBackground},
};

struct BrightnessCase {
    const char* name;
    Brightness brightness;
};

constexpr BrightnessCase kBrightnesses[] = {
    {"light", Brightness::light},
    {"dark", Brightness::dark},
};

// The app seed lists its roles under "roles"; the other seeds list them directly.
const json& rolesOf(const json& schemeEntry)
{
    return schemeEntry.contains("roles") ? schemeEntry.at("roles") : schemeEntry;
}

TEST(ColorScheme, everyRoleOfEverySeedMatchesMaterialsSchemeInBothBrightnesses)
{
    const std::vector<const json*> seeds = seedEntries();
    ASSERT_EQ(seeds.size(), 1 + reference().at("seeds").size());
    for (const json* entry : seeds) {
        const std::string seedText = entry->at("seed").get<std::string>();
        for (const BrightnessCase& b : kBrightnesses) {
            SCOPED_TRACE("seed " + seedText + ", " + b.name);
            const json& roles = rolesOf(entry->at(b.name));
            const ColorScheme actual = colorSchemeFromSeed(parseArgb(seedText), b.brightness);
            for (const RoleField& role : kRoleFields) {
                const std::string expected = hex(parseArgb(roles.at(role.name).get<std::string>()));
                EXPECT_EQ(hex(actual.*role.field), expected) << "role " << role.name;
            }
        }
    }
}

TEST(ColorScheme, everyRoleTheReferenceListsIsCompared)
{
    // Guards the table above: a role added to the reference but not to
    // ColorScheme would otherwise go unchecked.
    std::vector<std::string> unchecked;
    for (const auto& [name, value] : reference().at("appSeed").at("light").at("roles").items()) {
        bool found = false;
        for (const RoleField& role : kRoleFields)
            found = found || name == role.name;
        if (!found)
            unchecked.push_back(name);
    }
    EXPECT_TRUE(unchecked.empty()) << "first unchecked role: " << unchecked.front();
}

TEST(Hct, hueChromaAndToneOfEachSeedMatchTheReference)
{
    for (const json& entry : reference().at("seeds")) {
        const std::string seedText = entry.at("seed").get<std::string>();
        SCOPED_TRACE("seed " + seedText);
        const Hct hct = hctFromArgb(parseArgb(seedText));
        // Material's tools round pow() differently in the last bit or two; that
        // noise moves no colour, a real error in the CAM16 maths would.
        EXPECT_NEAR(hct.hue, entry.at("hue").get<double>(), 1e-9);
        EXPECT_NEAR(hct.chroma, entry.at("chroma").get<double>(), 1e-9);
        EXPECT_NEAR(hct.tone, entry.at("tone").get<double>(), 1e-9);
    }
}

struct PaletteField {
    const char* name;
    TonalPalette TonalSpotPalettes::*field;
};

constexpr PaletteField kPaletteFields[] = {
    {"primary", &TonalSpotPalettes::primary},
    {"secondary", &TonalSpotPalettes::secondary},
    {"tertiary", &TonalSpotPalettes::tertiary},
    {"neutral", &TonalSpotPalettes::neutral},
    {"neutralVariant", &TonalSpotPalettes::neutralVariant},
    {"error", &TonalSpotPalettes::error},
};

TEST(TonalSpotPalettes, appSeedPalettesHaveTheReferenceHueChromaAndEveryTone)
{
    const json& appSeed = reference().at("appSeed");
    const TonalSpotPalettes palettes =
        tonalSpotPalettes(hctFromArgb(parseArgb(appSeed.at("seed").get<std::string>())));
    for (const PaletteField& p : kPaletteFields) {
        SCOPED_TRACE(std::string("palette ") + p.name);
        const json& expected = appSeed.at("light").at("palettes").at(p.name);
        const TonalPalette& actual = palettes.*p.field;
        // The reference rounds hue and chroma to six decimals.
        EXPECT_NEAR(actual.hue, expected.at("hue").get<double>(), 5e-7);
        EXPECT_NEAR(actual.chroma, expected.at("chroma").get<double>(), 5e-7);
        for (const auto& [tone, argb] : expected.at("tones").items()) {
            EXPECT_EQ(hex(actual.tone(std::stod(tone))), hex(parseArgb(argb.get<std::string>())))
                << "tone " << tone;
        }
    }
}

TEST(Hct, everyColourSurvivesARoundTripThroughHct)
{
    // The reference colours, plus a lattice through the whole sRGB cube so that
    // every hue range and the gamut's edges are visited.
    std::vector<Argb> colours;
    for (const json* entry : seedEntries())
        colours.push_back(parseArgb(entry->at("seed").get<std::string>()));
    for (const auto& [name, palette] : reference().at("appSeed").at("light").at("palettes").items()) {
        for (const auto& [tone, argb] : palette.at("tones").items())
            colours.push_back(parseArgb(argb.get<std::string>()));
    }
    constexpr int kStep = 15;
    for (int red = 0; red <= 255; red += kStep) {
        for (int green = 0; green <= 255; green += kStep) {
            for (int blue = 0; blue <= 255; blue += kStep)
                colours.push_back(0xFF000000u | static_cast<Argb>(red << 16 | green << 8 | blue));
        }
    }
    for (const Argb colour : colours)
        EXPECT_EQ(hex(argbFromHct(hctFromArgb(colour))), hex(colour));
}

} // namespace
} // namespace wendrel::gui
