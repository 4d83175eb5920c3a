#!/usr/bin/env python3
"""Types answers into junkmill.exe at a console, as a person at cmd would.

Wine started on a pseudo-terminal gives the program a real console through
its console host, which draws that console on the terminal with escape
sequences. A small screen model reads them back, so that a check sees the
lines as a person would. Every wait has its own deadline and fails with the
screen it saw.

Usage: console_win32_test.py JUNKMILL_EXE HOLD_FILE_EXE DESKTOP_KEEPER_EXE
CTRL_C_EXE CODE_PAGE_EXE ECHO_OFF_EXE (run under tests/run_under_wine.sh)
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import tty
import time

START_S = 30  # wine's start on a busy machine is most of it
ANSWER_S = 10  # the program's answer once it has shown something
# How long a wait is watched: a handle or a thread gained at each of its
# retries, every 50 ms, would be dozens.
WATCH_S = 2
# How many times the handles and threads are counted at each end of it.
COUNTS = 5
# STATUS_CONTROL_C_EXIT, 0xC000013A, of which wine passes on the low byte.
CONTROL_C_EXIT = 0xC000013A & 0xFF
COLUMNS = 400


class Screen:
    """The terminal's text: printing, CR, LF and the cursor sequences wine's
    console host sends (cursor moves, erasing); the rest is ignored."""

    SEQUENCE = re.compile(r"\x1b\[([?0-9;]*)([A-Za-z])|\x1b[()][0-9A-Z]|\x1b.")

    def __init__(self):
        self.lines = [[]]
        self.row = self.col = 0
        self.pending = b""

    def put(self, ch):
        line = self.lines[self.row]
        line.extend(" " * (self.col + 1 - len(line)))
        line[self.col] = ch
        self.col += 1

    def move(self, row, col):
        self.row, self.col = max(row, 0), max(col, 0)
        while len(self.lines) <= self.row:
            self.lines.append([])

    def feed(self, data):
        self.pending += data
        text = self.pending.decode("utf-8", errors="ignore")
        # Keeps a character cut at the end of a read for the next one.
        cut = len(self.pending) - len(text.encode("utf-8"))
        self.pending = self.pending[len(self.pending) - cut:] if cut else b""
        at = 0
        while at < len(text):
            match = self.SEQUENCE.match(text, at)
            if match:
                self.control(match.group(1), match.group(2))
                at = match.end()
                continue
            ch = text[at]
            at += 1
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.move(self.row + 1, self.col)
            elif ch == "\b":
                self.col = max(self.col - 1, 0)
            elif ch >= " ":
                self.put(ch)

    def control(self, parameters, final):
        if parameters is None or parameters.startswith("?"):
            return
        numbers = [int(n) if n else 0 for n in parameters.split(";")]
        n = max(numbers[0], 1)
        if final == "A":
            self.move(self.row - n, self.col)
        elif final == "B":
            self.move(self.row + n, self.col)
        elif final == "C":
            self.move(self.row, self.col + n)
        elif final == "D":
            self.move(self.row, self.col - n)
        elif final == "G":
            self.move(self.row, n - 1)
        elif final == "H":
            self.move(n - 1, max(numbers[1] if len(numbers) > 1 else 1, 1) - 1)
        elif final == "K" and numbers[0] == 0:
            del self.lines[self.row][self.col:]
        elif final == "J" and numbers[0] == 2:
            self.lines = [[] for _ in self.lines]

    def text(self):
        return "\n".join("".join(line).rstrip() for line in self.lines)


def end_helper(process):
    """Ends a helper program by ending its input, or kills one that stays."""
    process.stdin.close()
    try:
        process.wait(START_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    process.stdout.close()


def read_line(pipe, until):
    """A line a helper writes to an unbuffered pipe, or as much of one as
    came by the deadline."""
    line = b""
    while not line.endswith(b"\n"):
        timeout = until - time.monotonic()
        if timeout <= 0 or not select.select([pipe], [], [], timeout)[0]:
            break
        byte = pipe.read(1)
        if not byte:
            break
        line += byte
    return line


class DesktopKeeper:
    """Wine's desktop held while the test runs (see desktop_keeper_win32.cc),
    so that no explorer started by a console holds its terminal open."""

    def __init__(self, keeper):
        self.process = subprocess.Popen(
            ["wine", keeper], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, bufsize=0)

    def __enter__(self):
        line = read_line(self.process.stdout, time.monotonic() + START_S)
        if line.strip() != b"ready":
            self.__exit__()
            raise AssertionError(f"the desktop keeper said {line!r}")
        return self

    def __exit__(self, *_):
        end_helper(self.process)


class Console:
    """junkmill.exe under wine, in folder, on a pseudo-terminal; standard
    input from the file answers instead, when given, and standard output or
    error, as written_to gives them ({descriptor: path}), to new files. A
    command, when given, is run in its place: wine's arguments, which start
    the program."""

    # The consoles not yet finished or ended, which a case that failed
    # leaves to be ended.
    running = []

    def __init__(self, program, folder, answers=None, command=None,
                 written_to=None, ahead=None):
        self.screen = Screen()
        # With ahead, keys typed before wine starts, once the terminal is
        # raw, which the child tells through this pipe.
        raw_read, raw_write = os.pipe() if ahead else (None, None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Raw from the start, as wine makes it only once the program
            # reads: keys typed after the prompt but before that read are
            # neither echoed nor changed by the terminal (Enter stays CR),
            # and Ctrl+Z reaches the console as a character, not as the
            # terminal's suspend key, which would throw away the line typed.
            tty.setraw(0)
            if ahead:
                os.close(raw_read)
                os.write(raw_write, b"raw")
                os.close(raw_write)
            # Wide enough that no line of the test wraps.
            fcntl.ioctl(0, termios.TIOCSWINSZ,
                        struct.pack("HHHH", 24, COLUMNS, 0, 0))
            if answers is not None:
                os.dup2(os.open(answers, os.O_RDONLY), 0)
            for fd, path in (written_to or {}).items():
                os.dup2(os.open(path, os.O_WRONLY | os.O_CREAT), fd)
            os.chdir(folder)
            os.execvp("wine", ["wine"] + (command or [program]))
        self.started = False
        self.closed = False
        Console.running.append(self)
        if ahead:
            os.close(raw_write)
            ready = select.select([raw_read], [], [], START_S)[0]
            told = os.read(raw_read, 3) if ready else b""
            os.close(raw_read)
            if told != b"raw":
                self.end()
                raise AssertionError("the terminal was not made raw")
            self.type(ahead)

    def read(self, until):
        timeout = until - time.monotonic()
        if timeout <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            try:
                data = os.read(self.fd, 4096)
            except OSError:  # the terminal's other side closed
                data = b""
            if not data:
                self.closed = True
                return False
            self.started = True
            self.screen.feed(data)
        return True

    def interrupt(self):
        """Ctrl+C, again every half second until the program's console
        closes: wine's console drops a Ctrl+C that comes before the read
        it should end has begun, as it may just after a prompt shows."""
        until = time.monotonic() + ANSWER_S
        while not self.closed and time.monotonic() < until:
            self.type("\x03")
            pause = min(time.monotonic() + 0.5, until)
            while not self.closed and self.read(pause):
                pass
        if not self.closed:
            self.end()
            raise AssertionError("Ctrl+C did not end the run; the screen:\n"
                                 + self.screen.text())

    def interrupt_once(self, key, send_event):
        """One Ctrl+C or Ctrl+Break, as key names it: Ctrl+C's key, which a
        terminal has and Ctrl+Break's has not, then the event, which
        send_event sends as Windows' console would. The program's console
        must then close."""
        if key == "Ctrl+C":
            self.type("\x03")
        send_event()
        until = time.monotonic() + ANSWER_S
        while not self.closed and self.read(until):
            pass
        if not self.closed:
            self.end()
            raise AssertionError(
                f"one {key} did not end the run within {ANSWER_S} s; the"
                " screen:\n" + self.screen.text())

    def shows(self, text):
        until = time.monotonic() + (ANSWER_S if self.started else START_S)
        while text not in self.screen.text():
            if not self.read(until):
                self.end()
                raise AssertionError(f"never showed {text!r}; the screen:\n"
                                     + self.screen.text())

    def end(self):
        """Ends a program that failed its case, so that it holds nothing."""
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        Console.running.remove(self)

    def type(self, keys):
        os.write(self.fd, keys.encode("utf-8"))

    def finish(self):
        """Reads the screen to the end and gives the exit status."""
        until = time.monotonic() + START_S
        while self.read(until):
            pass
        while time.monotonic() < until:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                os.close(self.fd)
                Console.running.remove(self)
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        self.end()
        raise AssertionError("the program did not end; the screen:\n"
                             + self.screen.text())


def check(condition, what, console):
    if not condition:
        raise AssertionError(what + "; the screen:\n" + console.screen.text())


def typed_name(program, name, on_screen=True):
    with tempfile.TemporaryDirectory() as folder:
        inner, base = os.path.split(name)
        if inner:
            os.mkdir(os.path.join(folder, inner))
        console = Console(program, folder)
        console.shows(" File:")
        console.type(name + "\r")
        console.shows(" Size:")
        console.type("7\r")
        console.shows(" Done.")
        status = console.finish()
        lines = console.screen.text().split("\n")
        check(not on_screen or f" Creating {name} with 7 bytes..." in lines,
              f"the announcement does not show {name!r} as typed", console)
        check(status == 0, f"exit status {status}", console)
        made = os.listdir(os.path.join(folder, inner))
        check(made == [base], f"the folder holds {made!r}, not {base!r}",
              console)
        size = os.path.getsize(os.path.join(folder, name))
        check(size == 7, f"{name!r} holds {size} bytes", console)


def ended_at_prompt(program, answers, key, message):
    """Ctrl+Z then Enter, or Ctrl+C, after the answers given: Ctrl+Z ends the
    input with message, Ctrl+C (message None) the run, as it ends any."""
    with tempfile.TemporaryDirectory() as folder:
        console = Console(program, folder)
        console.shows(" File:")
        for answer in answers:
            console.type(answer + "\r")
            console.shows(" Size:")
        if message:
            console.type(key)
            console.shows(message)
        else:
            console.interrupt()
        status = console.finish()
        if message:
            check(message in console.screen.text().split("\n"),
                  "the message is not on a line of its own", console)
            check(status == 1, f"exit status {status} after Ctrl+Z", console)
        else:
            check("Input ended" not in console.screen.text(),
                  "Ctrl+C was taken for the end of input", console)
            check(status == CONTROL_C_EXIT,
                  f"exit status {status}, not Ctrl+C's, after Ctrl+C",
                  console)
        check(os.listdir(folder) == [],
              f"{key!r} left {os.listdir(folder)!r}", console)


class HeldFile:
    """The file name in folder, holding b"precious", held by another program
    (hold_file_win32.cc) until release() or the end of the block. That
    program also counts a program's handles and threads on demand."""

    def __init__(self, holder_program, folder, name):
        self.path = os.path.join(folder, name)
        with open(self.path, "wb") as file:
            file.write(b"precious")
        self.process = subprocess.Popen(["wine", holder_program, name],
                                        cwd=folder, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, bufsize=0)
        self.released = False

    def __enter__(self):
        line = read_line(self.process.stdout, time.monotonic() + START_S)
        if line.strip() != b"held":
            self.release()
            raise AssertionError(f"the other program said {line!r}, not held")
        return self

    def release(self):
        if not self.released:
            self.released = True
            end_helper(self.process)

    def __exit__(self, *_):
        self.release()

    def counts(self, program):
        """The handles and the threads that the one process running program,
        which is a file name, holds throughout COUNTS counts: the lowest of
        each. A handle that a retry of the wait has open for a moment is in
        one count now and then, where a leaked one is in every count."""
        counted = []
        for _ in range(COUNTS):
            self.process.stdin.write(program.encode() + b"\n")
            line = read_line(self.process.stdout, time.monotonic() + ANSWER_S)
            numbers = line.split()
            if len(numbers) != 2 or not all(n.isdigit() for n in numbers):
                raise AssertionError(f"no counts of {program}, but {line!r}")
            counted.append((int(numbers[0]), int(numbers[1])))
        return (min(handles for handles, _ in counted),
                min(threads for _, threads in counted))

    def contents(self):
        with open(self.path, "rb") as file:
            return file.read()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


