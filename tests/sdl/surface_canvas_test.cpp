/*
 * Draws through SurfaceCanvas and reads pixels back to check where rectangles, text and pictures
 * land, at scale 1 and at other scales. Most tests paint in one of a few plain colours and compare
 * the bounding box of that colour with a place worked out by hand. Views hands the canvas several
 * surfaces at once, and CanvasText registers a font of solid blocks so that text has exact edges.
 * The picture tests encode small PNGs in memory and load them again. Registered font files are
 * shared by all canvases, so a test that adds one must also remove it.
 */
#include "surface_canvas.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace runtime {
namespace {

// A Colour holds red in its low byte, then green, then blue: 0x0000FF is red and 0xFF0000 is blue.
constexpr Colour kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
constexpr const char* kBlocksFamily = "Qhsy Test Blocks";

// The block font at 75 points is 100 pixels per em at 96 dpi: every glyph a
// solid block 40 x 70 pixels, 10 pixels from the pen, advancing 60; the line
// is 100 pixels high with the baseline 80 pixels down.
const FontSpec kBlocks{kBlocksFamily, 75, 400};
// The block's top follows from the baseline: 80 pixels down less a height of 70 leaves 10.
constexpr int kBlockW = 40, kBlockH = 70, kBlockLeft = 10, kAdvance = 60, kLineH = 100, kBlockTop = 10;

// The bounding box of the pixels of colour c within area.
Rect bounds_of(const SurfaceCanvas& canvas, Colour c, const Rect& area) {
  // The start values lie beyond every pixel, so the first match sets all four; x1 still at -1
  // afterwards means that nothing matched, and the result is an empty Rect.
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x)
      if (canvas.pixel(x, y) == c) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  // Both corners are inclusive, hence the + 1: matches from x 10 to x 39 are 30 wide.
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The surface as a PNG, encoded by SDL_image; frees the surface.
std::vector<uint8_t> encoded(SDL_Surface* s) {
  // The memory stream cannot grow, so the buffer is made larger than the raw pixels: a 2 x 2
  // picture gets 65536 + 16 bytes.
  std::vector<uint8_t> out(64 * 1024 + static_cast<size_t>(s->w * s->h * 4));
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  // The last argument 0 keeps the stream open, because its position is still needed for the length
  // of the PNG.
  EXPECT_EQ(IMG_SavePNG_RW(s, rw, 0), 0);
  out.resize(static_cast<size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return out;
}

// A PNG of w x h pixels from a pixel function.
std::vector<uint8_t> make_png(int w, int h, Colour (*colour_at)(int, int)) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour c = colour_at(x, y);
      SDL_Rect px{x, y, 1, 1};
      // The colour is taken apart from the low byte up, since SDL_MapRGB wants red, green and blue
      // as separate values.
      SDL_FillRect(s, &px, SDL_MapRGB(s->format, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  return encoded(s);
}

// Gives red and green in the upper row, blue and white in the lower. The table has two rows and
// two columns, so it serves 2 x 2 pictures and no larger ones.
Colour quadrants(int x, int y) {
  static constexpr Colour kQuadrant[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
  return kQuadrant[y][x];
}

TEST(SurfaceCanvas, FillAndOutlineStayInsideTheirRectAndTheClip) {
  SurfaceCanvas canvas(Size{100, 80});
  // The outline lies within its rect: from x 10 and y 10 to x 39 and y 29, both included.
  canvas.outline(Rect{10, 10, 30, 20}, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 100, 80}), (Rect{10, 10, 30, 20}));
  for (const auto& [x, y, c] : std::vector<std::tuple<int, int, Colour>>{{10, 10, kWhite},
                                                                         {39, 29, kWhite},
                                                                         {20, 29, kWhite},
                                                                         {39, 20, kWhite},  // the edges
                                                                         {11, 11, kBlack},
                                                                         {38, 28, kBlack},
                                                                         {25, 20, kBlack}}) {  // one pixel wide
    EXPECT_EQ(canvas.pixel(x, y), c) << x << "," << y;
  }

  canvas.set_clip(Rect{50, 0, 20, 40});
  canvas.fill(Rect{0, 0, 100, 80}, kRed);
  canvas.outline(Rect{0, 0, 100, 80}, kGreen);
  // The clip lets through 40 rows, and the green outline, drawn later, covers the first of them;
  // red keeps 39 rows from y 1. The outline's other three edges fall outside the clip.
  EXPECT_EQ(bounds_of(canvas, kRed, Rect{0, 0, 100, 80}), (Rect{50, 1, 20, 39}));
  EXPECT_EQ(bounds_of(canvas, kGreen, Rect{0, 0, 100, 80}), (Rect{50, 0, 20, 1}));
  EXPECT_EQ(canvas.pixel(10, 10), kWhite);

  canvas.fill(Rect{50, 0, 20, 40}, kNoColour);  // no colour draws nothing
  EXPECT_EQ(canvas.pixel(55, 5), kRed);
  // x 100 is one past the last column, and reading there gives no colour instead of a pixel.
  EXPECT_EQ(canvas.pixel(100, 0), kNoColour);
}

// Surfaces owned by a test, drawn into through the canvas's views.
class Views : public ::testing::Test {
 protected:
  ~Views() override {
    // The canvas is still alive in this destructor body, so it lets go of the surfaces before they
    // are freed.
    canvas.set_target(nullptr);
    for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
  }
  SDL_Surface* surface(int w, int h) {
    surfaces.push_back(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(surfaces.back(), nullptr, 0);
    return surfaces.back();
  }
  // What view i's surface shows, read through a canvas of its own.
  Rect bounds_in(size_t i, Colour c) {
    // The canvas that reads has this surface as its single target at scale 1, so its coordinates
    // are device pixels whatever scale the surface was drawn at.
    SurfaceCanvas look;
    look.set_target(surfaces.at(i));
    return bounds_of(look, c, Rect{0, 0, surfaces[i]->w, surfaces[i]->h});
  }
  Colour pixel_in(size_t i, int x, int y) {
    SurfaceCanvas look;
    look.set_target(surfaces.at(i));
    return look.pixel(x, y);
  }

  std::vector<SDL_Surface*> surfaces;
  SurfaceCanvas canvas;
};

TEST_F(Views, EveryDrawingLandsInEachViewAtItsScaleAndOrigin) {
  // The braces are evaluated from left to right, so view i draws into surfaces[i], which the
  // checks below rely on.
  const std::vector<CanvasView> views = {{surface(100, 80)}, {surface(300, 240), 2, 20, 10}, {surface(200, 160), 1.5}};
  canvas.set_views(views);
  canvas.fill(Rect{10, 10, 30, 20}, kRed);
  canvas.outline(Rect{50, 40, 11, 7}, kGreen);
  struct Case {
    Rect fill, outline;
    int edge;  // device pixels across the outline's left edge
  };
  // A view multiplies by its scale and then adds its origin. In the second view the fill's x 10
  // becomes 10 * 2 + 20 = 40 and its y 10 becomes 10 * 2 + 10 = 30. In the third the outline ends
  // at floor(61 * 1.5) = 91, so it is 91 - 75 = 16 wide.
  const Case cases[] = {
      {{10, 10, 30, 20}, {50, 40, 11, 7}, 1},
      {{40, 30, 60, 40}, {120, 90, 22, 14}, 2},
      {{15, 15, 45, 30}, {75, 60, 16, 10}, 1},  // 50 * 1.5 = 75 up to floor(51 * 1.5) = 76
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(bounds_in(i, kRed), cases[i].fill) << "view " << i;
    EXPECT_EQ(device_rect(views[i], Rect{10, 10, 30, 20}), cases[i].fill) << "view " << i;
    EXPECT_EQ(bounds_in(i, kGreen), cases[i].outline) << "view " << i;
    const Rect o = cases[i].outline;
    // Half way down, the row misses the top and bottom edges, so these two pixels are the last one
    // of the left edge and the first one inside it.
    EXPECT_EQ(pixel_in(i, o.x + cases[i].edge - 1, o.y + o.h / 2), kGreen) << "view " << i;
    EXPECT_EQ(pixel_in(i, o.x + cases[i].edge, o.y + o.h / 2), kBlack) << "view " << i;
  }
}

// Each edge is rounded down by itself, so neighbours share the rounded edge. A strip's device
// width therefore depends on where it starts, not just on its logical width.
TEST_F(Views, RectsThatMeetLogicallyMeetOnEveryScaleWithoutGapOrOverlap) {
  for (const double scale : {1.5, 1.25, 0.75, 3.0}) {
    SDL_Surface* s = surface(100, 10);
    const CanvasView view{s, scale, 3, 0};
    canvas.set_views(std::span(&view, 1));
    // Strips of widths 1, 2, 3, 1, 2, 3, ... in turns of three colours.
    static constexpr Colour kTurns[] = {kRed, kGreen, kBlue};
    std::vector<int> width_of(3);
    int32_t x = 0, n = 0;
    // A strip is at most 3 wide, so the last one ends below device pixel 90, and with the origin
    // of 3 it still fits on the surface of 100.
    for (; scale * (x + 3) < 90; ++n) {
      const int32_t w = n % 3 + 1;
      canvas.fill(Rect{x, 0, w, 2}, kTurns[n % 3]);
      // At scale 1.5 the edges 0, 1, 3, 6 land on 0, 1, 4, 9, so the first strips are 1, 3 and 5
      // device pixels wide. At 0.75 the first strip comes to 0.
      width_of[static_cast<size_t>(n % 3)] += static_cast<int>(std::floor((x + w) * scale) - std::floor(x * scale));
      x += w;
    }
    std::vector<int> seen(3);
    // The strips begin at the view's origin, 3, and should cover every device pixel up to the
    // rounded end of the last one.
    for (int dx = 3; dx < 3 + static_cast<int>(std::floor(x * scale)); ++dx) {
      const Colour c = pixel_in(surfaces.size() - 1, dx, 0);
      const auto at = std::find(std::begin(kTurns), std::end(kTurns), c);
      ASSERT_NE(at, std::end(kTurns)) << "a gap at device x " << dx << ", scale " << scale;
      ++seen[static_cast<size_t>(at - std::begin(kTurns))];
    }
    EXPECT_EQ(seen, width_of) << "scale " << scale;  // an overlap would hide part of a strip
    // The pixels just before the first strip and just after the last must stay untouched.
    EXPECT_EQ(pixel_in(surfaces.size() - 1, 2, 0), kBlack);
    EXPECT_EQ(pixel_in(surfaces.size() - 1, 3 + static_cast<int>(std::floor(x * scale)), 0), kBlack);
  }
}

TEST_F(Views, TheClipMapsLikeARectAndStartsOverEveryView) {
  const std::vector<CanvasView> views = {{surface(40, 30)}, {surface(90, 70), 2, 5, 5}};
  canvas.set_views(views);
  canvas.fill(Rect{-100, -100, 1000, 1000}, kWhite);  // the clip covers both surfaces whole
  EXPECT_EQ(bounds_in(0, kWhite), (Rect{0, 0, 40, 30}));
  EXPECT_EQ(bounds_in(1, kWhite), (Rect{0, 0, 90, 70}));

  canvas.set_clip(Rect{5, 6, 10, 4});
  canvas.fill(Rect{0, 0, 40, 30}, kRed);
  EXPECT_EQ(bounds_in(0, kRed), (Rect{5, 6, 10, 4}));
  // With scale 2 and origin 5, 5 the clip starts at 5 * 2 + 5 = 15 and 6 * 2 + 5 = 17, and its
  // size doubles to 20 x 8.
  EXPECT_EQ(bounds_in(1, kRed), (Rect{15, 17, 20, 8}));

  canvas.set_target(surfaces[0]);  // one view at scale 1 again: the other is left alone
  canvas.fill(Rect{0, 0, 40, 30}, kBlue);
  EXPECT_EQ(bounds_in(0, kBlue), (Rect{0, 0, 40, 30}));
  EXPECT_EQ(bounds_in(1, kBlue), (Rect{}));
}

TEST_F(Views, AnOffscreenCanvasAtAScaleOwnsItsDevicePixels) {
  SurfaceCanvas scaled;
  ASSERT_TRUE(scaled.resize(Size{30, 20}, 1.5));
  // The size reported is in device pixels, 30 * 1.5 by 20 * 1.5, while drawing goes on in logical
  // ones.
  EXPECT_EQ(scaled.size(), (Size{45, 30}));
  scaled.fill(Rect{10, 0, 20, 20}, kGreen);
  EXPECT_EQ(bounds_of(scaled, kGreen, Rect{0, 0, 45, 30}), (Rect{15, 0, 30, 30}));
  // A scale of 0 is refused.
  EXPECT_FALSE(scaled.resize(Size{30, 20}, 0));
}

class CanvasText : public ::testing::Test {
 protected:
  // The font is added once for the whole suite, and before any fixture exists, because each
  // fixture opens it while its members are being built.
  static void SetUpTestSuite() { ASSERT_TRUE(SurfaceCanvas::add_font_file(QHSY_TEST_FONT)); }
  static void TearDownTestSuite() { SurfaceCanvas::remove_font_file(QHSY_TEST_FONT); }

  SurfaceCanvas canvas{Size{400, 200}};
  // Must stay declared after canvas, which its initialiser uses.
  FontId blocks = canvas.open_font(kBlocks);
};

TEST_F(CanvasText, DrawsCentredOrFromTheLeftAndVerticallyCentred) {
  // Every number below assumes the block font; with a substitute face the positions would mean
  // nothing, so the test stops here.
  ASSERT_EQ(canvas.font_file(blocks), QHSY_TEST_FONT);
  const Rect box{20, 30, 300, 140};
  // The line is centred in the box and the block sits 10 below the line's top: 30 + (140 - 100) /
  // 2 + 10 = 60.
  const int top = box.y + (box.h - kLineH) / 2 + kBlockTop;

  canvas.text(blocks, "0", box, Align::Left, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}), (Rect{box.x + kBlockLeft, top, kBlockW, kBlockH}));

  canvas.fill(box, kBlack);
  canvas.text(blocks, "00", box, Align::Centre, kGreen);
  const int width = 2 * kAdvance;
  EXPECT_EQ(canvas.text_width(blocks, "00"), width);
  const Rect drawn = bounds_of(canvas, kGreen, Rect{0, 0, 400, 200});
  // Two blocks span one advance and one block, 60 + 40 = 100, since the gaps at either end are not
  // painted. They start at 20 + (300 - 120) / 2 + 10 = 120.
  EXPECT_EQ(drawn, (Rect{box.x + (box.w - width) / 2 + kBlockLeft, top, kAdvance + kBlockW, kBlockH}));
}

TEST_F(CanvasText, AtAScaleTakesTheSamePlaceAtThatScaleAndMeasuresInLogicalPixels) {
  const Rect box{20, 30, 300, 140};
  const int top = box.y + (box.h - kLineH) / 2 + kBlockTop;
  for (const int scale : {2, 3}) {
    SurfaceCanvas scaled;
    // The canvas keeps its logical 400 x 200, so the same boxes can be used at both scales and
    // just the expected pixels are multiplied.
    ASSERT_TRUE(scaled.resize(Size{400, 200}, scale));
    const FontId id = scaled.open_font(kBlocks);
    scaled.text(id, "0", box, Align::Left, kWhite);
    scaled.text(id, "00", Rect{box.x, 100, box.w, kLineH}, Align::Centre, kGreen);
    EXPECT_EQ(bounds_of(scaled, kWhite, Rect{0, 0, 400 * scale, 200 * scale}),
              (Rect{(box.x + kBlockLeft) * scale, top * scale, kBlockW * scale, kBlockH * scale}))
        << "scale " << scale;
    EXPECT_EQ(bounds_of(scaled, kGreen, Rect{0, 0, 400 * scale, 200 * scale}),
              (Rect{(box.x + (box.w - 2 * kAdvance) / 2 + kBlockLeft) * scale, (100 + kBlockTop) * scale,
                    (kAdvance + kBlockW) * scale, kBlockH * scale}))
        << "scale " << scale;
    // Measured in logical pixels, the width stays 120 at either scale, so a layout need not know
    // the scale.
    EXPECT_EQ(scaled.text_width(id, "00"), 2 * kAdvance);
  }
}

TEST_F(CanvasText, IsClippedToItsBoxAndTheClip) {
  canvas.text(blocks, "0000", Rect{0, 0, 140, 200}, Align::Left, kWhite);
  // The third block would run from x 130 to 170 and is cut at the box's edge, 140; the drawn part
  // reaches from 10 to 140.
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}).w, 140 - kBlockLeft);

  canvas.fill(Rect{0, 0, 400, 200}, kBlack);
  canvas.set_clip(Rect{0, 0, 400, 100});
  canvas.text(blocks, "0", Rect{0, 0, 400, 200}, Align::Left, kWhite);
  const Rect drawn = bounds_of(canvas, kWhite, Rect{0, 0, 400, 200});
  // Unclipped, the block would run from y 60 to 130; the clip ends it at 100.
  EXPECT_EQ(drawn.y + drawn.h, 100);
}

