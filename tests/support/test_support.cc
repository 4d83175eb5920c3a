/*
 * Makes scratch folders and streams, works out the text a run should show or write, and renders
 * texts for failure messages. Scratch streams share one TempDir that is made on first use and
 * lasts until the process exits, while other TempDirs go with their scope. Paths are held as UTF-8
 * strings and turned into native paths at each file access. first_difference passes its excerpts
 * through escaped, so control bytes stay visible.
 */
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "version.h"

namespace junkmill::testing {

TempDir::TempDir() {
  static std::mt19937_64 random{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("junkmill-" + std::to_string(random()));
    // False means the folder was already there, so another number is drawn rather than sharing a
    // folder that its other user may remove.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

namespace {

// Paths are UTF-8 here on every system, as the program's names are; on
// Windows a plain string would be read in the ANSI code page.
std::filesystem::path native(const std::string& path) {
  return std::filesystem::u8path(path);
}

// A file of its own for each stream, in a folder of this process's own:
// std::tmpfile may share one folder, or a drive's root, among processes.
FilePtr open_scratch(const char* mode) {
  static TempDir dir;
  static int made = 0;
  FilePtr stream(std::fopen((dir / std::to_string(++made)).c_str(), mode));
  if (!stream) throw std::runtime_error("cannot make a scratch file");
  return stream;
}

}  // namespace

FilePtr stream_holding(const std::string& text) {
  FilePtr stream = open_scratch("w+b");
  std::fwrite(text.data(), 1, text.size(), stream.get());
  // The rewind puts the reader at the start, and C requires such a repositioning between writing
  // and reading one stream.
  std::rewind(stream.get());
  return stream;
}

FilePtr scratch_stream() { return open_scratch("w+b"); }

std::string contents(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) {
    text.append(block, n);
  }
  return text;
}

std::optional<std::string> contents(const std::string& path) {
  std::ifstream file(native(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<std::size_t> size_of(const std::string& path) {
  const std::optional<std::string> text = contents(path);
  if (!text) return std::nullopt;
  return text->size();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(native(path), std::ios::binary) << text;
}

bool exists(const std::string& path) {
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(native(path)));
}

const std::string banner =
    "\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n\n File: ";
// Built from banner, so it must stay below it: these are initialised in order of definition.
const std::string prompts = banner + " Size: ";

std::string announced(const std::string& name, int count) {
  return prompts + "\n Creating " + name + " with " + std::to_string(count) +
         " bytes...\n";
}

const std::string letter_table =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

std::string reference_letters(std::uint16_t seed, int count) {
  std::uint32_t state = seed;
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. Seed 1 gives state
    // 22695478, whose upper half is 346; 346 % 63 is 31, the letter F.
    state = state * 22695477U + 1U;
    text += letter_table[((state >> 16) & 0x7FFFU) % 63];
  }
  return text;
}

std::string drawn_in_uneven_pieces(Draw* draw, std::size_t count) {
  std::string drawn(count, '\0');
  // A count of 7 is drawn as 1, 2, 3 and 1 characters at offsets 0, 1, 3 and 6.
  for (std::size_t at = 0, piece = 1; at < count; at += piece++) {
    draw(&drawn[at], std::min(piece, count - at));
  }
  return drawn;
}

std::string escaped(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    // A plain char may be negative, which would break the range test and the index into hex.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\\') {
      // Doubled so that a backslash in the text cannot be mistaken for the start of an escape.
      shown += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string first_difference(const std::string& expected,
                             const std::string& actual) {
  if (expected == actual) return "";
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() &&
         expected[at] == actual[at]) {
    ++at;
  }
  // Since at never passes the end of either text, from is a valid start for substr in both. A
  // difference at byte 25 shows bytes 5 to 44.
  const std::size_t from = at < 20 ? 0 : at - 20;
  const auto window = [&](const std::string& text) {
    return (from > 0 ? "..." : "") + escaped(text.substr(from, 40)) +
           (from + 40 < text.size() ? "..." : "");
  };
  return "first difference at byte " + std::to_string(at) + " (expected " +
         std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + "):\n  expected \"" +
         window(expected) + "\"\n  actual   \"" + window(actual) + "\"";
}

}  // namespace junkmill::testing