WAITING = " Waiting for another program to finish with held.txt..."


def interrupted_wait(program, holder_program, ctrl_c_program, key):
    """One Ctrl+C, or one Ctrl+Break, as key names it, while the run waits
    for another program that holds the file ends the run. Windows' console
    sends the key's event to the program, whose handler ends it. Wine's
    console sends none while no read waits, so the test sends it as Windows
    would, to a copy of the program of a name of its own. It is sent once:
    a first event lost fails."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch, \
            HeldFile(holder_program, folder, "held.txt") as held:
        name = f"junkmill-interrupted-{os.getpid()}.exe"
        shutil.copy(program, os.path.join(scratch, name))
        console = Console(os.path.join(scratch, name), folder)
        console.shows(" File:")
        console.type("held.txt 5\r")
        console.shows(WAITING)

        def send():
            event = [name] + (["break"] if key == "Ctrl+Break" else [])
            sent = subprocess.run(["wine", ctrl_c_program] + event,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, timeout=START_S)
            # 3: Ctrl+C's key has ended it already.
            if sent.returncode not in (0, 3):
                console.end()
                raise AssertionError(f"{key}'s event could not be sent")

        console.interrupt_once(key, send)
        status = console.finish()
        check(status == CONTROL_C_EXIT,
              f"exit status {status}, not Ctrl+C's, after {key} during the"
              " wait", console)
        check(held.contents() == b"precious",
              f"the held file became {held.contents()!r}", console)


def typed_keys_kept(program, holder_program):
    """A line typed ahead of the wait, and keys typed during it, stay in the
    console for whoever reads it next: here cmd's set /p, after the run."""
    with tempfile.TemporaryDirectory() as folder, \
            HeldFile(holder_program, folder, "held.txt") as held:
        console = Console(program, folder, command=[
            "cmd", "/v:on", "/c", windows_path(program) +
            " & set /p ahead=& set /p during=& echo next read [!ahead!]"
            "[!during!]"])
        console.shows(" File:")
        console.type("held.txt 5\rahead\r")
        console.shows(WAITING)
        console.type("during\r")
        held.release()
        console.shows(" Done.")
        # Lines for set /p should the run have taken the others, so that the
        # case fails on what set /p got, not on a deadline.
        console.type("lost\rlost\r")
        console.shows("next read [")
        status = console.finish()
        got = re.search(r"next read \[(.*)\]\[(.*)\]", console.screen.text())
        check(got and got.groups() == ("ahead", "during"),
              "the next reader did not get the line typed ahead of the wait "
              "and the keys typed during it", console)
        check(status == 0, f"exit status {status}", console)
        size = os.path.getsize(held.path)
        check(size == 5, f"the file holds {size} bytes", console)


