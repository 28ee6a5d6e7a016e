#include "gdi_canvas.h"

#include <algorithm>

#include "wide_text.h"

namespace runtime::win32 {
namespace {

// Sizes are in points at 96 dots per inch; a negative height asks GDI for
// the character height rather than the cell height.
constexpr int kDotsPerInch = 96;
constexpr int kPointsPerInch = 72;

RECT to_rect(const Rect& r) { return RECT{r.x, r.y, r.x + r.w, r.y + r.h}; }

// A top-down 32-bit DIB section; its pixels belong to the bitmap.
HBITMAP make_dib(HDC dc, int32_t width, int32_t height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

GdiCanvas::GdiCanvas() : dc_(CreateCompatibleDC(nullptr)), picture_dc_(CreateCompatibleDC(nullptr)) {
  SetBkMode(dc_, TRANSPARENT);
  initial_font_ = GetCurrentObject(dc_, OBJ_FONT);
}

GdiCanvas::~GdiCanvas() {
  SelectObject(dc_, initial_font_);
  if (initial_bitmap_) SelectObject(dc_, initial_bitmap_);
  if (buffer_) DeleteObject(buffer_);
  for (auto& f : fonts_)
    if (f.handle) DeleteObject(f.handle);
  for (auto& p : pictures_) DeleteObject(p.bitmap);
  DeleteDC(picture_dc_);
  DeleteDC(dc_);
}

bool GdiCanvas::resize(Size size) {
  void* bits = nullptr;
  HBITMAP fresh = make_dib(dc_, std::max(size.w, 1), std::max(size.h, 1), &bits);
  if (!fresh) return false;
  HGDIOBJ previous = SelectObject(dc_, fresh);
  if (buffer_) {
    DeleteObject(buffer_);
  } else {
    initial_bitmap_ = previous;
  }
  buffer_ = fresh;
  size_ = size;
  return true;
}

void GdiCanvas::set_clip(const Rect& r) {
  SelectClipRgn(dc_, nullptr);
  IntersectClipRect(dc_, r.x, r.y, r.x + r.w, r.y + r.h);
}

void GdiCanvas::fill(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0) return;
  SetDCBrushColor(dc_, c);
  const RECT rect = to_rect(r);
  FillRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void GdiCanvas::outline(const Rect& r, Colour c) {
  if (c == kNoColour || r.w <= 0 || r.h <= 0) return;
  SetDCBrushColor(dc_, c);
  const RECT rect = to_rect(r);
  FrameRect(dc_, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void GdiCanvas::text(FontId font_id, std::string_view gbk, const Rect& box, Align align, Colour c) {
  if (c == kNoColour || gbk.empty()) return;
  HFONT handle = font(font_id);
  if (!handle) return;
  const std::wstring wide = gbk_to_wide(gbk);
  SelectObject(dc_, handle);
  SetTextColor(dc_, c);
  RECT rect = to_rect(box);
  const UINT horizontal = align == Align::Centre ? DT_CENTER : DT_LEFT;
  DrawTextW(dc_, wide.c_str(), static_cast<int>(wide.size()), &rect,
            horizontal | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

int32_t GdiCanvas::text_width(FontId font_id, std::string_view gbk) {
  HFONT handle = font(font_id);
  if (!handle || gbk.empty()) return 0;
  const std::wstring wide = gbk_to_wide(gbk);
  SelectObject(dc_, handle);
  SIZE extent{};
  if (!GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &extent)) return 0;
  return extent.cx;
}

void GdiCanvas::image(ImageId image_id, const Rect& dest) {
  const Picture* p = picture(image_id);
  if (!p || dest.w <= 0 || dest.h <= 0) return;
  HGDIOBJ previous = SelectObject(picture_dc_, p->bitmap);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc_, dest.x, dest.y, dest.w, dest.h, picture_dc_, 0, 0, p->size.w, p->size.h, blend);
  SelectObject(picture_dc_, previous);
}

FontId GdiCanvas::open_font(const FontSpec& request) {
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i].request == request) return static_cast<FontId>(i + 1);
  Font f;
  f.request = request;
  f.description.lfHeight = -MulDiv(request.points, kDotsPerInch, kPointsPerInch);
  f.description.lfWeight = request.weight;
  f.description.lfOutPrecision = OUT_TT_PRECIS;
  f.description.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring face = gbk_to_wide(request.face);
  const size_t length = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), length, f.description.lfFaceName);
  fonts_.push_back(f);
  return static_cast<FontId>(fonts_.size());
}

void GdiCanvas::forget_font_matches() {
  SelectObject(dc_, initial_font_);
  for (auto& f : fonts_) {
    if (f.handle) DeleteObject(f.handle);
    f.handle = nullptr;
  }
}

namespace {

// The first face enumerated answers the question; enumeration stops there.
int CALLBACK note_face_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool face_installed(HDC dc, const wchar_t* face) {
  if (face[0] == L'\0') return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  std::copy_n(face, LF_FACESIZE, query.lfFaceName);
  bool found = false;
  EnumFontFamiliesExW(dc, &query, &note_face_found, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

}  // namespace

// Our texts are Chinese: where the face asked for is missing, the system's
// substitute is asked to have the GB2312 characters.
HFONT GdiCanvas::font(FontId id) {
  if (id <= 0 || static_cast<size_t>(id) > fonts_.size()) return nullptr;
  Font& f = fonts_[static_cast<size_t>(id - 1)];
  if (!f.handle) {
    LOGFONTW description = f.description;
    description.lfCharSet = face_installed(dc_, description.lfFaceName) ? DEFAULT_CHARSET : GB2312_CHARSET;
    f.handle = CreateFontIndirectW(&description);
  }
  return f.handle;
}

ImageId GdiCanvas::load_png(std::span<const uint8_t> png) {
  auto pixels = decoder_.decode(png);
  if (!pixels) return 0;
  void* bits = nullptr;
  HBITMAP bitmap = make_dib(picture_dc_, pixels->width, pixels->height, &bits);
  if (!bitmap) return 0;
  std::copy(pixels->bgra.begin(), pixels->bgra.end(), static_cast<uint8_t*>(bits));
  pictures_.push_back(Picture{bitmap, Size{pixels->width, pixels->height}});
  return static_cast<ImageId>(pictures_.size());
}

const GdiCanvas::Picture* GdiCanvas::picture(ImageId id) const {
  if (id <= 0 || static_cast<size_t>(id) > pictures_.size()) return nullptr;
  return &pictures_[static_cast<size_t>(id - 1)];
}

}  // namespace runtime::win32
