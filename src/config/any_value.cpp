/*
 * Turns values into text and looks up mapping entries by text key. toText() renders scalars itself
 * and hands sequences and mappings to appendText(), which recurses into nested ones and calls
 * toText() for the scalars inside. Lookups that find nothing return one shared null value, so they
 * can be chained without checks.
 */
#include "any_value.h"

#include <charconv>
#include <cmath>

namespace wendrel {
namespace {

const AnyValue& nullValue()
{
    static const AnyValue none;
    return none;
}

// Shortest text that reads back to the same double, always recognisable as a real
// number: 8080.0 rather than 8080, 1e+21 as is.
std::string realText(double value)
{
    // NaN and the infinities are handled before to_chars, which would spell them nan and inf.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

void appendText(std::string& out, const AnyValue& value)
{
    switch (value.kind()) {
    case AnyValue::Kind::sequence: {
        out += '[';
        bool first = true;
        for (const AnyValue& item : value.asSequence()) {
            if (!first)
                out += ", ";
            first = false;
            appendText(out, item);
        }
        out += ']';
        break;
    }
    case AnyValue::Kind::mapping: {
        out += '{';
        bool first = true;
        for (const MapEntry& entry : value.asMapping()) {
            if (!first)
                out += ", ";
            first = false;
            appendText(out, entry.key);
            out += ": ";
            appendText(out, entry.value);
        }
        out += '}';
        break;
    }
    default:
        // Only scalars get here, so toText() does not call back into this function. Text goes in
        // without quotes: the text 1 and the integer 1 look alike.
        out += value.toText();
    }
}

} // namespace

const AnyValue& AnyValue::operator[](std::string_view key) const
{
    if (!isMapping())
        return nullValue();
    for (const MapEntry& entry : asMapping()) {
        // isText() goes first because asText() asserts the kind; an integer key 1 does not match
        // "1".
        if (entry.key.isText() && entry.key.asText() == key)
            return entry.value;
    }
    return nullValue();
}

// Tells a key whose value is null from a missing one, which operator[] cannot.
bool AnyValue::contains(std::string_view key) const
{
    if (!isMapping())
        return false;
    for (const MapEntry& entry : asMapping()) {
        if (entry.key.isText() && entry.key.asText() == key)
            return true;
    }
    return false;
}

std::string AnyValue::toText() const
{
    switch (kind()) {
    case Kind::null:
        return "null";
    case Kind::boolean:
        return asBoolean() ? "true" : "false";
    case Kind::integer:
        return std::to_string(asInteger());
    case Kind::real:
        return realText(asReal());
    case Kind::text:
        return asText();
    case Kind::sequence:
    case Kind::mapping: {
        std::string out;
        appendText(out, *this);
        return out;
    }
    }
    return {};
}

} // namespace wendrel