def steady_wait(program, holder_program, typed):
    """The run's handles and threads, counted twice WATCH_S apart while it
    waits for another program that holds the file, do not grow: with the
    answers typed at the console, and piped. The run then goes on and
    writes the file."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch, \
            HeldFile(holder_program, folder, "held.txt") as held:
        # A name of its own, by which the counts find this run alone.
        waiting = "junkmill_waiting.exe"
        shutil.copy(program, os.path.join(scratch, waiting))
        answers = None
        if not typed:
            answers = os.path.join(scratch, "answers")
            with open(answers, "wb") as file:
                file.write(b"held.txt\r\n5\r\n")
        console = Console(os.path.join(scratch, waiting), folder, answers)
        if typed:
            console.shows(" File:")
            console.type("held.txt 5\r")
        console.shows(WAITING)
        handles, threads = held.counts(waiting)
        time.sleep(WATCH_S)
        handles_later, threads_later = held.counts(waiting)
        check(handles_later <= handles and threads_later <= threads,
              f"in {WATCH_S} s of the wait the run's handles went from"
              f" {handles} to {handles_later}, its threads from {threads} to"
              f" {threads_later}", console)
        held.release()
        console.shows(" Done.")
        status = console.finish()
        check(status == 0, f"exit status {status} after the wait", console)
        check(len(held.contents()) == 5,
              f"the file holds {held.contents()!r} after the wait", console)


# Names in each ANSI code page, as an old batch file saves them: the bytes,
# the file's name and the name shown, which is the file's but for the
# bidirectional marks of 1255. In 932 a character's second byte may be 0x5C,
# the backslash.
LEGACY_NAMES = {
    1252: [(b"caf\xe9.txt", "café.txt", "café.txt")],
    1255: [(b"\xf9\xec\xe5\xed.txt", "שלום.txt", "שלום.txt"),
           (b"a\xfd\xfe.txt", "a\u200e\u200f.txt", "a<U+200E><U+200F>.txt")],
    932: [(b"\x8a\xbf\x8e\x9a.txt", "漢字.txt", "漢字.txt"),
          (b"\x95\x5c.txt", "表.txt", "表.txt")],
}


def piped_legacy_name(program, given, name, shown):
    """Answers from a file, in the ANSI code page, and output to the
    console: the name shows as the file got it."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch:
        answers = os.path.join(scratch, "answers")
        with open(answers, "wb") as file:
            file.write(given + b"\r\n7\r\n")
        console = Console(program, folder, answers)
        console.shows(" Done.")
        status = console.finish()
        check(f" Creating {shown} with 7 bytes..." in
              console.screen.text().split("\n"),
              f"the name is not shown as {shown!r}", console)
        check(status == 0, f"exit status {status}", console)
        made = os.listdir(folder)
        check(made == [name], f"the folder holds {made!r}", console)


