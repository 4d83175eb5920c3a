// Helpers shared by the tests and the fuzzer: scratch folders and files, the
// expected transcript and letters, and comparisons that say what differs.
#ifndef JUNKMILL_TEST_SUPPORT_H
#define JUNKMILL_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace junkmill::testing {

// The longest name the README allows, in bytes. It is stated here, not taken
// from the program, so that a changed limit fails the tests that use it.
#ifdef _WIN32
constexpr int documented_name_limit = 777;
#else
constexpr int documented_name_limit = 4095;
#endif

// A fresh empty folder, removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A readable stream positioned at the start of text, and an empty stream to
// write and read back, each a file of its own in a scratch folder of the
// test process.
FilePtr stream_holding(const std::string& text);
FilePtr scratch_stream();

// Everything a stream holds, from its start.
std::string contents(std::FILE* stream);
// A file's bytes; nullopt, shown as such, when there is no such file.
std::optional<std::string> contents(const std::string& path);
std::optional<std::size_t> size_of(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// What the program shows up to each point of a run, with LF line ends.
extern const std::string banner;   // up to the name prompt
extern const std::string prompts;  // up to the size prompt
std::string announced(const std::string& name, int count);

// The 63 characters a file may hold, in table order, restated here apart
// from the program's own table.
extern const std::string letter_table;

// What the program must write for a seed, worked out step by step from the
// generator's definition, independently of the program's own code.
std::string reference_letters(std::uint16_t seed, int count);

// count characters from draw, called for pieces of 1, 2, 3 ... characters,
// so that a draw that loses its place between calls shows. The caller
// seeds the generator.
using Draw = void(char*, std::size_t);
std::string drawn_in_uneven_pieces(Draw* draw, std::size_t count);

// Text with every byte outside printable ASCII as an escape, for messages.
std::string escaped(const std::string& text);

// "" when the texts are the same; otherwise where they first differ, with a
// short escaped window of each around that byte, so that a failure names
// the fault without dumping both whole texts:
//   EXPECT_EQ(first_difference(expected, actual), "");
std::string first_difference(const std::string& expected,
                             const std::string& actual);

}  // namespace junkmill::testing

#endif
