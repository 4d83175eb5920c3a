// The built program's version resource, as Explorer's Properties read it,
// against the values it is made from: project()'s name, version and
// description, the licence's copyright line, the packages' vendor and the
// program's file name, which CMake passes in. Every field counts, so one
// added to the resource without a value to check it against fails too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "built_program_win32.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

std::string utf8(const std::wstring& units) {
  return std::filesystem::path(units).u8string();
}

// The program's whole version resource, as the system gives it.
std::vector<char> version_info() {
  const std::wstring program = built_program();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<char> info(size);
  if (size == 0 ||
      !GetFileVersionInfoW(program.c_str(), 0, size, info.data())) {
    ADD_FAILURE() << "no version resource in " << utf8(program) << ": error "
                  << GetLastError();
    info.clear();
  }
  return info;
}

// The resource's blocks, each a length, the value's length, the value's
// type, a key and then the value and the blocks within, each part on a
// 32-bit boundary. Every value below the root by its path of keys: a text
// as its UTF-8, any other as its 16-bit words in hex.
class Fields {
 public:
  explicit Fields(const std::vector<char>& info) : info_(info) {
    if (info_.size() >= 6) walk(0, word(0), "");
  }
  const std::map<std::string, std::string>& values() const { return values_; }
  bool whole() const { return whole_; }

 private:
  std::size_t word(std::size_t at) const {
    WORD value = 0;
    std::memcpy(&value, info_.data() + at, sizeof value);
    return value;
  }
  static std::size_t aligned(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
  }

  void walk(std::size_t at, std::size_t length, const std::string& path) {
    const std::size_t end = at + length;
    if (length < 6 || end > info_.size()) {
      whole_ = false;
      return;
    }
    const std::size_t value_length = word(at + 2);
    const bool text = word(at + 4) == 1;
    std::wstring key;
    std::size_t next = at + 6;
    for (; next + 2 <= end && word(next) != 0; next += 2) {
      key += static_cast<wchar_t>(word(next));
    }
    // The root, VS_VERSION_INFO, whose value VerQueryValue gives, is no
    // part of the paths.
    const bool root = at == 0;
    const std::string here = root ? "" : path + "/" + utf8(key);
    next = aligned(next + 2);
    // A text's length counts its 16-bit units, any other value's its bytes.
    const std::size_t value_bytes = text ? value_length * 2 : value_length;
    if (next + value_bytes > end) {
      whole_ = false;
      return;
    }
    if (!root && value_bytes > 0) {
      std::wstring units;
      std::string words;
      for (std::size_t i = 0; i + 2 <= value_bytes; i += 2) {
        const std::size_t unit = word(next + i);
        if (text && unit == 0) break;
        units += static_cast<wchar_t>(unit);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%04zX", i == 0 ? "" : " ", unit);
        words += hex;
      }
      values_[here] = text ? utf8(units) : words;
    }
    for (next = aligned(next + value_bytes); next + 6 <= end;
         next = aligned(next + word(next))) {
      if (word(next) == 0) break;
      walk(next, word(next), here);
    }
  }

  const std::vector<char>& info_;
  std::map<std::string, std::string> values_;
  bool whole_ = true;
};

TEST(VersionResourceWin32, EveryFieldIsTheProjects) {
  const std::vector<char> info = version_info();
  ASSERT_FALSE(info.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &size) &&
              size >= sizeof *fixed)
      << "no fixed version information";
  const DWORD high = JUNKMILL_VERSION_MAJOR << 16 | JUNKMILL_VERSION_MINOR;
  const DWORD low = JUNKMILL_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
  EXPECT_EQ(fixed->dwFileVersionMS, high) << "FILEVERSION's major.minor";
  EXPECT_EQ(fixed->dwFileVersionLS, low) << "FILEVERSION's patch.0";
  EXPECT_EQ(fixed->dwProductVersionMS, high) << "PRODUCTVERSION's major.minor";
  EXPECT_EQ(fixed->dwProductVersionLS, low) << "PRODUCTVERSION's patch.0";
  EXPECT_EQ(fixed->dwFileFlagsMask, static_cast<DWORD>(VS_FFI_FILEFLAGSMASK));
  EXPECT_EQ(fixed->dwFileFlags, 0U) << "a release, no debug or private build";
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, static_cast<DWORD>(VFT2_UNKNOWN));
  EXPECT_EQ(fixed->dwFileDateMS, 0U);
  EXPECT_EQ(fixed->dwFileDateLS, 0U);

  // US English in UTF-16, the table's name and the one translation.
  const std::string table = "/StringFileInfo/040904B0/";
  const std::map<std::string, std::string> expected = {
      {table + "CompanyName", JUNKMILL_VENDOR},
      {table + "FileDescription", JUNKMILL_DESCRIPTION},
      {table + "FileVersion", JUNKMILL_PROJECT_VERSION},
      {table + "InternalName", JUNKMILL_PROJECT_NAME},
      {table + "LegalCopyright", JUNKMILL_COPYRIGHT},
      {table + "OriginalFilename", JUNKMILL_PROGRAM_FILE},
      // The name the banner and the documents give the program.
      {table + "ProductName", "Junkmill"},
      {table + "ProductVersion", JUNKMILL_PROJECT_VERSION},
      {"/VarFileInfo/Translation", "0409 04B0"},
  };
  const Fields fields(info);
  EXPECT_TRUE(fields.whole()) << "a block runs past the one around it";
  for (const auto& [path, value] : expected) {
    const auto found = fields.values().find(path);
    if (found == fields.values().end()) {
      ADD_FAILURE() << "no " << path << " in the resource";
    } else {
      EXPECT_EQ(found->second, value) << path;
    }
  }
  for (const auto& [path, value] : fields.values()) {
    EXPECT_EQ(expected.count(path), 1U)
        << path << " = \"" << escaped(value) << "\" is not the project's";
  }
}

}  // namespace
}  // namespace junkmill::testing
