#include "status_document_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace wendrel {

static_assert(statusTextPadding >= simdjson::SIMDJSON_PADDING);

namespace {

using Json = nlohmann::ordered_json;

StatusError failure(StatusError::Kind kind, std::string message)
{
    return StatusError{.kind = kind, .message = std::move(message)};
}

// The quick way reads the text with simdjson's DOM parser, which checks the whole text
// as JSON (every value, also those under keys nobody reads, and every string as UTF-8
// with well-paired surrogate escapes) before anything is looked at. Its On-Demand
// parser is not used: it checks only what it is asked for, so a broken value under a
// key nobody reads would pass there, where the general way refuses the whole text.
//
// Every function below returns false as soon as the document is anything but plain:
// the caller then goes the way in order, which knows what to say about it. So nothing
// here needs an error message, and nothing here may accept what the general way would
// read differently.
namespace plain {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Deep enough for anything a daemon adds beside its fields, and far below the general
// way's limit, which decides about deeper text.
constexpr std::size_t maxDepth = 64;

// A field seen twice would be read by the general way as its last value; the quick way
// does not guess and steps aside. One bit per field.
bool once(unsigned& seen, unsigned field)
{
    if (seen & field)
        return false;
    seen |= field;
    return true;
}

// The field kinds. Null reads as a missing key everywhere, as in fromJson. A text field
// holding anything but a text is turned into its JSON text by the general way.
bool optionalText(element value, std::string& out)
{
    std::string_view text;
    if (value.is_null())
        return true;
    if (value.get(text) != simdjson::SUCCESS)
        return false;
    out = text;
    return true;
}

// simdjson gives an integer within the signed range as int64 and one beyond it, up to
// 2^64 - 1, as uint64, which the status refuses; it refuses the whole text for larger
// ones, which the general way reads as floats. "-0" is the integer 0 to both, "-0.0" a
// float to both.
bool optionalInteger(element value, std::int64_t& out)
{
    if (value.is_null())
        return true;
    return value.type() == element_type::INT64 && value.get(out) == simdjson::SUCCESS;
}

bool optionalInteger(element value, std::optional<std::int64_t>& out)
{
    if (value.is_null())
        return true;
    std::int64_t integer = 0;
    if (!optionalInteger(value, integer))
        return false;
    out = integer;
    return true;
}

bool optionalBoolean(element value, bool& out)
{
    return value.is_null() || value.get(out) == simdjson::SUCCESS;
}

bool optionalTimestamp(element value, std::optional<Timestamp>& out)
{
    std::string_view text;
    if (value.is_null())
        return true;
    if (value.get(text) != simdjson::SUCCESS)
        return false;
    out = Timestamp::parse(text);
    return out.has_value();
}

bool rule(element value, RuleStatus& entry)
{
    simdjson::dom::object object;
    if (value.get(object) != simdjson::SUCCESS)
        return false;
    // The defaults of a missing key.
    entry = RuleStatus{.name = {},
                       .sourcePort = 0,
                       .targetPort = 0,
                       .enabled = true,
                       .listenerBound = false,
                       .processRunning = false,
                       .ready = false,
                       .activeConnections = 0,
                       .lastActivityAt = std::nullopt,
                       .idleTimeoutSeconds = 0,
                       .pid = std::nullopt,
                       .message = {}};
    unsigned seen = 0;
    for (const auto [key, field] : object) {
        // Keys arrive with their escapes resolved, as the general way sees them.
        bool read = true;
        switch (key.size()) {
        case 3:
            if (key == "pid")
                read = once(seen, 1u << 10) && optionalInteger(field, entry.pid);
            break;
        case 4:
            if (key == "name")
                read = once(seen, 1u << 0) && optionalText(field, entry.name);
            break;
        case 5:
            if (key == "ready")
                read = once(seen, 1u << 6) && optionalBoolean(field, entry.ready);
            break;
        case 7:
            if (key == "enabled")
                read = once(seen, 1u << 3) && optionalBoolean(field, entry.enabled);
            else if (key == "message")
                read = once(seen, 1u << 11) && optionalText(field, entry.message);
            break;
        case 11:
            if (key == "source_port")
                read = once(seen, 1u << 1) && optionalInteger(field, entry.sourcePort);
            else if (key == "target_port")
                read = once(seen, 1u << 2) && optionalInteger(field, entry.targetPort);
            break;
        case 14:
            if (key == "listener_bound")
                read = once(seen, 1u << 4) && optionalBoolean(field, entry.listenerBound);
            break;
        case 15:
            if (key == "process_running")
                read = once(seen, 1u << 5) && optionalBoolean(field, entry.processRunning);
            break;
        case 16:
            if (key == "last_activity_at")
                read = once(seen, 1u << 8) && optionalTimestamp(field, entry.lastActivityAt);
            break;
        case 18:
            if (key == "active_connections")
                read = once(seen, 1u << 7) && optionalInteger(field, entry.activeConnections);
            break;
        case 20:
            if (key == "idle_timeout_seconds")
                read = once(seen, 1u << 9) && optionalInteger(field, entry.idleTimeoutSeconds);
            break;
        default:
            break;
        }
        if (!read)
            return false;
    }
    return true;
}

bool ruleList(element value, std::size_t maxRules, ImmutableList<RuleStatus>::Builder& entries)
{
    if (value.is_null())
        return true;
    simdjson::dom::array array;
    if (value.get(array) != simdjson::SUCCESS || array.size() > maxRules)
        return false;
    entries.reserve(array.size());
    for (const element item : array) {
        RuleStatus entry;
        if (!rule(item, entry))
            return false;
        entries.append(std::move(entry));
    }
    return true;
}

bool document(element root, std::size_t maxRules, DaemonStatus& status)
{
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS)
        return false;
    enum : unsigned { configPath = 1, startedAt = 2, rules = 4 };
    unsigned seen = 0;
    std::optional<Timestamp> start;
    ImmutableList<RuleStatus>::Builder entries;
    for (const auto [key, field] : object) {
        bool read = true;
        if (key == "config_path")
            read = once(seen, configPath) && optionalText(field, status.configPath);
        else if (key == "started_at")
            read = once(seen, startedAt) && optionalTimestamp(field, start);
        else if (key == "rules")
            read = once(seen, rules) && ruleList(field, maxRules, entries);
        if (!read)
            return false;
    }
    if (!start)
        return false;
    status.startedAt = *start;
    status.rules = std::move(entries).build();
    return true;
}

} // namespace plain

