#pragma once

// A parsed value as JSON, for comparing the reader's trees with what other YAML
// readers and the YAML test suite say a text holds.
#include "config/any_value.h"

#include <nlohmann/json.hpp>

#include <string>

namespace wendrel::test {

// Mapping keys become their text; a null key becomes `nullKey`, since readers
// spell it differently (PyYAML's JSON writes "null", the test suite "").
inline nlohmann::json toJson(const AnyValue& value, const std::string& nullKey = "null")
{
    switch (value.kind()) {
    case AnyValue::Kind::null: return nullptr;
    case AnyValue::Kind::boolean: return value.asBoolean();
    case AnyValue::Kind::integer: return value.asInteger();
    case AnyValue::Kind::real: return value.asReal();
    case AnyValue::Kind::text: return value.asText();
    case AnyValue::Kind::sequence: {
        nlohmann::json array = nlohmann::json::array();
        for (const AnyValue& item : value.asSequence())
            array.push_back(toJson(item, nullKey));
        return array;
    }
    case AnyValue::Kind::mapping: {
        nlohmann::json object = nlohmann::json::object();
        for (const MapEntry& entry : value.asMapping())
            object[entry.key.isNull() ? nullKey : entry.key.toText()] = toJson(entry.value, nullKey);
        return object;
    }
    }
    return nullptr;
}

} // namespace wendrel::test
