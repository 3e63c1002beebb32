#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// A record's fields as one table: for each, the key the file or document names it by,
// the member that holds it and the value a missing key gives. Whatever reads, writes,
// compares or shows a record walks its table, so a field is declared once; a member
// the table leaves out, or names twice, fails the build (see describesEveryMember).
//
// A record opts in by specialising Fields:
//     template <> struct Fields<Point> {
//         static constexpr std::tuple all{field("x", &Point::x, 0), field("y", &Point::y, 0)};
//     };
// The table's order is the order the record's JSON form lists its fields in; a layout
// with an order of its own gives it with positionsOf.
namespace wendrel {

// The fallback of a field whose missing key reads as its empty value, or that is
// required.
struct NoFallback {};

template <typename Record, typename Value, typename Fallback>
struct Field {
    using RecordType = Record;
    using ValueType = Value;

    std::string_view key;
    Value Record::*member;
    Fallback fallback; // what a missing key reads as, or NoFallback

    constexpr const Value& of(const Record& record) const { return record.*member; }
    constexpr Value& of(Record& record) const { return record.*member; }
};

// Fields of the record that the file or document groups under a key of their own
// ("control: {host, port}") although the record holds them directly.
template <typename Table>
struct Section {
    std::string_view key;
    Table fields;
};

template <typename Table>
constexpr Section<Table> section(std::string_view key, Table fields)
{
    return {key, fields};
}

template <typename T>
inline constexpr bool isSection = false;
template <typename Table>
inline constexpr bool isSection<Section<Table>> = true;

template <typename Record, typename Value, typename Fallback>
constexpr Field<Record, Value, Fallback> field(std::string_view key, Value Record::*member, Fallback fallback)
{
    return {key, member, fallback};
}

template <typename Record, typename Value>
constexpr Field<Record, Value, NoFallback> field(std::string_view key, Value Record::*member)
{
    return {key, member, NoFallback{}};
}

template <typename Record>
struct Fields; // specialised next to each record that has a table

template <typename T>
concept Described = requires { Fields<T>::all; };

// Calls `visit` with each field of `fields` in order.
template <typename Table, typename Visit>
constexpr void forEachField(const Table& fields, Visit&& visit)
{
    std::apply([&](const auto&... each) { (visit(each), ...); }, fields);
}

// Calls `visit` with each field in order until one returns true; whether one did.
template <typename Table, typename Visit>
constexpr bool anyField(const Table& fields, Visit&& visit)
{
    return std::apply([&](const auto&... each) { return (visit(each) || ...); }, fields);
}

namespace fields_detail {

// The fields of a table with its sections opened, in order.
template <typename Table>
constexpr auto leaves(const Table& fields)
{
    return std::apply(
        [](const auto&... each) {
            const auto leavesOf = [](const auto& one) {
                if constexpr (isSection<std::remove_cvref_t<decltype(one)>>)
                    return leaves(one.fields);
                else
                    return std::tuple{one};
            };
            return std::tuple_cat(leavesOf(each)...);
        },
        fields);
}

} // namespace fields_detail

namespace fields_detail {

template <typename Record, typename Value>
constexpr std::string_view keyFor(Value Record::*member)
{
    std::string_view key;
    forEachField(leaves(Fields<Record>::all), [&](const auto& each) {
        if constexpr (std::is_same_v<decltype(each.member), Value Record::*>) {
            if (each.member == member)
                key = each.key;
        }
    });
    return key;
}

} // namespace fields_detail

// The key of the field that `member` is, or an empty view when no field of the
// table is; found while compiling, so a look-up costs nothing when it runs.
template <typename Record, typename Value>
consteval std::string_view keyOf(Value Record::*member)
{
    return fields_detail::keyFor(member);
}

// The keys that lead from a record to a field of a record nested in it: "readiness",
// then "url".
struct KeyPath {
    static constexpr std::size_t maxDepth = 4;
    std::array<std::string_view, maxDepth> keys{};
    std::size_t depth = 0;

    constexpr bool operator==(const KeyPath&) const = default;

