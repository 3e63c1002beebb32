#pragma once

#include "status_models.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel {

// The most rule entries a status document may list. Every rule listens on a port of
// its own and a machine has 65,535, so no daemon lists this many; a 16 MiB answer,
// though, has room for 5.6 million entries of "{}", each of which would become a record
// of its own. A document whose rules list more is refused (`tooLarge`, "rules: more
// than 100000 entries, the most this client reads"), where the entry past the limit
// begins: what is wrong before it is reported first, and nothing after it is read.
inline constexpr std::size_t maxStatusRules = 100'000;

// The daemon's answer body, as text, to a DaemonStatus. Fails with a `format` error when
// the text is not JSON (or is nested more than 256 levels deep), a `type` error when it
// is JSON but not an object, and otherwise as DaemonStatus::fromJson does, with one
// entry past `maxRules` failing as one too many (`tooLarge`). These are checked in that
// order: a text that is not JSON at its very end is refused as not JSON, whatever came
// before, and a missing start time is reported before a wrong entry.
//
// There are three ways to read it, and on every text they give the same result:
// - the quick way (readPlainStatusDocument) reads a document of the usual shape with a
//   SIMD JSON parser, which indexes and tapes the whole text first;
// - the way in order (decodeStatusDocumentInOrder) reads the text once, from start to
//   end, and builds nothing but the records and, for the one entry or field being read,
//   the values it looks at; where it finds an entry of the wrong kind, or one entry
//   too many, it stops building and only checks the rest as JSON;
// - the general way (decodeStatusDocumentThroughTree) builds a JSON tree of the whole
//   text and reads it with DaemonStatus::fromJson: the plain statement of what the
//   others must give, which they are tested against. The client never takes it: a tree
//   costs many times the text, and its objects take time that grows with the square
//   of their keys.
//
// decodeStatusDocument takes the quick way for a daemon's usual answer, which it reads
// in a few milliseconds, and the way in order for anything else: for a text the quick
// way steps aside from, and at once for a text in which more than one byte in 6 opens
// an array or object or separates two values, whose index and tape would cost the
// quick way up to 20 bytes for each byte of text (a daemon's answer has one such byte
// in 10 or more). Memory, besides the text: the quick way takes at most about 6 bytes
// for each byte of text; the way in order at most `maxRules` records and, for a field
// that holds an array or object where a text belongs, that value's compact text and
// an index of its keys (up to about 8 bytes for each byte of it).
//
// The quick way's parser reads whole blocks and so may read (never write, never use) up
// to statusTextPadding bytes past the end of the text. A text whose string has that much
// spare capacity (capacity() - size()) is read in place; any other is first copied into
// a buffer that has it. The client reads answers into such a string.
inline constexpr std::size_t statusTextPadding = 64;

[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocument(const std::string& text,
                                                              std::size_t maxRules = maxStatusRules);

// The way in order alone.
[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocumentInOrder(std::string_view text,
                                                                     std::size_t maxRules = maxStatusRules);

// The general way alone: a JSON tree first, then DaemonStatus::fromJson.
[[nodiscard]] std::expected<DaemonStatus, StatusError> decodeStatusDocumentThroughTree(std::string_view text,
                                                                         std::size_t maxRules = maxStatusRules);

// The quick way alone: the status when `text` is well-formed JSON (after one optional
// byte order mark) at most 64 levels deep in which every field the status reads holds
// its own kind or null, no such field appears twice in one object, every timestamp
// reads and the rules list at most `maxRules` entries; nothing otherwise, including for
// every text the general way refuses. Whenever it gives a status, it is the one
// DaemonStatus::fromJson gives for the parsed text.
std::optional<DaemonStatus> readPlainStatusDocument(const std::string& text, std::size_t maxRules = maxStatusRules);

} // namespace wendrel
