#pragma once
// Unicode character properties beyond the UTF-8 encoding: the full lower-case mapping
// (one code point may become several, capital sigma depends on its neighbours), from the
// generated table in lower_case_table.inc.
#include <string>
#include <string_view>

namespace quorlex::platform {

// The Unicode lower-case form of UTF-8 text (invalid sequences become U+FFFD). It is the
// key by which every file listing is ordered.
std::string to_lower_unicode(std::string_view utf8);

}  // namespace quorlex::platform
