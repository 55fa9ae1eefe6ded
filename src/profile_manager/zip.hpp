#pragma once
// Packing a local file or tree into a zip archive, and unpacking one, for the local pane.
#include <string>

#include "platform/result.hpp"

namespace quorlex::profile_manager {

// Writes a new archive at `dest` (replacing a file there) holding the file at `src`, or
// the tree below the directory `src` with names relative to it. The archive is created
// before the walk, which leaves the archive itself out (a tree that holds `dest`, or a link
// to it); after a failure it holds, well-formed, the entries written until then.
Result<void> local_zip(const std::string& src, const std::string& dest);

// Extracts the archive at `src` below the directory `dest`: directories and regular
// files only, entries whose names would leave `dest` skipped; what was extracted before
// a failure stays. The archive being read is never written into: an entry whose file is the
// archive itself goes to a file beside it, which takes the archive's place once the archive
// is closed, or goes again when the extraction fails.
Result<void> local_unzip(const std::string& src, const std::string& dest);

}  // namespace quorlex::profile_manager
