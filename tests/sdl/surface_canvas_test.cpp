#include "surface_canvas.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace runtime {
namespace {

constexpr Colour kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;
constexpr const char* kBlocksFamily = "Qhsy Test Blocks";

// The block font at 75 points is 100 pixels per em at 96 dpi: every glyph a
// solid block 40 x 70 pixels, 10 pixels from the pen, advancing 60; the line
// is 100 pixels high with the baseline 80 pixels down.
const FontSpec kBlocks{kBlocksFamily, 75, 400};
constexpr int kBlockW = 40, kBlockH = 70, kBlockLeft = 10, kAdvance = 60, kLineH = 100, kBlockTop = 10;

// The bounding box of the pixels of colour c within area.
Rect bounds_of(const SurfaceCanvas& canvas, Colour c, const Rect& area) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x)
      if (canvas.pixel(x, y) == c) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A PNG of w x h pixels from a pixel function, encoded by SDL_image.
std::vector<uint8_t> make_png(int w, int h, Colour (*colour_at)(int, int)) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour c = colour_at(x, y);
      SDL_Rect px{x, y, 1, 1};
      SDL_FillRect(s, &px, SDL_MapRGB(s->format, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  std::vector<uint8_t> out(64 * 1024 + static_cast<size_t>(w * h * 4));
  SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
  EXPECT_EQ(IMG_SavePNG_RW(s, rw, 0), 0);
  out.resize(static_cast<size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return out;
}

Colour quadrants(int x, int y) {
  static constexpr Colour kQuadrant[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
  return kQuadrant[y][x];
}

TEST(SurfaceCanvas, FillAndOutlineStayInsideTheirRectAndTheClip) {
  SurfaceCanvas canvas(Size{100, 80});
  canvas.outline(Rect{10, 10, 30, 20}, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 100, 80}), (Rect{10, 10, 30, 20}));
  for (const auto& [x, y, c] : std::vector<std::tuple<int, int, Colour>>{
           {10, 10, kWhite}, {39, 29, kWhite}, {20, 29, kWhite}, {39, 20, kWhite},  // the edges
           {11, 11, kBlack}, {38, 28, kBlack}, {25, 20, kBlack}}) {                  // one pixel wide
    EXPECT_EQ(canvas.pixel(x, y), c) << x << "," << y;
  }

  canvas.set_clip(Rect{50, 0, 20, 40});
  canvas.fill(Rect{0, 0, 100, 80}, kRed);
  canvas.outline(Rect{0, 0, 100, 80}, kGreen);
  EXPECT_EQ(bounds_of(canvas, kRed, Rect{0, 0, 100, 80}), (Rect{50, 1, 20, 39}));
  EXPECT_EQ(bounds_of(canvas, kGreen, Rect{0, 0, 100, 80}), (Rect{50, 0, 20, 1}));
  EXPECT_EQ(canvas.pixel(10, 10), kWhite);

  canvas.fill(Rect{50, 0, 20, 40}, kNoColour);  // no colour draws nothing
  EXPECT_EQ(canvas.pixel(55, 5), kRed);
  EXPECT_EQ(canvas.pixel(100, 0), kNoColour);
}

class CanvasText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SurfaceCanvas::add_font_file(QHSY_TEST_FONT)); }
  static void TearDownTestSuite() { SurfaceCanvas::remove_font_file(QHSY_TEST_FONT); }

  SurfaceCanvas canvas{Size{400, 200}};
  FontId blocks = canvas.open_font(kBlocks);
};

TEST_F(CanvasText, DrawsCentredOrFromTheLeftAndVerticallyCentred) {
  ASSERT_EQ(canvas.font_file(blocks), QHSY_TEST_FONT);
  const Rect box{20, 30, 300, 140};
  const int top = box.y + (box.h - kLineH) / 2 + kBlockTop;

  canvas.text(blocks, "0", box, Align::Left, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}), (Rect{box.x + kBlockLeft, top, kBlockW, kBlockH}));

  canvas.fill(box, kBlack);
  canvas.text(blocks, "00", box, Align::Centre, kGreen);
  const int width = 2 * kAdvance;
  EXPECT_EQ(canvas.text_width(blocks, "00"), width);
  const Rect drawn = bounds_of(canvas, kGreen, Rect{0, 0, 400, 200});
  EXPECT_EQ(drawn, (Rect{box.x + (box.w - width) / 2 + kBlockLeft, top, kAdvance + kBlockW, kBlockH}));
}

