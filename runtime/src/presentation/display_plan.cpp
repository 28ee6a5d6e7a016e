/*
 * Keeps track of the display the window is on while displays come and go. start picks it and must
 * run first, update takes a new list, and move_to records a move that moved_to has noticed or the
 * caller has chosen. An index holds only for one list, so the display's name is kept beside it to
 * find it again.
 */
#include <algorithm>
#include <cstdio>

#include "runtime/presentation.h"

namespace runtime::presentation {

void DisplayPlan::start(std::vector<Display> displays, std::string_view wanted, double scale) {
  scale_ = scale;
  displays_ = std::move(displays);
  auto chosen = choose(displays_, wanted);
  if (!chosen) {
    std::fprintf(stderr, "display: no display '%.*s' among %zu; the primary is used\n", static_cast<int>(wanted.size()),
                 wanted.data(), displays_.size());
    chosen = choose(displays_, "");
  }
  // Without any displays home_ is 0 and lies outside the list; the name is then empty and bounds
  // falls back to screen_.
  home_ = chosen.value_or(0);
  home_name_ = start_name_ = home_ < displays_.size() ? displays_[home_].name : "";
  lay_out();
}

bool DisplayPlan::update(std::vector<Display> now) {
  // An empty list is ignored and the old one kept, so home_ stays valid.
  if (now.empty()) return false;
  displays_ = std::move(now);
  const auto same =
      std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.name == home_name_; });
  // The dereference holds because the list is not empty here, and choose with an empty name finds
  // a display in any such list.
  home_ = same != displays_.end() ? static_cast<size_t>(same - displays_.begin()) : *choose(displays_, "");
  if (same == displays_.end())
    std::fprintf(stderr, "display: %s is gone; the window goes to %s\n", home_name_.c_str(),
                 displays_[home_].name.c_str());
  home_name_ = displays_[home_].name;
  // On the display it started on the program lays out for that display's
  // own size, as it always has.
  if (home_name_ == start_name_) lay_out();
  return true;
}

// Changes neither screen_ nor start_name_: the program keeps the logical screen it was laid out
// for, wherever its window goes.
void DisplayPlan::move_to(size_t index) {
  if (index >= displays_.size()) return;
  home_ = index;
  home_name_ = displays_[index].name;
}

// Judges by the window's centre: at x 1800 with width 400 it is 2000, so the window counts as
// moved to a display that begins at 1920. It only reports; home_ changes when move_to is called.
std::optional<size_t> DisplayPlan::moved_to(const Rect& w) const {
  if (displays_.size() < 2) return std::nullopt;
  const size_t at = display_at(displays_, Point{w.x + w.w / 2, w.y + w.h / 2});
  if (at == home_) return std::nullopt;
  return at;
}

std::vector<size_t> DisplayPlan::mirror_displays() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < displays_.size(); ++i)
    if (i != home_) out.push_back(i);
  return out;
}

Rect DisplayPlan::bounds() const {
  return home_ < displays_.size() ? displays_[home_].bounds : Rect{0, 0, screen_.w, screen_.h};
}

void DisplayPlan::lay_out() {
  const Rect b = bounds();
  screen_ = logical_screen(Size{b.w, b.h}, scale_);
}

}  // namespace runtime::presentation
