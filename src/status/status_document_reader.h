#pragma once

#include "status_models.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel {

// The daemon's answer body, as text, to a DaemonStatus. Fails with a `format` error when
// the text is not JSON (or is nested more than 256 levels deep), a `type` error when it
// is JSON but not an object, and otherwise as DaemonStatus::fromJson does.
//
// A daemon with thousands of rules answers with megabytes, and the page waits for the
// answer: a document of the usual shape is therefore decoded by readPlainStatusDocument,
// which validates the text with a SIMD JSON parser and reads the record straight from
// its result. Anything else goes the general way, through nlohmann::json and
// DaemonStatus::fromJson, so both ways always give the same result.
//
// The quick way's parser reads whole blocks and so may read (never write, never use) up
// to statusTextPadding bytes past the end of the text. A text whose string has that much
// spare capacity (capacity() - size()) is read in place; any other is first copied into
// a buffer that has it. The client reads answers into such a string.
inline constexpr std::size_t statusTextPadding = 64;

std::expected<DaemonStatus, StatusError> decodeStatusDocument(const std::string& text);

// The general way alone, which decodeStatusDocument takes for every text the quick way
// leaves: a JSON tree first, then DaemonStatus::fromJson.
std::expected<DaemonStatus, StatusError> decodeStatusDocumentThroughTree(std::string_view text);

// The quick way alone: the status when `text` is well-formed JSON (after one optional
// byte order mark) at most 64 levels deep in which every field the status reads holds
// its own kind or null, no such field appears twice in one object and every timestamp
// reads; nothing otherwise, including for every text the general way refuses. Whenever
// it gives a status, it is the one DaemonStatus::fromJson gives for the parsed text.
std::optional<DaemonStatus> readPlainStatusDocument(const std::string& text);

} // namespace wendrel
