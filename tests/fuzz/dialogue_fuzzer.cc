// Fuzzes everything that input from outside reaches: the name reader, the
// count reader and the whole dialogue, each against a plain restatement of
// its rule. An input that starts with byte 0xFF also makes one stream fail:
// the next byte picks the stream, and the two after it give how many bytes
// pass before it fails. The file the dialogue makes is never a real one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "answers.h"
#include "dialogue.h"
#include "messages.h"
#include "random_source.h"
#include "support/failing_stream.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"

namespace {

using junkmill::Answer;
using junkmill::testing::Fault;
using junkmill::testing::Record;

bool is_space(char c) {
  return c != '\0' && std::string(" \t\n\v\f\r").find(c) != std::string::npos;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(const std::string& text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The name rule: after a byte-order mark at the very start, the name is the
// first run of bytes without whitespace. It must hold no NUL and fit the
// limit; a NUL within the limit is reported before the length.
Answer expected_name(const std::string& text, std::string& name,
                     std::size_t& after) {
  const std::size_t mark = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
  const std::size_t start = skip_space(text, mark);
  if (start == text.size()) return Answer::input_ended;
  std::size_t end = start;
  while (end < text.size() && !is_space(text[end])) ++end;
  name = text.substr(start, end - start);
  after = end;
  const std::size_t nul = name.find('\0');
  const auto limit =
      static_cast<std::size_t>(junkmill::testing::documented_name_limit);
  if (nul != std::string::npos && nul <= limit) return Answer::name_has_nul;
  if (name.size() > limit) return Answer::name_too_long;
  return Answer::given;
}

// The count rule: a sign, then digits whose value, leading zeros aside, must
// lie within a 16-bit signed integer.
Answer expected_count(const std::string& text, std::size_t at, long& count) {
  at = skip_space(text, at);
  if (at == text.size()) return Answer::input_ended;
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  std::string digits;
  while (at < text.size() && is_digit(text[at])) digits += text[at++];
  if (digits.empty()) return Answer::not_a_number;
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > 5) return Answer::out_of_range;
  count = digits.empty() ? 0 : std::stol(digits);
  if (negative) count = -count;
  if (count < -32768 || count > 32767) return Answer::out_of_range;
  return Answer::given;
}

// The code point of the well-formed UTF-8 character at name[i] and its
// length, or a length of 0: decoded first, then checked against the shortest
// form, the surrogates and U+10FFFF.
std::pair<long, std::size_t> utf8_at(const std::string& name, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < name.size() ? static_cast<unsigned char>(name[k]) : 0;
  };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  long code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {0, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  const long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || (code >= 0xD800 && code <= 0xDFFF) ||
      code > 0x10FFFF) {
    return {0, 0};
  }
  return {code, length};
}

// How a name is shown: C0 controls and DEL as ^X, a C1 control, in UTF-8 or
// as a byte outside any valid character, as M-^X, and a bidirectional
// control as <U+XXXX>.
std::string visible(const std::string& name) {
  static const long bidi_controls[] = {0x061C, 0x200E, 0x200F, 0x202A,
                                       0x202B, 0x202C, 0x202D, 0x202E,
                                       0x2066, 0x2067, 0x2068, 0x2069};
  std::string shown;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const auto [code, length] = utf8_at(name, i);
    if (length > 0 && code >= 0x80 && code < 0xA0) {
      shown += "M-^";
      shown += static_cast<char>(code - 0x80 + '@');
    } else if (length > 0 && std::count(std::begin(bidi_controls),
                                        std::end(bidi_controls), code) > 0) {
      char form[9];
      std::snprintf(form, sizeof form, "<U+%04lX>", code);
      shown += form;
    } else if (length > 0) {
      shown += name.substr(i, length);
    } else if (c < 32 || c == 127) {
      shown += '^';
      shown += static_cast<char>(c == 127 ? '?' : c + '@');
    } else if (c >= 0x80 && c < 0xA0) {
      shown += "M-^";
      shown += static_cast<char>(c - 0x80 + '@');
    } else {
      shown += static_cast<char>(c);
    }
    i += length > 0 ? length : 1;
  }
  return shown;
}

