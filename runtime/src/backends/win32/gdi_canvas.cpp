/*
 * Carries out each drawing call first in the back buffer at logical size, then in every view's DC
 * at the place presentation::to_device gives. Fonts and pictures are named by ids counted from 1.
 * A font's handles are created at first use, one per scale, and a picture gets resampled copies
 * for the device sizes it is drawn at. The clip is kept in logical pixels and mapped onto the
 * views again when the clip, the buffer size or the views change. GDI objects must not be deleted
 * while selected into a DC, so fonts and bitmaps are deselected first.
 */
#include "gdi_canvas.h"

#include <algorithm>
#include <cmath>

#include "wide_text.h"

namespace runtime::win32 {
namespace {

// Sizes are in points at 96 dots per inch; a negative height asks GDI for
// the character height rather than the cell height.
constexpr int kDotsPerInch = 96;
constexpr int kPointsPerInch = 72;
// Scaled copies kept per picture: a window has one size per display, and a
// picture is seldom drawn at many sizes.
constexpr size_t kScaledCopies = 8;

// RECT excludes its right and bottom edges: x 10 with w 30 becomes left 10, right 40.
RECT to_rect(const Rect& r) { return RECT{r.x, r.y, r.x + r.w, r.y + r.h}; }

// Rects that do not meet give a zero side, never a negative one: x 0..10 against x 20..25 has left
// 20 and right 10, so w is 0.
Rect intersect(const Rect& a, const Rect& b) {
  const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  return Rect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// The stock DC brush takes its colour from the DC, so there is no brush to create or delete. The
// colour has to be set again before each use, as the last one set stays in the DC.
HBRUSH dc_brush(HDC dc, Colour c) {
  SetDCBrushColor(dc, c);
  return static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
}

// The source pixels that make up one destination pixel along an axis, and
// their weights: a tent as wide as a destination pixel's footprint, which
// interpolates linearly when enlarging and averages when shrinking.
struct Taps {
  int32_t first = 0;
  // weights[k] belongs to source pixel first + k; taps() makes them add up to 1.
  std::vector<float> weights;
};

// Pixel centres lie at half coordinates. Enlarging 2 to 4 has ratio 0.5 and radius 1: output 1 is
// centred at 0.75, so source pixels 0 and 1 weigh 0.75 and 0.25. Shrinking 4 to 2 has ratio and
// radius 2: output 0 is centred at 1 and weighs the four pixels 0.75, 0.75, 0.25 and 0, which are
// then divided by 1.75.
std::vector<Taps> taps(int32_t from, int32_t to) {
  std::vector<Taps> out(static_cast<size_t>(to));
  const double ratio = static_cast<double>(from) / to, radius = std::max(ratio, 1.0);
  for (int32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = std::max(static_cast<int32_t>(std::floor(centre - radius)), 0);
    const auto hi = std::min(static_cast<int32_t>(std::ceil(centre + radius)), from - 1);
    Taps& t = out[static_cast<size_t>(i)];
    t.first = lo;
    float sum = 0;
    for (int32_t j = lo; j <= hi; ++j) {
      const auto w = static_cast<float>(std::max(0.0, 1 - std::abs(j + 0.5 - centre) / radius));
      t.weights.push_back(w);
      sum += w;
    }
    // Should no pixel have any weight, the nearest one is taken alone, so the division below is
    // never by zero.
    if (sum <= 0) {
      t.weights.assign(1, 1.0F);
      t.first = std::clamp(static_cast<int32_t>(centre), 0, from - 1);
      sum = 1;
    }
    // At the borders the tent is cut off; dividing by the sum keeps edge pixels as bright as the
    // rest.
    for (float& w : t.weights) w /= sum;
  }
  return out;
}

// Premultiplied BGRA pixels resampled to another size, rows then columns.
void resample(const uint8_t* from, Size from_size, uint8_t* to, Size to_size) {
  const std::vector<Taps> across = taps(from_size.w, to_size.w), down = taps(from_size.h, to_size.h);
  // Starts at zero because the first pass adds into it. It holds source height by target width,
  // unrounded, so rounding happens only once, at the end.
  std::vector<float> rows(static_cast<size_t>(from_size.h) * static_cast<size_t>(to_size.w) * 4);
  for (int32_t y = 0; y < from_size.h; ++y)
    for (int32_t x = 0; x < to_size.w; ++x) {
      const Taps& t = across[static_cast<size_t>(x)];
      float* out = &rows[(static_cast<size_t>(y) * static_cast<size_t>(to_size.w) + static_cast<size_t>(x)) * 4];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* in =
            from + (static_cast<size_t>(y) * static_cast<size_t>(from_size.w) + static_cast<size_t>(t.first) + k) * 4;
        for (int c = 0; c < 4; ++c) out[c] += t.weights[k] * in[c];
      }
    }
  for (int32_t y = 0; y < to_size.h; ++y) {
    const Taps& t = down[static_cast<size_t>(y)];
    for (int32_t x = 0; x < to_size.w; ++x) {
      float sum[4] = {};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const size_t row = static_cast<size_t>(t.first) + k;
        const float* in = &rows[(row * static_cast<size_t>(to_size.w) + static_cast<size_t>(x)) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * in[c];
      }
      uint8_t* out = to + (static_cast<size_t>(y) * static_cast<size_t>(to_size.w) + static_cast<size_t>(x)) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
}

}  // namespace

GdiCanvas::GdiCanvas() : picture_dc_(CreateCompatibleDC(nullptr)) {
  // Taken before any draw selects a font of ours; this is what goes back into the DCs when our
  // fonts have to be released.
  initial_font_ = GetCurrentObject(buffer_.dc(), OBJ_FONT);
}

GdiCanvas::~GdiCanvas() {
  SelectObject(buffer_.dc(), initial_font_);
  for (const GdiView& v : views_) SelectObject(v.dc, initial_font_);
  for (auto& f : fonts_)
    for (const Sized& s : f.handles) DeleteObject(s.handle);
  for (auto& p : pictures_) {
    DeleteObject(p.bitmap);
    for (const Scaled& s : p.scaled) DeleteObject(s.bitmap);
  }
  DeleteDC(picture_dc_);
}

// On failure the old pixels, size and clip stay in use.
bool GdiCanvas::resize(Size size) {
  if (!buffer_.resize(size)) return false;
  clip_ = Rect{0, 0, size.w, size.h};
  clip_views();
  return true;
}

void GdiCanvas::set_views(std::span<const GdiView> views) {
  // The former views' DCs may still hold one of our fonts, so they have to be valid until this
  // call has let go of it.
  for (const GdiView& v : views_) SelectObject(v.dc, initial_font_);
  views_.clear();
  for (const GdiView& v : views)
    if (v.dc && v.placement.scale > 0) views_.push_back(v);
  // Otherwise text would paint a background box behind its glyphs.
  for (const GdiView& v : views_) SetBkMode(v.dc, TRANSPARENT);
  clip_views();
}

void GdiCanvas::clip_views() {
  const Size s = buffer_.size();
  // The clip is also cut to the buffer, so nothing is drawn in a view outside the logical picture:
  // a clip of x 80..120 on a buffer 100 wide leaves x 80..100.
  const Rect shown = intersect(clip_, Rect{0, 0, s.w, s.h});
  for (const GdiView& v : views_) {
    const Rect d = presentation::to_device(v.placement, shown);
    // IntersectClipRect can only narrow the region, so the former clip is removed first or a
    // larger one would have no effect.
    SelectClipRgn(v.dc, nullptr);
    IntersectClipRect(v.dc, d.x, d.y, d.x + d.w, d.y + d.h);
  }
}

void GdiCanvas::set_clip(const Rect& r) {
  SelectClipRgn(dc(), nullptr);
  IntersectClipRect(dc(), r.x, r.y, r.x + r.w, r.y + r.h);
  // Stored before clip_views(), which reads it.
  clip_ = r;
  clip_views();
}

void GdiCanvas::fill(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0) return;
  const RECT rect = to_rect(r);
  FillRect(dc(), &rect, dc_brush(dc(), c));
  for (const GdiView& v : views_) {
    const RECT d = to_rect(presentation::to_device(v.placement, r));
    FillRect(v.dc, &d, dc_brush(v.dc, c));
  }
}

void GdiCanvas::outline(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0) return;
  const RECT rect = to_rect(r);
  FrameRect(dc(), &rect, dc_brush(dc(), c));
  // Each edge is the device image of its logical row or column of pixels,
  // but never thinner than a device pixel, or a small mirror would lose it.
  for (const GdiView& v : views_) {
    const Rect d = presentation::to_device(v.placement, r);
    auto across = [&](const Rect& line) { return presentation::to_device(v.placement, line); };
    const int32_t top = std::max(across(Rect{r.x, r.y, r.w, 1}).h, 1);
    const int32_t bottom = std::max(across(Rect{r.x, r.y + r.h - 1, r.w, 1}).h, 1);
    const int32_t left = std::max(across(Rect{r.x, r.y, 1, r.h}).w, 1);
    const int32_t right = std::max(across(Rect{r.x + r.w - 1, r.y, 1, r.h}).w, 1);
    // The bottom and right edges are set back from the far sides of d, so a line widened to one
    // pixel grows into the frame and not past it.
    const Rect edges[] = {{d.x, d.y, d.w, top},
                          {d.x, d.y + d.h - bottom, d.w, bottom},
                          {d.x, d.y, left, d.h},
                          {d.x + d.w - right, d.y, right, d.h}};
    HBRUSH brush = dc_brush(v.dc, c);
    for (const Rect& e : edges) {
      const RECT edge = to_rect(e);
      FillRect(v.dc, &edge, brush);
    }
  }
}

void GdiCanvas::text(FontId font_id, std::string_view gbk, const Rect& box, Align align, Colour c) {
  if (c == kNoColour || gbk.empty()) return;
  HFONT handle = font(font_id);
  if (!handle) return;
  const std::wstring wide = gbk_to_wide(gbk);
  // DT_VCENTER works only together with DT_SINGLELINE, and DT_NOPREFIX keeps an ampersand as a
  // character instead of underlining the next one.
  const UINT format = (align == Align::Centre ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  auto draw = [&](HDC to, HFONT in, const Rect& within) {
    // The font stays selected after the draw, which is why the destructor, set_views() and
    // forget_font_matches() put the initial one back.
    SelectObject(to, in);
    SetTextColor(to, c);
    RECT rect = to_rect(within);
    DrawTextW(to, wide.c_str(), static_cast<int>(wide.size()), &rect, format);
  };
  draw(dc(), handle, box);
  for (const GdiView& v : views_)
    if (HFONT sized = font(font_id, v.placement.scale)) draw(v.dc, sized, presentation::to_device(v.placement, box));
}

// Measured with the font of scale 1, so a layout gets the same logical width whatever views are
// attached.
int32_t GdiCanvas::text_width(FontId font_id, std::string_view gbk) {
  HFONT handle = font(font_id);
  if (!handle || gbk.empty()) return 0;
  const std::wstring wide = gbk_to_wide(gbk);
  SelectObject(dc(), handle);
  SIZE extent{};
  if (!GetTextExtentPoint32W(dc(), wide.c_str(), static_cast<int>(wide.size()), &extent)) return 0;
  return extent.cx;
}

void GdiCanvas::image(ImageId image_id, const Rect& dest) {
  Picture* p = picture(image_id);
  if (!p || dest.w <= 0 || dest.h <= 0) return;
  // AC_SRC_ALPHA expects colours already multiplied by their alpha; the constant 255 adds no
  // further fading.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  auto draw = [&](HDC to, const Rect& d, HBITMAP bitmap, Size size) {
    HGDIOBJ previous = SelectObject(picture_dc_, bitmap);
    AlphaBlend(to, d.x, d.y, d.w, d.h, picture_dc_, 0, 0, size.w, size.h, blend);
    // Deselected after each draw, so scaled() and the destructor are free to delete the bitmap.
    SelectObject(picture_dc_, previous);
  };
  draw(dc(), dest, p->bitmap, p->size);
  // In a view the picture is scaled smoothly to its device size once, then
  // copied pixel for pixel.
  for (const GdiView& v : views_) {
    const Rect d = presentation::to_device(v.placement, dest);
    if (d.w <= 0 || d.h <= 0) continue;
    if (HBITMAP copy = scaled(*p, Size{d.w, d.h})) draw(v.dc, d, copy, Size{d.w, d.h});
  }
}

// Returns a bitmap owned by the picture; a caller should use it at once, as later calls with new
// sizes can delete it.
HBITMAP GdiCanvas::scaled(Picture& p, Size size) {
  if (size == p.size) return p.bitmap;
  for (const Scaled& s : p.scaled)
    if (s.size == size) return s.bitmap;
  void* bits = nullptr;
  HBITMAP bitmap = make_dib(picture_dc_, size.w, size.h, &bits);
  if (!bitmap) return nullptr;
  resample(p.bits, p.size, static_cast<uint8_t*>(bits), size);
  // A ninth size drops the copy that was made first, however recently it was drawn.
  if (p.scaled.size() == kScaledCopies) {
    DeleteObject(p.scaled.front().bitmap);
    p.scaled.erase(p.scaled.begin());
  }
  p.scaled.push_back(Scaled{size, bitmap});
  return bitmap;
}

// Only records the request; equal requests share an id, and the GDI font is made when font() first
// needs it.
FontId GdiCanvas::open_font(const FontSpec& request) {
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i].request == request) return static_cast<FontId>(i + 1);
  Font f;
  f.request = request;
  // 12 points become 12 * 96 / 72 = 16 pixels, stored as -16.
  f.description.lfHeight = -MulDiv(request.points, kDotsPerInch, kPointsPerInch);
  f.description.lfWeight = request.weight;
  f.description.lfOutPrecision = OUT_TT_PRECIS;
  f.description.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring face = gbk_to_wide(request.face);
  // A longer face name is cut, leaving the last place for the terminating zero.
  const size_t length = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), length, f.description.lfFaceName);
  fonts_.push_back(f);
  return static_cast<FontId>(fonts_.size());
}