def refusal_on_own_line(program, typed, piped, message, echo_off=None,
                        ahead=None):
    """A refused answer, typed at the console, each line after its prompt,
    or piped in while the output is the console: the message starts a line
    of its own, right below the prompt's, also when the answers' line ended
    before the prompt that refuses it showed. With echo_off, the program
    that turns the console's echo off, the console shows neither the keys
    nor Enter. Keys typed ahead, before the program starts, are shown only
    as the program reads them, after the prompt."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch:
        answers = None
        if piped is not None:
            answers = os.path.join(scratch, "answers")
            with open(answers, "wb") as file:
                file.write(piped)
        command = [echo_off, windows_path(program)] if echo_off else None
        console = Console(program, folder, answers, command, ahead=ahead)
        for prompt, answer in zip([" File:", " Size:"], typed or []):
            console.shows(prompt)
            console.type(answer + "\r")
        console.shows(message)
        status = console.finish()
        lines = console.screen.text().split("\n")
        check(message in lines, "the message is not on a line of its own"
              + (" with the console's echo off" if echo_off else ""), console)
        check(lines[lines.index(message) - 1].strip(),
              "an empty line comes before the message: the Enter that the"
              " console showed was not seen", console)
        check(status == 1, f"exit status {status}", console)
        check(os.listdir(folder) == [], f"left {os.listdir(folder)!r}",
              console)


def refusal_beside_a_file(program, fd, message):
    """Refused answers piped in, with standard output (fd 1) or standard
    error (fd 2) a file and the other the console. Whether the refusal needs
    a line of its own is standard output's question, since the prompt is
    there: its file gets no line feed for it, and its console's cursor
    leaves the prompt's line."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch:
        answers = os.path.join(scratch, "answers")
        with open(answers, "wb") as file:
            file.write(b"a.txt\r\nabc\r\n")
        written = os.path.join(scratch, "written")
        console = Console(program, folder, answers, written_to={fd: written})
        status = console.finish()
        with open(written, "rb") as file:
            data = file.read()
        lines = console.screen.text().split("\n")
        if fd == 1:
            check(data.endswith(b" Size: "),
                  f"standard output's file ends with {data[-12:]!r}, not the"
                  " prompt: it got the line feed for standard error's"
                  " console", console)
            check(message in lines, "the message is not on a line of its own",
                  console)
        else:
            check(data == message.encode() + b"\r\n",
                  f"standard error's file holds {data!r}", console)
            check(console.screen.col == 0,
                  "the console's cursor stayed on the prompt's line after the"
                  " refusal: standard error's file was asked, not standard"
                  " output's console", console)
        check(status == 1, f"exit status {status}", console)
        check(os.listdir(folder) == [], f"left {os.listdir(folder)!r}",
              console)