TEST_F(CanvasText, SizesOfOneFaceTakeTurnsWithoutMixingUp) {
  const FontId twice = canvas.open_font(FontSpec{kBlocksFamily, 150, 400});
  // In the second round each size is used again after the other, which would show a size left over
  // from the previous call.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(canvas.text_width(blocks, "0"), kAdvance);
    EXPECT_EQ(canvas.text_width(twice, "0"), 2 * kAdvance);
  }
  canvas.text(twice, "0", Rect{0, 0, 400, 200}, Align::Left, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}).h, 2 * kBlockH);
}

TEST_F(CanvasText, BoldIsSynthesisedForAFaceWithoutABoldCut) {
  const FontId bold = canvas.open_font(FontSpec{kBlocksFamily, 75, 700});
  ASSERT_EQ(canvas.font_file(bold), QHSY_TEST_FONT);
  canvas.text(bold, "0", Rect{0, 0, 400, 200}, Align::Left, kWhite);
  // The regular block is 40 wide, so a wider one from the same file means that the strokes were
  // thickened.
  EXPECT_GT(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}).w, kBlockW);
}

// Uses no fixture, because the font must be absent at first. CanvasText removes it again when its
// suite ends, so this holds even if that suite ran earlier in the same process.
TEST(SurfaceCanvasFonts, AFamilyResolvesWhileItsFileIsAdded) {
  SurfaceCanvas canvas(Size{10, 10});
  const FontId id = canvas.open_font(kBlocks);
  EXPECT_EQ(canvas.open_font(kBlocks), id);
  const std::string fallback = canvas.font_file(id);
  EXPECT_FALSE(fallback.empty());  // fontconfig stands something in for a missing face
  EXPECT_NE(fallback, QHSY_TEST_FONT);

  ASSERT_TRUE(SurfaceCanvas::add_font_file(QHSY_TEST_FONT));
  EXPECT_EQ(canvas.font_file(id), QHSY_TEST_FONT);  // the id handed out before now finds it
  ASSERT_TRUE(SurfaceCanvas::remove_font_file(QHSY_TEST_FONT));
  EXPECT_EQ(canvas.font_file(id), fallback);
  EXPECT_FALSE(SurfaceCanvas::remove_font_file(QHSY_TEST_FONT));
  EXPECT_FALSE(SurfaceCanvas::add_font_file("/nonexistent/font.ttf"));
}

