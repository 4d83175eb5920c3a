// What only a console shows: the program under a pseudo-terminal, with the
// terminal's own echo and line editing, read as the screen would show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/process.h"
#include "support/test_support.h"
#include "version.h"

namespace junkmill::testing {
namespace {

constexpr char ctrl_d[] = "\x04";

// The program's three streams on one pseudo-terminal, as at a console.
Redirections on_terminal() {
  Redirections through;
  through.in = Stream::terminal();
  through.out = Stream::terminal();
  through.err = Stream::same_as_output();
  return through;
}

TEST(TerminalPosix, ShowsTheWholeDialogueOnScreen) {
  TempDir dir;
  Conversation term(dir.path(), on_terminal());
  ASSERT_TRUE(term.shows("\r\n File: ")) << "the prompt waits for no input";
  term.type("a.txt\n");
  ASSERT_TRUE(term.shows(" Size: "));
  term.type("10\n");
  ASSERT_TRUE(term.shows(" Done."));
  EXPECT_EQ(term.finish(), 0);
  EXPECT_EQ(escaped(term.shown()),
            escaped("\r\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\r\n"
                    "\r\n File: a.txt\r\n"
                    " Size: 10\r\n"
                    "\r\n Creating a.txt with 10 bytes...\r\n"
                    " Done."));
  EXPECT_EQ(size_of(dir / "a.txt"), 10U);
}

TEST(TerminalPosix, BlankLinesAreWaitedThroughWithoutANewPrompt) {
  TempDir dir;
  Conversation term(dir.path(), on_terminal());
  ASSERT_TRUE(term.shows(" File: "));
  term.type("\n");
  EXPECT_EQ(escaped(term.arriving(settle_ms)), "\\r\\n");  // only the echo
  term.type("  \n");
  EXPECT_EQ(escaped(term.arriving(settle_ms)), "  \\r\\n");
  term.type("b.txt\n");
  ASSERT_TRUE(term.shows(" Size: "));
  term.type("\n");
  EXPECT_EQ(escaped(term.arriving(settle_ms)), "\\r\\n");
  term.type("3\n");
  ASSERT_TRUE(term.shows(" Done."));
  EXPECT_EQ(term.finish(), 0);
  EXPECT_EQ(size_of(dir / "b.txt"), 3U);
}

TEST(TerminalPosix, NameAndCountOnOneLineGoStraightOn) {
  TempDir dir;
  Conversation term(dir.path(), on_terminal());
  ASSERT_TRUE(term.shows(" File: "));
  term.type("a.txt 12\n");
  EXPECT_TRUE(term.shows(
      "a.txt 12\r\n Size: \r\n Creating a.txt with 12 bytes...\r\n Done."));
  EXPECT_EQ(term.finish(), 0);
  EXPECT_EQ(size_of(dir / "a.txt"), 12U);
}

// Types at_name at the name's prompt, then at_size at the size's unless it
// is empty, and expects a refusal whose screen ends with screen_ends, or
// fails naming fault, and no file made; and, if given, the keys that the
// terminal still holds for the shell.
void expect_refused_on_screen(
    const std::string& at_name, const std::string& at_size,
    const std::string& screen_ends, const Redirections& through = on_terminal(),
    const char* fault = "",
    const std::optional<std::string>& left_unread = std::nullopt) {
  TempDir dir;
  Conversation term(dir.path(), through);
  ASSERT_TRUE(term.shows(" File: "));
  term.type(at_name);
  if (!at_size.empty()) {
    ASSERT_TRUE(term.shows(" Size: "));
    term.type(at_size);
  }
  EXPECT_EQ(term.finish(), 1);
  EXPECT_TRUE(term.shows(screen_ends, 0)) << fault;
  if (left_unread) {
    EXPECT_EQ(escaped(term.left_unread()), escaped(*left_unread))
        << "the run read keys typed after the refused answer's line, or "
           "left that line unread to its end";
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TerminalPosix, EndOfInputIsToldOnALineOfItsOwn) {
  // Ctrl-D echoes nothing, so the cursor still stands after the prompt.
  const struct {
    std::string keys;
    std::string screen_ends;
    bool nonblocking = false;
  } cases[] = {
      {ctrl_d, " File: \r\n Input ended before the file name was given.\r\n"},
      {std::string("part") + ctrl_d + ctrl_d,
       " File: part Size: \r\n Input ended before the size was given.\r\n"},
      {std::string("a.txt\n") + ctrl_d,
       " Size: \r\n Input ended before the size was given.\r\n"},
      // Found empty first, then given Ctrl-D: the end is not lost in the wait.
      {ctrl_d, " File: \r\n Input ended before the file name was given.\r\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escaped(c.keys) + (c.nonblocking ? " (non-blocking)" : ""));
    Redirections through = on_terminal();
    through.terminal.nonblocking = c.nonblocking;
    expect_refused_on_screen(c.keys, "", c.screen_ends, through);
  }
}

TEST(TerminalPosix,
     RefusalStartsOnALineOfItsOwnOnlyWhereTheCursorIsAfterThePrompt) {
  // An answer taken from the rest of the line typed at the first prompt
  // leaves the cursor after the second; one typed there and ended by Enter
  // has moved it to a line of its own, and gets no empty line above it.
  const std::string not_a_number =
      " Size is not a number: give a whole number from -32768 to 32767.\r\n";
  const std::string out_of_range =
      " Size is out of range: give a whole number from -32768 to 32767.\r\n";
  const struct {
    std::string at_name;  // typed at the name's prompt
    std::string at_size;  // then at the size's, if it is shown
    std::string screen_ends;
  } cases[] = {
      {"my file.txt\n", "", "my file.txt\r\n Size: \r\n" + not_a_number},
      {"a.txt 40000\n", "", "a.txt 40000\r\n Size: \r\n" + out_of_range},
      // Neither spaces nor a carriage return (typed after Ctrl-V) end a line.
      {"a.txt  40000\n", "", "a.txt  40000\r\n Size: \r\n" + out_of_range},
      {"a.txt\x16\r40000\n", "", "40000\r\n Size: \r\n" + out_of_range},
      {"a.txt\n", "abc\n", " Size: abc\r\n" + not_a_number},
      // Enter at the size prompt after the rest of the name's line.
      {"a.txt \n", "\nabc\n", " Size: \r\nabc\r\n" + not_a_number},
      // A line typed at the size prompt after the rest of the name's line.
      {"a.txt \n", "abc\n", " Size: abc\r\n" + not_a_number},
      {"a.txt\n", "99999\n", " Size: 99999\r\n" + out_of_range},
      // Enter on an empty line, then Ctrl-D: the cursor has left the prompt.
      {"a.txt\n", std::string("\n") + ctrl_d,
       " Size: \r\n Input ended before the size was given.\r\n"},
      // Enter after spaces alone, then Ctrl-D: so it has.
      {"a.txt\n", std::string("  \n") + ctrl_d,
       " Size:   \r\n Input ended before the size was given.\r\n"},
      // A sign given by one Ctrl-D, the end by another: it has not.
      {"a.txt\n", std::string("-") + ctrl_d + ctrl_d,
       " Size: -\r\n" + not_a_number},
      {std::string("a\0b\n", 4), "",
       " File: a^@b\r\n A file name cannot contain a NUL byte.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escaped(c.at_name + c.at_size));
    expect_refused_on_screen(c.at_name, c.at_size, c.screen_ends);
  }
}

TEST(TerminalPosix, EachStreamOffTheTerminalIsJudgedByItself) {
  // One stream at a time elsewhere, the other two on the terminal. Whether
  // the message needs a line of its own depends on standard output, and on
  // whether standard input echoed the Enter that ended the answer; never on
  // another stream.
  const std::string on_screen =
      "\r\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\r\n\r\n File: ";
  const std::string not_a_number =
      " Size is not a number: give a whole number from -32768 to 32767.";
  const std::string out_of_range =
      " Size is out of range: give a whole number from -32768 to 32767.";
  enum class Off { input, output, errors };
  const struct {
    Off off;              // the stream that is not the terminal
    std::string at_name;  // typed, or piped, at the name's prompt
    std::string at_size;  // then typed at the size's, if not empty
    std::string shown;    // all standard output shows, where it goes
    std::string log;      // what standard error's file holds
  } cases[] = {
      // As in printf ... | junkmill: nothing is echoed.
      {Off::input, "a.txt\nabc\n", "",
       on_screen + " Size: \r\n" + not_a_number + "\r\n", ""},
      // As in junkmill 2>log, typed at the terminal.
      {Off::errors, "a.txt\n", "abc\n", on_screen + "a.txt\r\n Size: abc\r\n",
       not_a_number + "\n"},
      {Off::errors, "a.txt 40000\n", "",
       on_screen + "a.txt 40000\r\n Size: \r\n", out_of_range + "\n"},
      // As in junkmill >out, typed at the terminal.
      {Off::output, "a.txt\n", "abc\n", prompts, ""},
      {Off::output, "a.txt 40000\n", "", prompts, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escaped(c.at_name + c.at_size) +
                 (c.off == Off::input    ? " piped"
                  : c.off == Off::output ? " with >out"
                                         : " with 2>log"));
    TempDir dir;
    TempDir logs;
    Redirections through;
    through.in = c.off == Off::input ? Stream::pipe() : Stream::terminal();
    through.out = c.off == Off::output ? Stream::pipe() : Stream::terminal();
    through.err = c.off == Off::input    ? Stream::same_as_output()
                  : c.off == Off::output ? Stream::terminal()
                                         : Stream::file(logs / "log");
    Conversation term(dir.path(), through);
    ASSERT_TRUE(term.shows(" File: "));
    term.type(c.at_name);
    if (!c.at_size.empty()) {
      ASSERT_TRUE(term.shows(" Size: "));
      term.type(c.at_size);
    }
    EXPECT_EQ(term.finish(), 1);
    EXPECT_EQ(escaped(term.shown()), escaped(c.shown))
        << "the line feed before the message asked another stream";
    if (c.off == Off::errors) {
      EXPECT_EQ(escaped(contents(logs / "log").value_or("")), escaped(c.log));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(TerminalPosix, ReadFailingInABackgroundGroupIsTold) {
  // The first read of the name fails with EIO: the program's group is not
  // the terminal's foreground one and has no parent in its session.
  TempDir dir;
  Redirections background = on_terminal();
  background.terminal.background = true;
  Conversation term(dir.path(), background);
  EXPECT_EQ(term.finish(), 1);
  EXPECT_TRUE(term.shows(
      " File: \r\n Cannot read standard input: Input/output error\r\n", 0));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TerminalPosix, PipedAnswersLeaveTheCursorAfterThePrompt) {
  // Whether the message needs a line of its own depends on where standard
  // output goes, not on where errors go: piped answers are not echoed, so
  // the cursor is still after the prompt, whether the input ended or not.
  for (const std::string answers : {"a.txt", "a.txt\nabc\n", "a.txt 40000\n"}) {
    SCOPED_TRACE(escaped(answers));
    TempDir dir;
    // As in `printf ... | junkmill 2>log`.
    Redirections output_only;
    output_only.out = Stream::terminal();
    Conversation term(dir.path(), output_only);
    term.type(answers);
    EXPECT_EQ(term.finish(), 1);
    EXPECT_TRUE(term.shows(" File:  Size: \r\n", 0));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(TerminalPosix, RefusalAfterAnUnechoedEnterStartsOnALineOfItsOwn) {
  // With echo off, as a script or a password prompt may leave it, Enter
  // shows nothing and the cursor stays after the prompt; a terminal that
  // echoes the line ends alone moves it to a new line, but only where it
  // reads by lines.
  using Echo = Terminal::Echo;
  const std::string not_a_number =
      " Size is not a number: give a whole number from -32768 to 32767.\r\n";
  const struct {
    Echo echo;
    std::string at_name;
    std::string at_size;
    std::string screen_ends;
  } cases[] = {
      {Echo::none, "a.txt\n", "abc\n", " File:  Size: \r\n" + not_a_number},
      {Echo::none, "a.txt\n", "99999\n",
       " Size: \r\n Size is out of range: give a whole number from -32768 to "
       "32767.\r\n"},
      {Echo::none, "a.txt\n", std::string("\n") + ctrl_d,
       " Size: \r\n Input ended before the size was given.\r\n"},
      {Echo::none, std::string("a\0b\n", 4), "",
       " File: \r\n A file name cannot contain a NUL byte.\r\n"},
      {Echo::line_ends, "a.txt\n", "abc\n",
       " File: \r\n Size: \r\n" + not_a_number},
      {Echo::line_ends_unread, "a.txt\n", "abc\n",
       " File:  Size: \r\n" + not_a_number},
  };
  for (const auto& c : cases) {
    const char* const echo = c.echo == Echo::none        ? " (echo off)"
                             : c.echo == Echo::line_ends ? " (line ends only)"
                                                         : " (not by lines)";
    SCOPED_TRACE(escaped(c.at_name + c.at_size) + echo);
    Redirections through = on_terminal();
    through.terminal.echo = c.echo;
    expect_refused_on_screen(c.at_name, c.at_size, c.screen_ends, through);
  }
}

TEST(TerminalPosix, RefusalStartsOnALineOfItsOwnWhereEnterShowsNoNewLine) {
  // Read as keys come (stty -icanon), a typed Ctrl-J shows as ^J, and the
  // run reads the same line feed for Enter's CR, which shows as a new line:
  // it cannot tell them apart. Without echoctl every line feed shows as a
  // new line, and with inlcr a Ctrl-J becomes a CR. The keys typed at once
  // are shown at once, also those after the refused answer: a line after
  // the answer's leaves the cursor after it, and those keys stay for the
  // shell. Without onlcr or opost a line feed moves down alone, for the echo
  // as for the run.
  const std::string not_a_number =
      " Size is not a number: give a whole number from -32768 to 32767.";
  const std::string out_of_range =
      " Size is out of range: give a whole number from -32768 to 32767.";
  const struct {
    std::string stty;
    std::string at_size;  // typed at the size's prompt, after "a.txt\n"
    std::string screen_ends;
    std::optional<std::string> left_unread = std::nullopt;  // if checked
  } cases[] = {
      {"-icanon", "abc\n", " Size: abc^J\r\n" + not_a_number + "\r\n"},
      {"-icanon", "99999\n", " Size: 99999^J\r\n" + out_of_range + "\r\n"},
      {"-icanon", "abc\r", " Size: abc\r\n\r\n" + not_a_number + "\r\n"},
      {"-icanon -echoctl", "abc\n", " Size: abc\r\n" + not_a_number + "\r\n"},
      {"-icanon -echoctl", "ab", " Size: ab\r\n" + not_a_number + "\r\n"},
      {"-icanon -echoctl", "99999\n",
       " Size: 99999\r\n" + out_of_range + "\r\n"},
      {"-icanon -echoctl", "abc\rxy\r",
       " Size: abc\r\nxy\r\n\r\n" + not_a_number + "\r\n", "xy\n"},
      {"-icanon -echoctl", "abc\rxy",
       " Size: abc\r\nxy\r\n" + not_a_number + "\r\n", "xy"},
      {"-icanon inlcr", "abc\n", " Size: abc^M\r\n" + not_a_number + "\r\n"},
      {"-icanon inlcr", "abc\r", " Size: abc\r\n" + not_a_number + "\r\n"},
      {"-icanon -echo", "abc\n", " Size: \r\n" + not_a_number + "\r\n"},
      // Read as keys come, echonl shows no line end.
      {"-icanon -echo echonl -echoctl", "abc\n",
       " Size: \r\n" + not_a_number + "\r\n", "bc\n"},
      {"-onlcr", "abc\n", " Size: abc\n" + not_a_number + "\n"},
      {"-opost", "abc\n", " Size: abc\n" + not_a_number + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stty " + c.stty + ", " + escaped(c.at_size));
    Redirections through = on_terminal();
    through.terminal.stty = c.stty;
    expect_refused_on_screen(
        "a.txt\n", c.at_size, c.screen_ends, through,
        "the refusal ran on after an Enter that this terminal showed as no "
        "new line, or came below an empty line after one it did",
        c.left_unread);
  }
}

TEST(TerminalPosix, LinesTypedAheadOfThePromptLeaveTheCursorAfterIt) {
  // Typed before the program starts, a line is shown then, with its Enter,
  // and the prompt after it: the refusal of its answer needs a line of its
  // own. A line typed once the prompt is shown has moved the cursor, even
  // after lines typed ahead.
  const std::string not_a_number =
      " Size is not a number: give a whole number from -32768 to 32767.\r\n";
  const std::string out_of_range =
      " Size is out of range: give a whole number from -32768 to 32767.\r\n";
  const std::string nul_refused =
      " File: \r\n A file name cannot contain a NUL byte.\r\n";
  const std::string both_ahead = " File:  Size: \r\n" + not_a_number;
  const std::string nul_name("a\0b\n", 4);
  const struct {
    std::string stty;
    std::string ahead;    // typed before the start
    std::string at_size;  // then typed at the size's prompt, if not empty
    std::string screen_ends;
  } cases[] = {
      {"", "a.txt\nabc\n", "", both_ahead},
      {"-echo echonl", "a.txt\nabc\n", "", both_ahead},
      {"-icanon -echoctl", "a.txt\nabc\n", "", both_ahead},
      {"-icanon", "a.txt\nabc\n", "", both_ahead},
      {"", "a.txt abc\n", "", both_ahead},
      // The rest of the name's line, then a line typed ahead after it.
      {"", "a.txt \nabc\n", "", both_ahead},
      // A count read to the end of its line, typed ahead.
      {"", "a.txt\n40000\n", "", " File:  Size: \r\n" + out_of_range},
      {"", nul_name, "", nul_refused},
      {"-icanon -echoctl", nul_name, "", nul_refused},
      {"", "a.txt\n", "abc\n", " Size: abc\r\n" + not_a_number},
      {"", "a.txt\n\n", "abc\n", " Size: abc\r\n" + not_a_number},
      {"-echo echonl", "a.txt\n", "abc\n", " File:  Size: \r\n" + not_a_number},
      {"-icanon -echoctl", "a.txt\n\n", "abc\n",
       " Size: abc\r\n" + not_a_number},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(escaped(c.ahead) + " typed ahead, then " + escaped(c.at_size) +
                 " (stty " + c.stty + ")");
    TempDir dir;
    Redirections through = on_terminal();
    through.terminal.stty = c.stty;
    through.terminal.typed_ahead = c.ahead;
    Conversation term(dir.path(), through);
    if (!c.at_size.empty()) {
      ASSERT_TRUE(term.shows(" Size: "));
      term.type(c.at_size);
    }
    EXPECT_EQ(term.finish(), 1);
    EXPECT_TRUE(term.shows(c.screen_ends, 0))
        << "the refusal of an answer typed ahead ran on after the prompt, "
           "or one typed after the prompt came below an empty line";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace junkmill::testing
