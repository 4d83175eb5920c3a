// The letter table, the program's one read-only table. Each entry holds one
// character, and every byte of a filler file is one of these characters.
#ifndef JUNKMILL_JUNKMILL_H
#define JUNKMILL_JUNKMILL_H

namespace junkmill {

inline constexpr int letter_count = 63;

// No entry is a line break, so a file opened in text mode holds exactly the
// characters written to it.
inline constexpr char letters[letter_count][2] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "};

}  // namespace junkmill

#endif