TEST(SurfaceCanvasFonts, GbkFamilyNamesAndTheDefaultFaceResolve) {
  const char* wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  if (!std::filesystem::exists(wqy)) GTEST_SKIP() << "fonts-wqy-microhei is not installed";
  SurfaceCanvas canvas(Size{10, 10});
  EXPECT_EQ(canvas.font_file(canvas.open_font(FontSpec{"\xCE\xC4\xC8\xAA\xE6\xE4\xCE\xA2\xC3\xD7\xBA\xDA", 12, 400})),
            wqy);  // 文泉驿微米黑
  EXPECT_FALSE(canvas.font_file(canvas.open_font(FontSpec{"", 12, 400})).empty());
  // An id that was not handed out measures as 0 wide.
  EXPECT_EQ(canvas.text_width(99, "00"), 0);
}

// True if the first face of the font file has a glyph for c.
bool covers(const std::string& file, FcChar32 c) {
  // The second argument picks the first face of the file. The pattern returned belongs to the
  // caller and is destroyed below.
  FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, nullptr);
  FcCharSet* set = nullptr;
  // The character set belongs to the pattern, so the answer is worked out before the pattern is
  // destroyed. A file that cannot be read gives a null face, and the result is false.
  const bool has = face && FcPatternGetCharSet(face, FC_CHARSET, 0, &set) == FcResultMatch && FcCharSetHasChar(set, c);
  if (face) FcPatternDestroy(face);
  return has;
}