// How many bytes of the text open an array or object or separate two values ('[', '{',
// ',', ':'). Every value but the first follows one, so this bounds what a JSON parser
// that indexes and tapes the whole text writes for it.
std::size_t separators(std::string_view text)
{
    // Sixteen bytes at a time, in the vector registers every target has; each byte of
    // `sums` counts one column of up to 255 blocks, so it cannot overflow.
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t width = sizeof(Bytes);
    std::size_t count = 0;
    std::size_t at = 0;
    while (text.size() - at >= width) {
        Bytes sums{};
        for (int block = 0; block < 255 && text.size() - at >= width; ++block, at += width) {
            Bytes bytes;
            std::memcpy(&bytes, text.data() + at, width);
            // '[' is '{' with one bit less.
            sums -= (bytes == ',') | (bytes == ':') | ((bytes | 0x20) == '{');
        }
        for (std::size_t i = 0; i < width; ++i)
            count += sums[i];
    }
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        count += byte == ',' || byte == ':' || (byte | 0x20) == '{';
    }
    return count;
}

StatusError tooManyRules(std::size_t maxRules)
{
    return failure(StatusError::Kind::tooLarge,
                   "rules: more than " + std::to_string(maxRules) + " entries, the most this client reads");
}

// Deep enough for any status document (three levels) and anything a daemon adds beside
// it. Turning a value back into text recurses, so a hostile answer must not be able to
// nest without end.
constexpr int maxDepth = 256;