    // "readiness.url"
    std::string text() const
    {
        std::string joined;
        for (std::size_t i = 0; i < depth; ++i)
            joined.append(i > 0 ? "." : "").append(keys[i]);
        return joined;
    }
};

// The key path of a chain of members, each a member of the record the one before
// holds: {&PortRule::readiness, &ReadinessCheck::url}. A member no table names gives
// an empty key in its place.
template <typename... Members>
constexpr KeyPath keyPathOf(const std::tuple<Members...>& chain)
{
    static_assert(sizeof...(Members) <= KeyPath::maxDepth);
    KeyPath path;
    std::apply([&](auto... member) { ((path.keys[path.depth++] = fields_detail::keyFor(member)), ...); }, chain);
    return path;
}

// How many fields Record holds once its nested described records are opened down to
// their own fields.
template <typename Record>
consteval std::size_t leafFieldCount()
{
    std::size_t count = 0;
    forEachField(fields_detail::leaves(Fields<Record>::all), [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        if constexpr (Described<Value>)
            count += leafFieldCount<Value>();
        else
            ++count;
    });
    return count;
}

// The key path of every field Record holds, its nested described records opened: for
// a check that a layout of the record's fields leaves none out.
template <typename Record>
consteval std::array<KeyPath, leafFieldCount<Record>()> leafKeyPaths()
{
    std::array<KeyPath, leafFieldCount<Record>()> paths{};
    std::size_t at = 0;
    forEachField(fields_detail::leaves(Fields<Record>::all), [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        if constexpr (Described<Value>) {
            for (const KeyPath& inner : leafKeyPaths<Value>()) {
                KeyPath path{.keys = {each.key}, .depth = inner.depth + 1};
                std::copy_n(inner.keys.begin(), inner.depth, path.keys.begin() + 1);
                paths[at++] = path;
            }
        } else {
            paths[at++] = KeyPath{.keys = {each.key}, .depth = 1};
        }
    });
    return paths;
}

// The positions in `fields` of `keys`, in the order of `keys`: for a layout that lists
// a record's fields in an order of its own. Naming a key the table lacks, or leaving
// one of its fields out, fails the build.
template <typename Table, std::size_t N>
consteval std::array<std::size_t, N> positionsOf(const Table& fields, const std::array<std::string_view, N>& keys)
{
    static_assert(N == std::tuple_size_v<Table>, "the order must name every field");
    std::array<std::size_t, N> positions{};
    std::array<bool, N> named{};
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t at = 0;
        std::size_t found = N;
        forEachField(fields, [&](const auto& each) {
            if (each.key == keys[i])
                found = at;
            ++at;
        });
        if (found == N || named[found])
            throw "a key that is not the table's, or one named twice";
        named[found] = true;
        positions[i] = found;
    }
    return positions;
}

namespace fields_detail {

// Converts to anything: brace-initialising an aggregate with n of these compiles
// exactly when it has at least n members.
struct AnyMember {
    template <typename T>
    operator T() const; // never defined: named in unevaluated checks only
};

template <typename Record, typename... Members>
consteval std::size_t memberCount()
{
    if constexpr (requires { Record{Members{}..., AnyMember{}}; })
        return memberCount<Record, Members..., AnyMember>();
    else
        return sizeof...(Members);
}

template <typename Table>
consteval bool keysAndMembersDistinct(const Table& fields)
{
    bool distinct = true;
    forEachField(fields, [&](const auto& a) {
        int sameKey = 0;
        int sameMember = 0;
        forEachField(fields, [&](const auto& b) {
            sameKey += a.key == b.key;
            if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>)
                sameMember += a.member == b.member;
        });
        distinct = distinct && sameKey == 1 && sameMember == 1;
    });
    return distinct;
}

} // namespace fields_detail

// How many fields the table of Record has, its sections opened.
template <Described Record>
inline constexpr std::size_t fieldCount = std::tuple_size_v<decltype(fields_detail::leaves(Fields<Record>::all))>;

// Whether the table of Record names each of its members once, under keys of its
// own: as many distinct members as the record has.
template <typename Record>
consteval bool describesEveryMember()
{
    constexpr auto fields = fields_detail::leaves(Fields<Record>::all);
    return std::tuple_size_v<decltype(fields)> == fields_detail::memberCount<Record>()
        && fields_detail::keysAndMembersDistinct(fields);
}

} // namespace wendrel
