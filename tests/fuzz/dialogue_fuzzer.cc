// Fuzzes everything outside input reaches: the name reader, the count reader
// and the whole dialogue, each against a plain restatement of its rule. The
// file the dialogue makes is always /dev/null, whatever name it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "answers.h"
#include "dialogue.h"
#include "random_source.h"

namespace {

using junkmill::Answer;

bool is_space(char c) {
  return c != '\0' && std::string(" \t\n\v\f\r").find(c) != std::string::npos;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(const std::string& text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The name rule: the first run without whitespace, which must hold no NUL
// and fit the limit; a NUL within the limit is found before the length.
Answer expected_name(const std::string& text, std::string& name,
                     std::size_t& after) {
  const std::size_t start = skip_space(text, 0);
  if (start == text.size()) return Answer::input_ended;
  std::size_t end = start;
  while (end < text.size() && !is_space(text[end])) ++end;
  name = text.substr(start, end - start);
  after = end;
  const std::size_t nul = name.find('\0');
  const auto limit = static_cast<std::size_t>(junkmill::max_name_length);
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

void check(bool holds) {
  if (!holds) std::abort();
}

std::FILE* reading(std::string& text) {
  return fmemopen(text.data(), text.size(), "r");
}

std::string opened;
int opens = 0;

std::FILE* open_sink(const char* name) {
  opened = name;
  ++opens;
  return std::fopen("/dev/null", "w");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string name;
  std::size_t after = 0;
  const Answer name_answer = expected_name(text, name, after);
  long count = 0;
  const Answer count_answer = name_answer == Answer::given
                                  ? expected_count(text, after, count)
                                  : name_answer;

  // The readers on their own.
  std::FILE* in = reading(text);
  char read[junkmill::max_name_length + 1];
  check(junkmill::read_name(in, read) == name_answer);
  if (name_answer == Answer::given) {
    check(read == name);
    std::int16_t read_count = 0;
    check(junkmill::read_count(in, read_count) == count_answer);
    if (count_answer == Answer::given) check(read_count == count);
  }
  std::fclose(in);

  // The whole dialogue.
  in = reading(text);
  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  opens = 0;
  junkmill::srand(0);
  const int status = junkmill::run({in, out, err}, open_sink);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  const std::string shown(out_text, out_size);
  const std::string said(err_text, err_size);
  std::free(out_text);
  std::free(err_text);

  const bool made = count_answer == Answer::given;
  check(status == (made ? 0 : 1));
  check(opens == (made ? 1 : 0));
  if (made) {
    check(opened == name);
    check(said.empty());
    check(shown == "\n Junkmill v1.0 By: O-BRIX\n\n File:  Size: \n Creating " +
                       name + " with " + std::to_string(count) +
                       " bytes...\n Done.");
  } else {
    check(shown.find("Done.") == std::string::npos);
    check(said.size() > 2 && said[0] == ' ' &&
          said.find('\n') == said.size() - 1);
  }
  return 0;
}
