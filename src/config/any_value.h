#pragma once

#include "base/precondition.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wendrel {

struct MapEntry;

// One value of a parsed document: a mapping (entries in document order, keys of any
// kind), a sequence, or a scalar (null, boolean, integer, real number or text).
// The configuration reader takes any such value, whoever built it.
class AnyValue {
public:
    enum class Kind : std::uint8_t { null, boolean, integer, real, text, sequence, mapping };
    using Sequence = std::vector<AnyValue>;
    using Mapping = std::vector<MapEntry>;

    // Defined below MapEntry: building or destroying the variant needs MapEntry complete.
    AnyValue() = default; // null
    static AnyValue boolean(bool value);
    static AnyValue integer(std::int64_t value);
    static AnyValue real(double value);
    static AnyValue text(std::string value);
    static AnyValue sequence(Sequence items);
    static AnyValue mapping(Mapping entries);

    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isText() const { return kind() == Kind::text; }
    bool isMapping() const { return kind() == Kind::mapping; }
    bool isSequence() const { return kind() == Kind::sequence; }

    // Accessors for the kind the value holds; calling one for another kind is a bug.
    bool asBoolean() const { WENDREL_ASSERT(kind() == Kind::boolean); return std::get<1>(m_data); }
    std::int64_t asInteger() const { WENDREL_ASSERT(kind() == Kind::integer); return std::get<2>(m_data); }
    double asReal() const { WENDREL_ASSERT(kind() == Kind::real); return std::get<3>(m_data); }
    const std::string& asText() const { WENDREL_ASSERT(kind() == Kind::text); return std::get<4>(m_data); }
    const Sequence& asSequence() const { WENDREL_ASSERT(kind() == Kind::sequence); return std::get<5>(m_data); }
    const Mapping& asMapping() const { WENDREL_ASSERT(kind() == Kind::mapping); return std::get<6>(m_data); }
    Sequence& asSequence() { WENDREL_ASSERT(kind() == Kind::sequence); return std::get<5>(m_data); }
    Mapping& asMapping() { WENDREL_ASSERT(kind() == Kind::mapping); return std::get<6>(m_data); }

    // In a mapping: the value of the first entry whose key is the text `key`; null
    // when there is none or when this value is not a mapping.
    const AnyValue& operator[](std::string_view key) const;
    // Whether this is a mapping with an entry whose key is the text `key`.
    bool contains(std::string_view key) const;

    // The value as text: a text unchanged, an integer in decimal, a boolean as
    // true/false, null as "null", a real number in its shortest exact form
    // ("8080.0", "1e+21", "Infinity", "NaN"), and a sequence or mapping in flow
    // style ("[a, 1]", "{k: v}").
    std::string toText() const;

    friend bool operator==(const AnyValue&, const AnyValue&);

private:
    using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, Sequence, Mapping>;
    explicit AnyValue(Data data);
    Data m_data;
};

struct MapEntry {
    AnyValue key;
    AnyValue value;
    friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

inline AnyValue::AnyValue(Data data) : m_data(std::move(data)) {}
inline AnyValue AnyValue::boolean(bool value) { return AnyValue(Data(std::in_place_index<1>, value)); }
inline AnyValue AnyValue::integer(std::int64_t value) { return AnyValue(Data(std::in_place_index<2>, value)); }
inline AnyValue AnyValue::real(double value) { return AnyValue(Data(std::in_place_index<3>, value)); }
inline AnyValue AnyValue::text(std::string value) { return AnyValue(Data(std::in_place_index<4>, std::move(value))); }
inline AnyValue AnyValue::sequence(Sequence items) { return AnyValue(Data(std::in_place_index<5>, std::move(items))); }
inline AnyValue AnyValue::mapping(Mapping entries) { return AnyValue(Data(std::in_place_index<6>, std::move(entries))); }

inline bool operator==(const AnyValue& a, const AnyValue& b) { return a.m_data == b.m_data; }

} // namespace wendrel