def console_redirected(program, redirect, message):
    """A console stream as the wrong standard stream, as cmd gives it:
    <CONOUT$ a console that cannot be read, which is no end of input, and
    >CONIN$ one that cannot be written; or <NUL, which ends the input at
    once. message matches the whole line that reports it."""
    with tempfile.TemporaryDirectory() as folder:
        console = Console(program, folder, command=[
            "cmd", "/c", windows_path(program) + " " + redirect])
        console.shows(message.split(":")[0])
        status = console.finish()
        check(any(re.fullmatch(message, line)
                  for line in console.screen.text().split("\n")),
              f"no line of its own matches {message!r}", console)
        check(status == 1, f"exit status {status}", console)
        check(os.listdir(folder) == [], f"left {os.listdir(folder)!r}",
              console)


def redirected_by_the_shell(program, streams, answer, reason):
    """Standard streams that the Linux shell redirected to a.txt, given as
    {descriptor: mode}, which wine gives the program as handles that only
    GetFileInformationByHandleEx identifies. A target that is a.txt, by its
    name or a link's, is refused with reason; any other is made."""
    with tempfile.TemporaryDirectory() as folder, \
            tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(folder, "a.txt")
        older = f"{answer} 5\n".encode() if 0 in streams else b"precious\n"
        with open(path, "wb") as file:
            file.write(older)
        os.link(path, os.path.join(folder, "hard.txt"))
        os.symlink("a.txt", os.path.join(folder, "sym.txt"))
        answers = os.path.join(scratch, "answers")
        with open(answers, "wb") as file:
            file.write(f"{answer} 5\n".encode())
        files = [open(path if fd in streams else answers, streams.get(fd, "rb"))
                 if fd in streams or fd == 0 else None for fd in range(3)]
        try:
            run = subprocess.run(["wine", program], cwd=folder,
                                 stdin=files[0],
                                 stdout=files[1] or subprocess.PIPE,
                                 stderr=files[2] or subprocess.PIPE,
                                 timeout=ANSWER_S)
        except subprocess.TimeoutExpired:
            raise AssertionError("the run did not end") from None
        finally:
            for file in files:
                if file:
                    file.close()
        with open(path, "rb") as file:
            data = file.read()
        made = os.path.join(folder, answer)
        if reason is None:
            if run.returncode != 0 or os.path.getsize(made) != 5:
                raise AssertionError(f"another file was refused: exit status "
                                     f"{run.returncode}, {run.stderr!r}")
            return
        line = f" Cannot create {answer}: {reason}\r\n".encode()
        err = data[len(older):] if 2 in streams else run.stderr
        if err != line or run.returncode != 1:
            raise AssertionError(f"exit status {run.returncode} and {err!r} on "
                                 f"standard error, not the refusal {line!r}")
        if 0 in streams or streams.get(1) == "ab" or 2 in streams:
            kept = data.startswith(older)
        else:
            kept = True
        if not kept or b"\0" in data or b" Done." in data:
            raise AssertionError(f"a.txt became {data!r}")