StatusError tooDeep()
{
    return failure(StatusError::Kind::format,
                   "the daemon's answer is nested more than " + std::to_string(maxDepth) + " levels deep");
}

// The compact JSON text that DaemonStatus::fromJson gives a text field holding an array
// or object (nlohmann's dump() of the tree the general way builds for it), written
// while the value is parsed instead of from a tree. A tree costs many times the text it
// is built from, and nlohmann's ordered objects look each key up by comparing it with
// every key before it and copy their members whenever they grow: a hostile answer with
// a million keys under "message" would take hours that way. Here a key is found by its
// hash, and each byte is copied once for every object around it.
//
// The text must be the tree's to the byte: a key given twice in one object keeps the
// place where it first stood and the value it was given last, numbers and texts are
// written by nlohmann itself, and there are no spaces.
class CompactWriter {
public:
    // Each call writes one event of the value, which starts with start(); finish()
    // says whether the value has ended.
    template <typename Value>
    void scalar(Value&& value)
    {
        beforeValue();
        appendScalar(sink(), std::forward<Value>(value));
        afterValue();
    }

    void start(Json::value_t kind)
    {
        if (!m_levels.empty())
            beforeValue();
        if (kind == Json::value_t::array) {
            sink() += '[';
            m_levels.push_back(Level{.object = false});
        } else {
            m_objects.push_back(m_levels.size());
            m_levels.push_back(Level{.object = true});
        }
    }

    void key(std::string& name)
    {
        Level& object = m_levels.back();
        std::string quoted;
        appendScalar(quoted, std::move(name));
        const std::size_t found = object.find(quoted);
        if (found == Level::none) {
            object.current = object.members.size();
            const std::size_t keyBegin = object.text.size();
            object.text += quoted;
            object.members.push_back({.keyBegin = keyBegin, .keyEnd = object.text.size()});
            object.remember(object.current);
        } else {
            // The earlier value stays behind in the text, unused.
            object.current = found;
        }
        object.members[object.current].valueBegin = object.text.size();
    }

    void end()
    {
        Level level = std::move(m_levels.back());
        m_levels.pop_back();
        if (!level.object) {
            sink() += ']';
        } else {
            m_objects.pop_back();
            std::string& out = sink();
            out += '{';
            for (std::size_t i = 0; i < level.members.size(); ++i) {
                const Level::Member& member = level.members[i];
                if (i > 0)
                    out += ',';
                out.append(level.text, member.keyBegin, member.keyEnd - member.keyBegin);
                out += ':';
                out.append(level.text, member.valueBegin, member.valueEnd - member.valueBegin);
            }
            out += '}';
        }
        if (!m_levels.empty())
            afterValue();
    }

    bool finished() const { return m_levels.empty(); }
    std::string take() { return std::move(m_out); }

private:
    struct Level {
        static constexpr std::size_t none = static_cast<std::size_t>(-1);
        struct Member {
            std::size_t keyBegin;
            std::size_t keyEnd;
            std::size_t valueBegin = 0;
            std::size_t valueEnd = 0;
        };

        bool object;
        bool empty = true;
        // An object's own keys and values, in the order they came, apart from its
        // members' places in order and a hash table of its keys (member + 1, 0 free).
        std::string text = {};
        std::vector<Member> members = {};
        std::vector<std::uint32_t> slots = {};
        std::size_t current = 0;

