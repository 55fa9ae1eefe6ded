// Build-time generator of the embedded-file table: reads the page build folder, stores
// every file Brotli-compressed (identical contents once), and writes C++ source with the
// perfect-hash lookup and the content-policy hashes of the page's scripts.
//
//   quorlex-embed <page build folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/embedded.hpp"
#include "platform/shell/perfect_hash.hpp"

namespace fs = std::filesystem;
using namespace quorlex::platform::shell;

namespace {

struct Source {
  std::string key;
  std::string bytes;
};

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string to_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The attributes of one start tag, names lower-cased.
std::map<std::string, std::string> tag_attributes(std::string_view tag) {
  std::map<std::string, std::string> attrs;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
  };
  while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;  // the tag name
  while (true) {
    skip_blanks();
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') break;
    std::size_t start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '>') ++i;
    std::string name = to_lower(std::string(tag.substr(start, i - start)));
    skip_blanks();
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      skip_blanks();
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char quote = tag[i++];
        std::size_t end = tag.find(quote, i);
        value = std::string(tag.substr(i, end - i));
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>') ++i;
        value = std::string(tag.substr(start, i - start));
      }
    }
    if (name.empty()) ++i;
    else attrs[name] = value;
  }
  return attrs;
}

struct ScriptHashes {
  std::vector<std::string> module_scripts;  // hash sources of the module scripts it loads
  std::vector<std::string> inline_scripts;  // hash sources of its inline scripts
};

bool scan_html(const std::string& html, const std::string& page_key, const std::map<std::string, std::string>& files,
               ScriptHashes& out) {
  const std::string lower = to_lower(html);
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    auto attrs = tag_attributes(std::string_view(html).substr(pos + 1, tag_end - pos - 1));
    std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) close = html.size();
    if (auto src = attrs.find("src"); src != attrs.end()) {
      if (to_lower(attrs["type"]) == "module") {
        std::string key = src->second.substr(0, src->second.find_first_of("?#"));
        if (!key.starts_with("/")) key = page_key.substr(0, page_key.rfind('/') + 1) + key;
        auto file = files.find(key);
        if (file == files.end()) {
          std::cerr << "quorlex-embed: " << page_key << " loads " << src->second << ", which the build lacks\n";
          return false;
        }
        out.module_scripts.push_back(sha256_hash_source(file->second));
      }
    } else if (close > tag_end + 1) {
      out.inline_scripts.push_back(sha256_hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    pos = close;
  }
  return true;
}

void write_literal(std::ostream& out, std::string_view bytes) {
  out << '"';
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 120) {
      out << "\"\n\"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out << esc;
      column += 4;
    }
  }
  out << '"';
}

std::string literal(std::string_view text) {
  std::ostringstream out;
  write_literal(out, text);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorlex-embed <page build folder> <output .cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::is_regular_file(root / "index.html")) {
    std::cerr << "quorlex-embed: " << (root / "index.html").string()
              << " is missing: build the page first (npm run build in ui/)\n";
    return 1;
  }

  std::map<std::string, std::string> files;  // key -> bytes, in key order
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    auto bytes = read_whole(entry.path());
    if (!bytes) {
      std::cerr << "quorlex-embed: cannot read " << entry.path().string() << "\n";
      return 1;
    }
    files.emplace(std::move(key), std::move(*bytes));
  }

  std::vector<std::string> keys;
  for (const auto& [key, bytes] : files) keys.push_back(key);
  auto table = build_perfect_hash(keys);
  if (!table) return 1;

  // Identical contents are compressed and stored once.
  std::map<std::string_view, std::size_t> blob_of_content;
  std::vector<std::string> blobs;
  std::map<std::string, std::size_t> blob_of_key;
  for (const auto& [key, bytes] : files) {
    auto [it, added] = blob_of_content.try_emplace(bytes, blobs.size());
    if (added) blobs.push_back(brotli_compress(bytes));
    blob_of_key[key] = it->second;
  }

  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
  for (const auto& [key, bytes] : files) {
    if (!key.ends_with(".html")) continue;
    ScriptHashes hashes;
    if (!scan_html(bytes, key, files, hashes)) return 1;
    for (auto& h : hashes.module_scripts)
      if (std::find(global_hashes.begin(), global_hashes.end(), h) == global_hashes.end()) global_hashes.push_back(h);
    page_hashes.emplace_back(key, std::move(hashes.inline_scripts));
  }

  std::ostringstream out;
  out << "// Generated by quorlex-embed from the page build. Do not edit.\n"
      << "#include \"platform/shell/embedded.hpp\"\n\n"
      << "namespace quorlex::platform::shell {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    out << "constexpr char blob_" << i << "[] =\n";
    write_literal(out, blobs[i]);
    out << ";\n\n";
  }
  out << "constexpr Displacement displacements[] = {";
  for (const auto& d : table->displacements) out << "{" << d.d1 << "u, " << d.d2 << "u}, ";
  out << "};\n\n";

  std::vector<std::string> slots(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    std::size_t blob = blob_of_key[key];
    slots[table->slot_of[i]] = "{std::string_view(" + literal(key) + "), std::string_view(blob_" +
                               std::to_string(blob) + ", " + std::to_string(blobs[blob].size()) + "), " +
                               std::to_string(files[key].size()) + "u}";
  }
  out << "constexpr EmbeddedFile files[] = {\n";
  for (const auto& slot : slots) out << "    " << slot << ",\n";
  out << "};\n\n";

  out << "constexpr std::string_view global_hashes[] = {";
  for (const auto& h : global_hashes) out << literal(h) << ", ";
  out << "\"\"};\n\n";
  for (std::size_t i = 0; i < page_hashes.size(); ++i) {
    out << "constexpr std::string_view page_hashes_" << i << "[] = {";
    for (const auto& h : page_hashes[i].second) out << literal(h) << ", ";
    out << "\"\"};\n";
  }
  out << "\nconst PageHashes pages[] = {\n";
  for (std::size_t i = 0; i < page_hashes.size(); ++i)
    out << "    {" << literal(page_hashes[i].first) << ", std::span<const std::string_view>(page_hashes_" << i << ", "
        << page_hashes[i].second.size() << ")},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const EmbeddedTable& embedded_table() {\n"
      << "  static const EmbeddedTable table{" << table->seed << "ull, displacements, files, "
      << "std::span<const std::string_view>(global_hashes, " << global_hashes.size() << "), pages};\n"
      << "  return table;\n}\n\n}  // namespace quorlex::platform::shell\n";

  // Only a changed table is rewritten, so an unchanged page build recompiles nothing.
  const std::string text = out.str();
  if (auto old = read_whole(argv[2]); old && *old == text) return 0;
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << text;
  return file ? 0 : 1;
}