TEST_F(CanvasText, IsClippedToItsBoxAndTheClip) {
  canvas.text(blocks, "0000", Rect{0, 0, 140, 200}, Align::Left, kWhite);
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}).w, 140 - kBlockLeft);

  canvas.fill(Rect{0, 0, 400, 200}, kBlack);
  canvas.set_clip(Rect{0, 0, 400, 100});
  canvas.text(blocks, "0", Rect{0, 0, 400, 200}, Align::Left, kWhite);
  const Rect drawn = bounds_of(canvas, kWhite, Rect{0, 0, 400, 200});
  EXPECT_EQ(drawn.y + drawn.h, 100);
}

TEST_F(CanvasText, SizesOfOneFaceTakeTurnsWithoutMixingUp) {
  const FontId twice = canvas.open_font(FontSpec{kBlocksFamily, 150, 400});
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
  EXPECT_GT(bounds_of(canvas, kWhite, Rect{0, 0, 400, 200}).w, kBlockW);
}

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
  EXPECT_EQ(canvas.text_width(99, "00"), 0);
}

// True if the first face of the font file has a glyph for c.
bool covers(const std::string& file, FcChar32 c) {
  FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, nullptr);
  FcCharSet* set = nullptr;
  const bool has = face && FcPatternGetCharSet(face, FC_CHARSET, 0, &set) == FcResultMatch && FcCharSetHasChar(set, c);
  if (face) FcPatternDestroy(face);
  return has;
}

TEST(SurfaceCanvasFonts, AMissingFaceFallsBackToOneWithChineseCharacters) {
  SurfaceCanvas canvas(Size{10, 10});
  const FontId missing = canvas.open_font(FontSpec{"Î¢ÈíÑÅºÚ", 36, 700});  // 微软雅黑
  const std::string file = canvas.font_file(missing);
  ASSERT_FALSE(file.empty());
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
  EXPECT_EQ(canvas.load_png(png), id);
  EXPECT_EQ(canvas.image_size(id), (Size{2, 2}));

  canvas.image(id, Rect{10, 20, 40, 30});
  EXPECT_EQ(bounds_of(canvas, kRed, Rect{0, 0, 100, 100}), (Rect{10, 20, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kGreen, Rect{0, 0, 100, 100}), (Rect{30, 20, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kBlue, Rect{0, 0, 100, 100}), (Rect{10, 35, 20, 15}));
  EXPECT_EQ(bounds_of(canvas, kWhite, Rect{0, 0, 100, 100}), (Rect{30, 35, 20, 15}));

  canvas.set_clip(Rect{0, 0, 61, 61});
  canvas.image(id, Rect{60, 60, 2, 2});  // same size: copied, and clipped
  EXPECT_EQ(canvas.pixel(60, 60), kRed);
  EXPECT_EQ(canvas.pixel(61, 61), kBlack);
}

TEST(SurfaceCanvasImages, BytesWithoutAPngHeaderGiveNoImage) {
  SurfaceCanvas canvas(Size{10, 10});
  const std::vector<uint8_t> png = make_png(2, 2, quadrants);
  const std::vector<uint8_t> no_header(png.begin() + 8, png.end());
  EXPECT_EQ(canvas.load_png(no_header), 0);
  EXPECT_EQ(canvas.load_png({}), 0);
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
  reread.set_target(back);
  EXPECT_EQ(reread.size(), (Size{20, 10}));
  EXPECT_EQ(reread.pixel(6, 6), kGreen);
  EXPECT_EQ(reread.pixel(4, 4), kBlack);
  reread.set_target(nullptr);
  SDL_FreeSurface(back);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace runtime