        std::string_view keyOf(std::size_t member) const
        {
            return std::string_view(text).substr(members[member].keyBegin,
                                                 members[member].keyEnd - members[member].keyBegin);
        }
        std::size_t find(std::string_view quoted) const
        {
            if (slots.empty())
                return none;
            for (std::size_t at = std::hash<std::string_view>{}(quoted) & (slots.size() - 1); slots[at] != 0;
                 at = (at + 1) & (slots.size() - 1)) {
                if (keyOf(slots[at] - 1) == quoted)
                    return slots[at] - 1;
            }
            return none;
        }
        void remember(std::size_t member)
        {
            if (2 * members.size() > slots.size()) {
                slots.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * members.size())), 0);
                for (std::size_t m = 0; m + 1 < members.size(); ++m)
                    place(m);
            }
            place(member);
        }
        void place(std::size_t member)
        {
            std::size_t at = std::hash<std::string_view>{}(keyOf(member)) & (slots.size() - 1);
            while (slots[at] != 0)
                at = (at + 1) & (slots.size() - 1);
            slots[at] = static_cast<std::uint32_t>(member + 1);
        }
    };

    // Where the value being written goes: the innermost object's text, or the result.
    std::string& sink() { return m_objects.empty() ? m_out : m_levels[m_objects.back()].text; }

    void beforeValue()
    {
        Level& level = m_levels.back();
        if (!level.object && !level.empty)
            sink() += ',';
        level.empty = false;
    }

    void afterValue()
    {
        Level& level = m_levels.back();
        if (level.object)
            level.members[level.current].valueEnd = level.text.size();
    }

    static void appendScalar(std::string& out, std::nullptr_t) { out += "null"; }
    static void appendScalar(std::string& out, bool value) { out += value ? "true" : "false"; }
    template <typename Integer>
        requires std::is_integral_v<std::remove_cvref_t<Integer>>
    static void appendScalar(std::string& out, Integer value)
    {
        char digits[24];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
        out.append(digits, written.ptr);
    }
    static void appendScalar(std::string& out, double value) { out += Json(value).dump(); }
    static void appendScalar(std::string& out, std::string&& value)
    {
        // The parser gives well-formed UTF-8, which nlohmann writes as it is but for
        // quotes, backslashes and control characters: a text without them needs only
        // its quotes, which saves most of the time a key takes.
        const auto asItIs = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
        if (std::ranges::all_of(value, asItIs)) {
            out += '"';
            out += value;
            out += '"';
            return;
        }
        out += Json(std::move(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    std::vector<Level> m_levels;
    std::vector<std::size_t> m_objects; // the levels that are objects
    std::string m_out;
};

// The way in order: nlohmann's SAX parser drives a reader that builds only what the
// records read. It reads the text with the very parser the general way uses, so it
// accepts and refuses the same texts with the same messages, and it checks nesting at
// the same events as the general way's parser callback does (a value or key inside more
// than maxDepth open containers).
//
// What it builds, and why that gives the general way's result:
// - config_path and started_at are kept, last one of each wins, as in a tree;
// - each entry of the rules is built as an object of the twelve fields a rule reads,
//   each last one winning, and read by RuleStatus::fromJsonAt as soon as it ends, then
//   dropped. A field the rule reads as an integer or a boolean only needs its kind
//   when it holds an array or object, so an empty one stands for it;
// - a field read as a text or a timestamp that holds an array or object is kept as its
//   compact JSON text, which is all that fromJson reads of it (CompactWriter);
// - the first entry that fails is the one fromJson reports, since it reads entries in
//   order, and the entry one past the limit fails as one too many; from there on the
//   rules are only checked as JSON. A later "rules" replaces all of it, as the last
//   key does in a tree;
// - at the end, the document's own fields are read by DaemonStatus::fromJson from an
//   object that holds them, with an empty array for the rules, so that what it finds
//   about them, and in what order, is what it would find in the whole tree.
class InOrderReader final : public nlohmann::json_sax<Json> {
public:
    explicit InOrderReader(std::size_t maxRules) : m_maxRules(maxRules) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    // JSON text has no binary values.
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return start(Json::value_t::object); }
    bool start_array(std::size_t) override { return start(Json::value_t::array); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool key(string_t& name) override;
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_failed = failure(StatusError::Kind::format, std::string("the daemon's answer is not JSON: ") + error.what());
        return false;
    }

    std::expected<DaemonStatus, StatusError> result();

private:
    // What the next value is for.
    enum class Slot : std::uint8_t {
        skip,   // nothing reads it
        root,   // the whole document
        keep,   // kept at the target: a scalar as it is, an array or object as its text
        kindOf, // only its kind counts: an array or object is kept empty at the target
        rules,  // the document's rules
        entry,  // one entry of the rules
    };
    struct Frame {
        enum class Kind : std::uint8_t { skipped, document, rules, entry };
        Kind kind;
        // In an object: what the value after the last key is for, and where it goes.
        Slot next = Slot::skip;
        Json* target = nullptr;
    };

    Slot nextSlot(Json*& target) const;
    template <typename Value>
    bool scalar(Value&& value);
    bool start(Json::value_t kind);
    bool end();
    // Counts an entry and says whether it is read: not after one failed, nor past the
    // limit.
    bool beginEntry();
    void entryRead(std::expected<RuleStatus, StatusError> rule);
    void restartRules(Json value);
    bool failTooDeep()
    {
        m_failed = tooDeep();
        return false;
    }

    std::size_t m_maxRules;
    std::optional<StatusError> m_failed;
    std::size_t m_open = 0;
    std::vector<Frame> m_frames;
    const char* m_rootType = nullptr;
    // The array or object being kept as text, while it is open, and where it goes.
    std::optional<CompactWriter> m_writer;
    Json* m_writerTarget = nullptr;

    Json m_configPath;
    Json m_startedAt;
    bool m_hasConfigPath = false;
    bool m_hasStartedAt = false;

    std::optional<Json> m_rules; // its kind, with an array standing empty for the entries
    ImmutableList<RuleStatus>::Builder m_entries;
    std::size_t m_entryCount = 0;
    std::optional<StatusError> m_entryFailed;
    Json m_entry;
};

InOrderReader::Slot InOrderReader::nextSlot(Json*& target) const
{
    if (m_frames.empty())
        return m_rootType ? Slot::skip : Slot::root;
    const Frame& frame = m_frames.back();
    switch (frame.kind) {
    case Frame::Kind::skipped:
        return Slot::skip;
    case Frame::Kind::rules:
        return Slot::entry;
    case Frame::Kind::document:
    case Frame::Kind::entry:
        target = frame.target;
        return frame.next;
    }
    return Slot::skip;
}

bool InOrderReader::key(string_t& name)
{
    if (m_open > maxDepth)
        return failTooDeep();
    if (m_writer) {
        m_writer->key(name);
        return true;
    }
    Frame& frame = m_frames.back();
    frame.next = Slot::skip;
    switch (frame.kind) {
    case Frame::Kind::skipped:
    case Frame::Kind::rules:
        break;
    case Frame::Kind::document:
        if (name == "config_path") {
            frame.next = Slot::keep;
            frame.target = &m_configPath;
            m_hasConfigPath = true;
        } else if (name == "started_at") {
            frame.next = Slot::keep;
            frame.target = &m_startedAt;
            m_hasStartedAt = true;
        } else if (name == "rules") {
            frame.next = Slot::rules;
        }
        break;
    case Frame::Kind::entry: {
        static constexpr std::string_view texts[] = {"name", "message", "last_activity_at"};
        static constexpr std::string_view kinds[] = {"source_port", "target_port", "enabled",
                                                     "listener_bound", "process_running", "ready",
                                                     "active_connections", "idle_timeout_seconds", "pid"};
        const auto is = [&](const auto& names) { return std::ranges::find(names, name) != std::end(names); };
        if (is(texts))
            frame.next = Slot::keep;
        else if (is(kinds))
            frame.next = Slot::kindOf;
        if (frame.next != Slot::skip)
            frame.target = &m_entry[name];
        break;
    }
    }
    return true;
}

template <typename Value>
bool InOrderReader::scalar(Value&& value)
{
    if (m_open > maxDepth)
        return failTooDeep();
    if (m_writer) {
        m_writer->scalar(std::forward<Value>(value));
        return true;
    }
    Json* target = nullptr;
    switch (nextSlot(target)) {
    case Slot::skip:
        return true;
    case Slot::root:
        m_rootType = Json(std::forward<Value>(value)).type_name();
        return true;
    case Slot::keep:
    case Slot::kindOf:
        *target = Json(std::forward<Value>(value));
        return true;
    case Slot::rules:
        restartRules(Json(std::forward<Value>(value)));
        return true;
    case Slot::entry: {
        const std::size_t index = m_entryCount;
        if (beginEntry())
            entryRead(RuleStatus::fromJsonAt(Json(std::forward<Value>(value)), index));
        return true;
    }
    }
    return true;
}

bool InOrderReader::start(Json::value_t kind)
{
    if (m_open > maxDepth)
        return failTooDeep();
    ++m_open;
    if (m_writer) {
        m_writer->start(kind);
        return true;
    }
    Json* target = nullptr;
    const Slot slot = nextSlot(target);
    Frame frame{.kind = Frame::Kind::skipped};
    switch (slot) {
    case Slot::skip:
        break;
    case Slot::root:
        m_rootType = Json(kind).type_name();
        if (kind == Json::value_t::object)
            frame.kind = Frame::Kind::document;
        break;
    case Slot::keep:
        m_writer.emplace();
        m_writerTarget = target;
        m_writer->start(kind);
        return true;
    case Slot::kindOf:
        *target = Json(kind);
        break;
    case Slot::rules:
        restartRules(Json(kind));
        if (kind == Json::value_t::array)
            frame.kind = Frame::Kind::rules;
        break;
    case Slot::entry: {
        const std::size_t index = m_entryCount;
        if (!beginEntry())
            break;
        if (kind != Json::value_t::object) {
            entryRead(RuleStatus::fromJsonAt(Json(kind), index));
            break;
        }
        // Room for every field a rule reads, taken at once: a growing object copies
        // its members, and a kept text may be long.
        m_entry = Json::object();
        m_entry.get_ref<Json::object_t&>().reserve(12);
        frame.kind = Frame::Kind::entry;
        break;
    }
    }
    m_frames.push_back(frame);
    return true;
}

bool InOrderReader::end()
{
    // The general way's callback sees the end of a container one level up.
    if (m_open - 1 > maxDepth)
        return failTooDeep();
    --m_open;
    if (m_writer) {
        m_writer->end();
        if (m_writer->finished()) {
            *m_writerTarget = Json(m_writer->take());
            m_writer.reset();
        }
        return true;
    }
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.kind == Frame::Kind::entry)
        entryRead(RuleStatus::fromJsonAt(m_entry, m_entryCount - 1));
    return true;
}

