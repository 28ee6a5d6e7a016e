// The parts of the window that must be drawn again, as a few rects:
// overlapping rects are merged, and past a handful everything becomes one.
#pragma once

#include <vector>

#include "runtime/backend.h"

namespace runtime {

class DirtyRegion {
 public:
  void add(const Rect& r);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  const std::vector<Rect>& rects() const { return rects_; }

 private:
  std::vector<Rect> rects_;
};

}  // namespace runtime