void check(bool holds) {
  if (!holds) std::abort();
}

std::FILE* reading(std::string& text) {
  return fmemopen(text.data(), text.size(), "r");
}

enum Failing {
  failing_input,
  failing_output,
  file_write,
  file_close,
  failing_count
};

struct Faults {
  int failing = failing_count;  // none
  Fault fault;
};

// Takes the fault's bytes off the front of text.
Faults faults_of(std::string& text) {
  Faults faults;
  if (text.size() < 4 || static_cast<unsigned char>(text[0]) != 0xFF) {
    return faults;
  }
  faults.failing = static_cast<unsigned char>(text[1]) % failing_count;
  const std::size_t after = static_cast<unsigned char>(text[2]) * 256U +
                            static_cast<unsigned char>(text[3]);
  if (faults.failing == file_close) {
    faults.fault.close_fails = true;
  } else {
    faults.fault.after = after;
  }
  text.erase(0, 4);
  return faults;
}

std::string opened;
int opens = 0;

// Whether a failed run's line begins with one of the program's messages.
bool is_a_message(const std::string& line) {
  namespace text = junkmill::text;
  return std::any_of(std::begin(text::failure_openings),
                     std::end(text::failure_openings),
                     [&](const char* message) {
                       return line.rfind(std::string(" ") + message, 0) == 0;
                     });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const Faults faults = faults_of(text);
  std::string name;
  std::size_t after = 0;
  const Answer name_answer = expected_name(text, name, after);
  long count = 0;
  const Answer count_answer = name_answer == Answer::given
                                  ? expected_count(text, after, count)
                                  : name_answer;

  // The readers on their own.
  std::FILE* in = reading(text);
  junkmill::Input input(in);
  junkmill::NameBuffer read;
  check(junkmill::read_name(input, read) == name_answer);
  if (name_answer == Answer::given) {
    check(read == name);
    std::int16_t read_count = 0;
    check(junkmill::read_count(input, read_count) == count_answer);
    if (count_answer == Answer::given) check(read_count == count);
  }
  std::fclose(in);

  // The whole dialogue, with the fault if there is one.
  const auto records = std::make_shared<Record>();
  const auto fault_for = [&](int failing) {
    return faults.failing == failing ? faults.fault : Fault{};
  };
  in =
      junkmill::testing::faulty_reader(text, fault_for(failing_input), records);
  std::FILE* out =
      junkmill::testing::faulty_writer(fault_for(failing_output), records);
  char* err_text = nullptr;
  std::size_t err_size = 0;
  std::FILE* err = open_memstream(&err_text, &err_size);
  const Fault file_fault =
      faults.failing == file_close ? faults.fault : fault_for(file_write);
  opens = 0;
  junkmill::srand(0);
  const int status = junkmill::run(
      {in, out, err}, junkmill::testing::StandInFiles([&](const char* given) {
        opened = given;
        ++opens;
        return junkmill::Opened::made(
            junkmill::testing::faulty_writer(file_fault, records));
      }));
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  const std::string said(err_text, err_size);
  std::free(err_text);
  const std::string& shown = records->written;  // the file's bytes follow

  const bool one_line = said.size() > 2 && said.find('\n') == said.size() - 1 &&
                        is_a_message(said);
  if (records->failed) {
    // No failure is ever reported as success.
    check(status == 1);
    check(one_line);
    return 0;
  }
  const bool made = count_answer == Answer::given;
  check(status == (made ? 0 : 1));
  check(opens == (made ? 1 : 0));
  if (made) {
    const int fill = static_cast<int>(count);
    const std::string expected =
        junkmill::testing::announced(visible(name), fill);
    check(opened == name);
    check(said.empty());
    check(shown ==
          expected +
              junkmill::testing::reference_letters(0, fill > 0 ? fill : 0) +
              " Done.");
  } else {
    check(shown.find("Done.") == std::string::npos);
    check(one_line);
  }
  return 0;
}
