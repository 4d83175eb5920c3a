// The dialogue's prompt on its own, so that a test can type keys while the
// prompt is being written: only that race shows whether the run takes them
// for keys typed ahead of it.
#ifndef JUNKMILL_DIALOGUE_SEAM_H
#define JUNKMILL_DIALOGUE_SEAM_H

#include "answers.h"
#include "platform.h"

namespace junkmill {

// Marks the prompt in the input, then shows it; false with errno set when
// the write fails. Keys that come while it is written came after it.
bool show_prompt(const Console& console, Input& in, const Typing& typing,
                 const char* prompt);

}  // namespace junkmill

#endif