bool InOrderReader::beginEntry()
{
    ++m_entryCount;
    if (m_entryFailed)
        return false;
    if (m_entryCount > m_maxRules) {
        m_entryFailed = tooManyRules(m_maxRules);
        m_entries = {};
        return false;
    }
    return true;
}

void InOrderReader::entryRead(std::expected<RuleStatus, StatusError> rule)
{
    if (rule) {
        m_entries.append(*std::move(rule));
        return;
    }
    m_entryFailed = std::move(rule).error();
    m_entries = {};
}

void InOrderReader::restartRules(Json value)
{
    m_rules = value.is_array() ? Json::array() : std::move(value);
    m_entries = {};
    m_entryCount = 0;
    m_entryFailed.reset();
}

std::expected<DaemonStatus, StatusError> InOrderReader::result()
{
    if (m_failed)
        return std::unexpected(*m_failed);
    if (!m_rootType || std::string_view(m_rootType) != "object")
        return std::unexpected(failure(StatusError::Kind::type, std::string("the daemon's answer is JSON ")
                                                                    + (m_rootType ? m_rootType : "null")
                                                                    + ", not an object"));
    const bool listed = m_rules && m_rules->is_array();

    // Its room taken at once: a growing object copies its members.
    Json document = Json::object();
    document.get_ref<Json::object_t&>().reserve(3);
    if (m_hasConfigPath)
        document["config_path"] = std::move(m_configPath);
    if (m_hasStartedAt)
        document["started_at"] = std::move(m_startedAt);
    if (m_rules)
        document["rules"] = std::move(*m_rules);
    auto status = DaemonStatus::fromJson(document);
    if (!status || !listed)
        return status;
    if (m_entryFailed)
        return std::unexpected(*std::move(m_entryFailed));
    status->rules = std::move(m_entries).build();
    return status;
}

} // namespace

