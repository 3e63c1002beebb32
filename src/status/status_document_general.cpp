#include "status_document_reader.h"
#include "status_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The two ways that read any text: the way in order, which the client takes for every
// text the quick way leaves, and the general way, through a whole tree, which states
// what both others must give. They have a file of their own: compiled with the quick
// way, they made the compiler inline less of it, and a daemon's usual answer took a
// quarter longer to decode.
namespace wendrel {
namespace {

using Json = nlohmann::ordered_json;

StatusError failure(StatusError::Kind kind, std::string message)
{
    return StatusError{.kind = kind, .message = std::move(message)};
}

StatusError tooManyRules(std::size_t maxRules)
{
    return failure(StatusError::Kind::tooLarge, std::string(keyOf(&DaemonStatus::rules)) + ": more than "
                                                    + std::to_string(maxRules) + " entries, the most this client reads");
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
// place where it first stood and the value it was given last, numbers and texts that
// need escapes are written by nlohmann itself, and there are no spaces.
class CompactWriter {
public:
    // Each call writes one event of the value, which starts with start(); finished()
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

template <Described Record>
bool isField(std::string_view key)
{
    return anyField(Fields<Record>::all, [&](const auto& each) { return each.key == key; });
}

// Whether fromJson reads the field under `key` as a text (a timestamp is read from its
// text): an array or object there counts by its compact JSON text. Any other field
// only needs the kind of such a value.
template <Described Record>
bool readAsText(std::string_view key)
{
    return anyField(Fields<Record>::all, [&](const auto& each) {
        using Value = typename std::remove_cvref_t<decltype(each)>::ValueType;
        constexpr bool text = std::is_same_v<Value, std::string> || std::is_same_v<Value, Timestamp>
            || std::is_same_v<Value, std::optional<Timestamp>>;
        return each.key == key && text;
    });
}

// The way in order: nlohmann's SAX parser drives a reader that builds only what the
// records read. It reads the text with the very parser the general way uses, so it
// accepts and refuses the same texts with the same messages, and it checks nesting at
// the same events as the general way's parser callback does (a value or key inside more
// than maxDepth open containers).
//
// What it builds, and why that gives the general way's result:
// - the document's own fields but the rules are kept, last one of each wins, as in a
//   tree;
// - each entry of the rules is built as an object of the fields a rule reads,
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
    explicit InOrderReader(std::size_t maxRules)
        : m_maxRules(maxRules)
        , m_document(Json::object())
    {
        // Room for every field at once: a growing object copies its members, and
        // `Frame::target` points at one.
        m_document.get_ref<Json::object_t&>().reserve(fieldCount<DaemonStatus>);
    }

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

    [[nodiscard]] std::expected<DaemonStatus, StatusError> result();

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

    Json m_document; // the document's own fields but the rules, each last one winning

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
        if (name == keyOf(&DaemonStatus::rules)) {
            frame.next = Slot::rules;
        } else if (isField<DaemonStatus>(name)) {
            frame.next = Slot::keep;
            frame.target = &m_document[name];
        }
        break;
    case Frame::Kind::entry:
        if (isField<RuleStatus>(name)) {
            frame.next = readAsText<RuleStatus>(name) ? Slot::keep : Slot::kindOf;
            frame.target = &m_entry[name];
        }
        break;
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
        m_entry.get_ref<Json::object_t&>().reserve(fieldCount<RuleStatus>);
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

    Json document = std::move(m_document);
    if (m_rules)
        document[keyOf(&DaemonStatus::rules)] = std::move(*m_rules);
    auto status = DaemonStatus::fromJson(document);
    if (!status || !listed)
        return status;
    if (m_entryFailed)
        return std::unexpected(*std::move(m_entryFailed));
    status->rules = std::move(m_entries).build();
    return status;
}

} // namespace

[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocumentInOrder(std::string_view text, std::size_t maxRules)
{
    InOrderReader reader(maxRules);
    Json::sax_parse(text, &reader);
    return reader.result();
}

[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocumentThroughTree(std::string_view text, std::size_t maxRules)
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
    if (const auto rules = document.find(keyOf(&DaemonStatus::rules));
        rules != document.end() && rules->is_array() && rules->size() > maxRules) {
        rules->erase(rules->begin() + static_cast<std::ptrdiff_t>(maxRules), rules->end());
        const auto within = DaemonStatus::fromJson(document);
        if (!within)
            return within;
        return std::unexpected(tooManyRules(maxRules));
    }
    return DaemonStatus::fromJson(document);
}

} // namespace wendrel
