// Helpers shared by the tests: scratch folders, files and the expected output.
#ifndef JUNKMILL_TEST_SUPPORT_H
#define JUNKMILL_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace junkmill::testing {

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

// A readable stream positioned at the start of text.
FilePtr stream_holding(const std::string& text);

// Everything a stream or a file holds; a missing file reads as "<missing>".
std::string contents(std::FILE* stream);
std::string contents(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool exists(const std::string& path);

// What the program must write for a seed, worked out step by step from the
// generator's definition, independently of the program's own code.
std::string reference_letters(std::uint16_t seed, int count);

}  // namespace junkmill::testing

#endif
