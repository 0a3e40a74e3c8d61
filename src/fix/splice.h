// Splicing text edits into a source: the pure half of apply_fixes, free of
// Python objects, so a table of edits can test it directly.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "../analyze/rule.h"

namespace cv {

// The source with `fixes` applied in one forward pass: ordered by start
// (longer first on a tie, list order among equals), and an edit that starts
// inside one already applied is skipped, since it was written against text
// that no longer exists. Each end must not be before its start. Offsets of
// applied edits beyond the text or inside a character are internal failures;
// those of skipped edits are never examined.
std::string splice_fixes(std::string_view source, std::span<const Fix> fixes);

}  // namespace cv
