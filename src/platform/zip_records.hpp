#pragma once
// The numbers of the zip record format that both the writer and the reader use.
#include <cstdint>

namespace quorlex::platform::zip_records {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint16_t flag_utf8_name = 1 << 11;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflate = 8;
constexpr std::uint16_t method_bzip2 = 12;
constexpr std::uint16_t method_zstd = 93;

}  // namespace quorlex::platform::zip_records