std::optional<DaemonStatus> readPlainStatusDocument(const std::string& text, std::size_t maxRules)
{
    // The general way skips one byte order mark at the very start; simdjson takes it
    // for a stray byte.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    const std::size_t skipped = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    const char* const data = text.data() + skipped;
    const std::size_t size = text.size() - skipped;
    // The parser loads the text in blocks and may read past its end. A text with that
    // much spare capacity after it is read where it is; any other is copied first.
    const bool padded = text.capacity() - text.size() >= statusTextPadding;

    // A parser of its own for each call: its buffers are sized for this text, and
    // nothing stays allocated between calls.
    simdjson::dom::parser parser;
    if (parser.allocate(size, plain::maxDepth) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::dom::element root;
    if (parser.parse(data, size, !padded).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    DaemonStatus status;
    if (!plain::document(root, maxRules, status))
        return std::nullopt;
    return status;
}

std::expected<DaemonStatus, StatusError> decodeStatusDocumentInOrder(std::string_view text, std::size_t maxRules)
{
    InOrderReader reader(maxRules);
    Json::sax_parse(text, &reader);
    return reader.result();
}

std::expected<DaemonStatus, StatusError> decodeStatusDocumentThroughTree(std::string_view text, std::size_t maxRules)
{
    struct TooDeep {};
    Json document;
    try {
        // The parser's exception carries where the text broke; it stops right here.
        document = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
            if (depth > maxDepth)
                throw TooDeep{};
            return true;
        });
    } catch (const Json::exception& e) {
        return std::unexpected(failure(StatusError::Kind::format,
                                       std::string("the daemon's answer is not JSON: ") + e.what()));
    } catch (const TooDeep&) {
        return std::unexpected(tooDeep());
    }
    if (!document.is_object())
        return std::unexpected(failure(StatusError::Kind::type,
                                       std::string("the daemon's answer is JSON ")
                                           + document.type_name() + ", not an object"));
    // One entry too many is refused where it begins, after what comes before it: the
    // document's own fields and the entries within the limit.
    if (const auto rules = document.find("rules");
        rules != document.end() && rules->is_array() && rules->size() > maxRules) {
        rules->erase(rules->begin() + static_cast<std::ptrdiff_t>(maxRules), rules->end());
        const auto within = DaemonStatus::fromJson(document);
        if (!within)
            return within;
        return std::unexpected(tooManyRules(maxRules));
    }
    return DaemonStatus::fromJson(document);
}

std::expected<DaemonStatus, StatusError> decodeStatusDocument(const std::string& text, std::size_t maxRules)
{
    // The quick way's parser writes 8 bytes to its tape for every value (16 for a
    // number) and 4 to its index for every bracket, comma, colon and value start: about
    // 2 bytes for each byte of a daemon's answer, but 20 for a text of "0,0,0,...". With
    // at most one separator in 6 bytes, there are at most as many values, and the quick
    // way's parser takes at most about 6 bytes for each byte of text.
    if (separators(text) * 6 <= text.size()) {
        if (auto status = readPlainStatusDocument(text, maxRules))
            return *std::move(status);
    }
    return decodeStatusDocumentInOrder(text, maxRules);
}

} // namespace wendrel