// Ids and requests survive; only the handles go, so the next use of each font looks for its face
// among the installed ones again.
void GdiCanvas::forget_font_matches() {
  SelectObject(dc(), initial_font_);
  for (const GdiView& v : views_) SelectObject(v.dc, initial_font_);
  for (auto& f : fonts_) {
    for (const Sized& s : f.handles) DeleteObject(s.handle);
    f.handles.clear();
  }
}

namespace {

// The first face enumerated answers the question; enumeration stops there.
int CALLBACK note_face_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool face_installed(HDC dc, const wchar_t* face) {
  // An empty name would make the enumeration run over all faces and so always report a match.
  if (face[0] == L'\0') return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  // Copies the whole array, so face must point to LF_FACESIZE characters and not just to a short
  // string.
  std::copy_n(face, LF_FACESIZE, query.lfFaceName);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, &note_face_found, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

// Our texts are Chinese: where the face asked for is missing, the system's
// substitute is asked to have the GB2312 characters. At another scale the
// font is made at the scaled height, so its glyphs are rasterised there.
HFONT GdiCanvas::font(FontId id, double scale) {
  if (id <= 0 || static_cast<size_t>(id) > fonts_.size()) return nullptr;
  Font& f = fonts_[static_cast<size_t>(id - 1)];
  // The handle for scale 1 is made first whatever scale is asked for, and stays at the front: it
  // settles the character set once, and other scales copy its description.
  if (f.handles.empty()) {
    LOGFONTW description = f.description;
    description.lfCharSet = face_installed(dc(), description.lfFaceName) ? DEFAULT_CHARSET : GB2312_CHARSET;
    HFONT handle = CreateFontIndirectW(&description);
    if (!handle) return nullptr;
    f.handles.push_back(Sized{1, handle});
  }
  for (const Sized& s : f.handles)
    if (s.scale == scale) return s.handle;
  LOGFONTW description{};
  GetObjectW(f.handles.front().handle, sizeof description, &description);
  // The height is rounded at scale 1 and again after scaling: 10 points give 13, and at scale 1.5
  // that is 19.5, so -20.
  description.lfHeight =
      -static_cast<LONG>(std::lround(MulDiv(f.request.points, kDotsPerInch, kPointsPerInch) * scale));
  HFONT handle = CreateFontIndirectW(&description);
  // A failure is not remembered, so the next draw tries again.
  if (handle) f.handles.push_back(Sized{scale, handle});
  return handle;
}

ImageId GdiCanvas::load_png(std::span<const uint8_t> png) {
  auto pixels = decoder_.decode(png);
  if (!pixels) return 0;
  void* bits = nullptr;
  HBITMAP bitmap = make_dib(picture_dc_, pixels->width, pixels->height, &bits);
  if (!bitmap) return 0;
  // Rows of 32-bit pixels need no padding in a DIB, so the decoded pixels can be copied in one
  // run.
  std::copy(pixels->bgra.begin(), pixels->bgra.end(), static_cast<uint8_t*>(bits));
  // The pixel pointer is kept for resample() and stays good as long as the bitmap, which owns the
  // memory.
  pictures_.push_back(Picture{bitmap, static_cast<const uint8_t*>(bits), Size{pixels->width, pixels->height}, {}});
  return static_cast<ImageId>(pictures_.size());
}

GdiCanvas::Picture* GdiCanvas::picture(ImageId id) {
  // Id 0, which a failed load_png() returns, finds no picture, so drawing it does nothing.
  if (id <= 0 || static_cast<size_t>(id) > pictures_.size()) return nullptr;
  return &pictures_[static_cast<size_t>(id - 1)];
}

}  // namespace runtime::win32