def ansi_code_page(code_page_program):
    """The ANSI code page wine gives its programs, which chooses rows."""
    told = subprocess.run(["wine", code_page_program],
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=START_S)
    if not told.stdout.strip().isdigit():
        raise AssertionError(f"no code page, but {told.stdout!r}")
    return int(told.stdout)


def main():
    program, holder, keeper, ctrl_c, code_page_program, echo_off = \
        sys.argv[1:7]
    page = ansi_code_page(code_page_program)
    print(f"ANSI code page {page}")
    if page not in LEGACY_NAMES:
        print(f"FAILED: no legacy names for code page {page}")
        return 1
    # Whether the screen is checked too: wine's console host draws each half
    # of a UTF-16 pair as a character of its own, which no terminal can show.
    names = [
        ("café.txt", True),  # Latin-1
        ("Привет.txt", True),  # Cyrillic
        ("漢字かな.txt", True),  # CJK
        ("mixé_Ωμέγα.txt", True),  # Greek, with Latin-1
        ("clef_\U0001d11e.txt", False),  # beyond the BMP: a UTF-16 pair
        # The pair's halves in two reads of the console's 256 units; the
        # folder keeps each part within Linux's 255 bytes.
        ("sub/" + "n" * 251 + "\U0001d11e", False),
        # 130 characters in one read, 259 bytes: more than 256 bytes.
        ("Ж" * 64 + "/" + "Ж" * 65, True),
    ]
    cases = [(f"{name} typed at the console", typed_name,
              (program, name, on_screen)) for name, on_screen in names]
    cases += [(f"{key!r} after {answers!r}", ended_at_prompt,
               (program, answers, key, message))
              for answers, key, message in [
                  ([], "\x1a\r",
                   " Input ended before the file name was given."),
                  (["a.txt"], "\x1a\r",
                   " Input ended before the size was given."),
                  ([], "\x03", None),
                  (["a.txt"], "\x03", None),
              ]]
    cases += [(f"{key} pressed once while the run waits", interrupted_wait,
               (program, holder, ctrl_c, key))
              for key in ["Ctrl+C", "Ctrl+Break"]]
    cases += [(f"handles and threads during a wait, the answers {how}",
               steady_wait, (program, holder, typed))
              for how, typed in [("typed", True), ("piped", False)]]
    cases += [(f"{given!r} piped in, in code page {page}", piped_legacy_name,
               (program, given, name, shown))
              for given, name, shown in LEGACY_NAMES[page]]
    cases += [(f"{redirect} as a standard stream", console_redirected,
               (program, redirect, message))
              for redirect, message in [
                  ("<CONOUT$",
                   r" Cannot read standard input: Input/output error"),
                  ("<NUL", r" Input ended before the file name was given."),
                  (">CONIN$", r" Cannot write to standard output: \S.*"),
              ]]
    not_a_number = (" Size is not a number: give a whole number from -32768"
                    " to 32767.")
    cases += [(f"a refused size {how}", refusal_on_own_line,
               (program, typed, piped, not_a_number, off))
              for how, typed, piped, off in [
                  ("typed on the name's line", ["a.txt abc"], None, None),
                  ("typed at its prompt", ["a.txt", "abc"], None, None),
                  ("typed with the console's echo off", ["a.txt", "abc"],
                   None, echo_off),
                  ("piped to a console", None, b"a.txt\r\nabc\r\n", None),
                  ("typed ahead of its prompt", ["a.txt\rabc"], None, None),
              ]]
    cases += [(f"a refused {what} typed ahead of the program's start",
               refusal_on_own_line,
               (program, None, None, message, None, ahead))
              for what, ahead, message in [
                  ("size", "a.txt\rabc\r", not_a_number),
                  ("name", "\x1a\r",
                   " Input ended before the file name was given."),
              ]]
    cases += [(f"a refused size piped, standard {which} a file",
               refusal_beside_a_file, (program, fd, not_a_number))
              for which, fd in [("output", 1), ("error", 2)]]
    cases.append(("keys typed ahead and during the wait kept",
                  typed_keys_kept, (program, holder)))
    out = "it is the file standard output goes to"
    cases += [(f"{what}, redirected by the Linux shell",
               redirected_by_the_shell, (program, streams, answer, reason))
              for what, streams, answer, reason in [
                  (">a.txt", {1: "wb"}, "a.txt", out),
                  (">>a.txt", {1: "ab"}, "a.txt", out),
                  (">a.txt answered by a hard link", {1: "wb"}, "hard.txt",
                   out),
                  (">a.txt answered by a symlink", {1: "wb"}, "sym.txt", out),
                  ("2>>a.txt", {2: "ab"}, "a.txt",
                   "it is the file standard error goes to"),
                  ("<a.txt", {0: "rb"}, "a.txt",
                   "it is the file standard input comes from"),
                  (">a.txt answered another file", {1: "wb"}, "b.txt", None),
              ]]
    failures = 0
    with DesktopKeeper(keeper):
        for what, case, arguments in cases:
            started = time.monotonic()
            try:
                case(*arguments)
                print(f"ok: {what} ({time.monotonic() - started:.1f} s)")
            except AssertionError as failure:
                failures += 1
                print(f"FAILED: {what}: {failure}")
            except Exception as failure:  # one case's fault, not the others'
                failures += 1
                print(f"FAILED: {what}: {failure!r}")
            # A case that failed ends the programs it left at once.
            for console in list(Console.running):
                console.end()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
