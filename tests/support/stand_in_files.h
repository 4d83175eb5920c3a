// Stand-ins for the dialogue's file system, for runs driven in-process.
#ifndef JUNKMILL_STAND_IN_FILES_H
#define JUNKMILL_STAND_IN_FILES_H

#include <functional>
#include <utility>

#include "dialogue.h"

namespace junkmill::testing {

// A stand-in for the system's files that hands each name to create, which
// may record it, make a file of its own or fail.
class StandInFiles final : public FileSystem {
 public:
  using Create = std::function<Opened(const char* name)>;
  explicit StandInFiles(Create create) : create_(std::move(create)) {}
  Opened create(const char* name, const WaitNotice& /*notice*/) const override {
    return create_(name);
  }

 private:
  Create create_;
};

// A stand-in whose files are held by another program at first: it tells
// the notice of the wait, then hands each name to create, as the system's
// files do once the other program is done.
class HeldFiles final : public FileSystem {
 public:
  explicit HeldFiles(StandInFiles::Create create)
      : create_(std::move(create)) {}
  Opened create(const char* name, const WaitNotice& notice) const override {
    notice.waiting();
    return create_(name);
  }

 private:
  StandInFiles::Create create_;
};

// Counts how many times the platform told that it waits for another
// program.
class CountedNotice final : public WaitNotice {
 public:
  void waiting() const override { ++told_; }
  int told() const { return told_; }

 private:
  mutable int told_ = 0;
};

}  // namespace junkmill::testing

#endif
