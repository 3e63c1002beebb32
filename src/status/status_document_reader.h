#pragma once

#include "status_models.h"

#include <expected>
#include <optional>
#include <string_view>

namespace wendrel {

// The daemon's answer body, as text, to a DaemonStatus. Fails with a `format` error when
// the text is not JSON (or is nested more than 256 levels deep), a `type` error when it
// is JSON but not an object, and otherwise as DaemonStatus::fromJson does.
//
// A daemon with thousands of rules answers with megabytes, and the page waits for the
// answer: a document of the usual shape is therefore decoded straight from the text by
// readPlainStatusDocument, without building a JSON tree first. Anything else goes the
// general way, through nlohmann::json and DaemonStatus::fromJson, so both ways always
// give the same result.
std::expected<DaemonStatus, StatusError> decodeStatusDocument(std::string_view text);

// The quick way alone: the status when `text` is well-formed JSON in which every field
// the status reads holds its own kind or null, no such field appears twice in one object,
// no key is escaped and every timestamp reads; nothing otherwise, including for every
// text the general way refuses. Whenever it gives a status, it is the one
// DaemonStatus::fromJson gives for the parsed text.
std::optional<DaemonStatus> readPlainStatusDocument(std::string_view text);

} // namespace wendrel
