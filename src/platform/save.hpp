#pragma once
// The local save: a file is written where it stands, keeping its inode, by the road its file
// system calls for, and a save that fails leaves the old content. The host's save shares its
// limit, its room count and its wording of a put-back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorlex::platform {

// Saves `bytes` into the file itself, where it stands: the file keeps its inode, so its other
// hard links, a link that names it, its owner, group and mode and a bind mount over it all
// stay. A missing file is made (mode 0666 minus umask); something there that is not a regular
// file is refused. A failed save leaves the old content: a text past the process's file-size
// limit is refused first, the disk then reserves room for the new length ("Not enough space
// on the disk to save <path>: <system text>" when it refuses), and the new bytes go over the
// old ones before the file is trimmed to their length. Where the disk cannot reserve, or
// writes over a file elsewhere (copy-on-write), the old bytes (at most 64 MiB) are kept, the
// disk's free blocks are counted against those the file holds, and the old bytes are written
// back when the new ones do not go in whole. Blocks the file shares with a copy are made its
// own before anything is written. A file this save made (a link, or a chain of them, that
// named nothing gets its file) is removed again when it fails. The files of the kernel's own
// file systems (/proc, /sys) are emptied and written, as they always were.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Rewriting a file in place where no room could be reserved: the old bytes are held in
// memory meanwhile, so a file past this size is refused before anything is written. Both the
// local save and the host's save keep to it.
inline constexpr std::uint64_t in_place_limit_bytes = 64ull << 20;
// "Not saved: <path> is over 64 MiB, too large to rewrite in place"
std::string too_large_to_rewrite_text(std::string_view path);
// "N more bytes needed, M free" when a file whose blocks hold `old_size` bytes, rewritten with
// `new_size`, needs more whole blocks than the disk has free; nothing when it fits.
std::optional<std::string> missing_room(std::uint64_t block_bytes, std::uint64_t free_blocks, std::uint64_t old_size,
                                        std::uint64_t new_size);
// The answer of a rewrite that failed with `error` once the old bytes were written back:
// "<error>; the old content was put back", or "<error>; the old content could not be put
// back: <why>".
std::string put_back_text(std::string_view error, const Result<void>& put_back);

}  // namespace quorlex::platform