TEST(SurfaceCanvasFonts, AMissingFaceFallsBackToOneWithChineseCharacters) {
  SurfaceCanvas canvas(Size{10, 10});
  const FontId missing = canvas.open_font(FontSpec{"Î¢ÈíÑÅºÚ", 36, 700});  // 微软雅黑
  const std::string file = canvas.font_file(missing);
  ASSERT_FALSE(file.empty());
  // Skips when neither the chosen file nor this well-known one has the character. Where the latter
  // has it, a poor choice still fails the test.
  if (!covers(file, 0x5012) && !covers("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0x5012))
    GTEST_SKIP() << "no font with Chinese characters is installed";
  EXPECT_TRUE(covers(file, 0x5012)) << file;  // 倒
  // A face that exists is still taken over one with Chinese characters.
  if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")) {
    EXPECT_EQ(canvas.font_file(canvas.open_font(FontSpec{"DejaVu Sans Mono", 12, 400})),
              "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  }
}

TEST(SurfaceCanvasImages, PicturesAreScaledToTheirDestination) {
  SurfaceCanvas canvas(Size{100, 100});
  const std::vector<uint8_t> png = make_png(2, 2, quadrants);
  const ImageId id = canvas.load_png(png);
  ASSERT_NE(id, 0);
  // The same bytes loaded again give the same id.
  EXPECT_EQ(canvas.load_png(png), id);
  EXPECT_EQ(canvas.image_size(id), (Size{2, 2}));

  canvas.image(id, Rect{10, 20, 40, 30});
  // Each source pixel becomes a quarter of the 40 x 30 destination, 20 x 15, with hard edges at
  // scale 1.
  EXPECT_EQ(bounds_of(canvas, kRed, Rect{0, 0, 100, 100}), (Rect{10, 20, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kGreen, Rect{0, 0, 100, 100}), (Rect{30, 20, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kBlue, Rect{0, 0, 100, 100}), (Rect{10, 35, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 100, 100}), (Rect{30, 35, 20, 15}));

  canvas.set_clip(Rect{0, 0, 61, 61});
  canvas.image(id, Rect{60, 60, 2, 2});  // same size: copied, and clipped
  EXPECT_EQ(canvas.pixel(60, 60), kRed);
  // The clip's last column and row are 60, so of the 2 x 2 copy just its red corner is drawn.
  EXPECT_EQ(canvas.pixel(61, 61), kBlack);
}

// A PNG with an alpha channel from a pixel function giving 0xAABBGGRR.
std::vector<uint8_t> make_alpha_png(int w, int h, uint32_t (*argb_at)(int, int)) {
  // In this format the 32-bit value is the pixel itself, alpha included, so it can be stored
  // directly. Rows are stepped by the pitch, which counts bytes and may exceed the width.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch)[x] = argb_at(x, y);
  return encoded(s);
}

TEST(SurfaceCanvasImages, AtAScalePicturesAreScaledSmoothlyOnceAndWithoutDarkFringes) {
  SurfaceCanvas canvas;
  ASSERT_TRUE(canvas.resize(Size{50, 40}, 2));
  canvas.fill(Rect{0, 0, 50, 40}, kRed);
  // Left half transparent black, right half opaque white.
  const ImageId id = canvas.load_png(make_alpha_png(20, 20, [](int x, int) { return x < 10 ? 0u : 0xFFFFFFFFu; }));
  ASSERT_NE(id, 0);
  canvas.image(id, Rect{10, 10, 20, 20});
  // Device row 40 crosses the picture from x 20 to 60: red ground, then a
  // blend of red and white, then white; never darker than the two.
  std::vector<Colour> row;
  for (int x = 20; x < 60; ++x) row.push_back(canvas.pixel(x, 40));
  EXPECT_EQ(row.front(), kRed);
  EXPECT_EQ(row.back(), kWhite);
  // Some pixel must be neither colour: enlarging by repeating pixels would give a sharp step from
  // red to white.
  EXPECT_GT(std::count_if(row.begin(), row.end(), [](Colour c) { return c != kRed && c != kWhite; }), 0)
      << "smooth, not nearest";
  // (Blending rounds by a step or two; black bleeding in would take 50.)
  for (const Colour c : row) EXPECT_GE(c & 0xFF, 250u) << std::hex << c;

  surface::ImageCache cache;
  const ImageId quads = cache.load_png(make_png(2, 2, quadrants));
  SDL_Surface* once = cache.scaled(quads, Size{8, 6});
  ASSERT_NE(once, nullptr);
  // Equal pointers show that the scaled copy was kept and not made a second time. At the picture's
  // own size no copy is made at all.
  EXPECT_EQ(cache.scaled(quads, Size{8, 6}), once);
  EXPECT_EQ(cache.scaled(quads, Size{2, 2}), cache.surface(quads));
  // An empty size or an unknown id gives null.
  EXPECT_EQ(cache.scaled(quads, Size{0, 6}), nullptr);
  EXPECT_EQ(cache.scaled(99, Size{8, 6}), nullptr);
}

TEST(SurfaceCanvasImages, BytesWithoutAPngHeaderGiveNoImage) {
  SurfaceCanvas canvas(Size{10, 10});
  const std::vector<uint8_t> png = make_png(2, 2, quadrants);
  // The first 8 bytes are the PNG signature; all that follows is left intact.
  const std::vector<uint8_t> no_header(png.begin() + 8, png.end());
  EXPECT_EQ(canvas.load_png(no_header), 0);
  EXPECT_EQ(canvas.load_png({}), 0);
  // An id that was never handed out has an empty size, and drawing it leaves the canvas as it was.
  EXPECT_EQ(canvas.image_size(7), (Size{}));
  canvas.image(7, Rect{0, 0, 10, 10});
  EXPECT_EQ(canvas.pixel(0, 0), kBlack);
}

// The pixels are decoded at the first draw: a picture cut short after its
// header has an id and a size, and draws nothing.
TEST(SurfaceCanvasImages, DamagedPixelsDrawNothing) {
  SurfaceCanvas canvas(Size{10, 10});
  std::vector<uint8_t> png = make_png(2, 2, quadrants);
  png.resize(png.size() / 2);
  const ImageId id = canvas.load_png(png);
  ASSERT_NE(id, 0);
  EXPECT_EQ(canvas.image_size(id), (Size{2, 2}));
  // The second round checks that a draw after the failed decoding leaves the canvas black as well.
  for (int i = 0; i < 2; ++i) {
    canvas.image(id, Rect{0, 0, 10, 10});
    EXPECT_EQ(canvas.pixel(0, 0), kBlack);
  }
}

TEST(SurfaceCanvas, SavesWhatItShows) {
  SurfaceCanvas canvas(Size{20, 10});
  canvas.fill(Rect{5, 5, 3, 3}, kGreen);
  const std::string path = ::testing::TempDir() + "surface_canvas_saved.png";
  ASSERT_TRUE(canvas.save_png(path));
  SDL_Surface* back = IMG_Load(path.c_str());
  ASSERT_NE(back, nullptr);
  SurfaceCanvas reread;
  // Wrapping the loaded surface lets size and pixel read the saved file the same way as any
  // canvas.
  reread.set_target(back);
  EXPECT_EQ(reread.size(), (Size{20, 10}));
  EXPECT_EQ(reread.pixel(6, 6), kGreen);
  EXPECT_EQ(reread.pixel(4, 4), kBlack);
  // The test owns the loaded surface, so the canvas is detached before it is freed.
  reread.set_target(nullptr);
  SDL_FreeSurface(back);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace runtime
