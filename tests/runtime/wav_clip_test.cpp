// The RIFF WAVE reader behind the backends' sound: the Win32 backend plays
// what it finds, the headless backend records how long it lasts.
#include "wav_clip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}
void chunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body) {
  out.insert(out.end(), id.begin(), id.end());
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
}

// 16-bit stereo at 22050 Hz: 4-byte blocks.
struct WavBuilder {
  uint16_t tag = 1, channels = 2, align = 4, bits = 16;
  uint32_t rate = 22050, byte_rate = 88200;
  std::vector<uint8_t> samples = std::vector<uint8_t>(4000, 0x11);
  std::vector<uint8_t> before_fmt;  // an extra chunk's body, if any
  bool data_first = false;

  std::vector<uint8_t> fmt() const {
    std::vector<uint8_t> b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, byte_rate);
    put16(b, align);
    put16(b, bits);
    return b;
  }
  std::vector<uint8_t> build() const {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    if (!before_fmt.empty()) chunk(body, "LIST", before_fmt);
    if (data_first) chunk(body, "data", samples);
    chunk(body, "fmt ", fmt());
    if (!data_first) chunk(body, "data", samples);
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
  }
};

TEST(WavClip, ReadsFormatAndSamplesPastOtherChunks) {
  WavBuilder b;
  b.before_fmt = {1, 2, 3};  // odd size: the pad byte must be skipped
  const auto wav = b.build();
  auto clip = read_pcm_clip(wav);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->format.format_tag, 1);
  EXPECT_EQ(clip->format.channels, 2);
  EXPECT_EQ(clip->format.samples_per_second, 22050u);
  EXPECT_EQ(clip->format.bytes_per_second, 88200u);
  EXPECT_EQ(clip->format.block_align, 4);
  EXPECT_EQ(clip->format.bits_per_sample, 16);
  ASSERT_EQ(clip->samples.size(), 4000u);
  EXPECT_EQ(clip->samples.data(), wav.data() + wav.size() - 4000);
  EXPECT_EQ(duration_ms(*clip), 46);  // 4000 bytes at 88200 a second, rounded up
}

TEST(WavClip, RefusesWhatNoDeviceCanPlay) {
  struct Case {
    const char* name;
    void (*change)(WavBuilder&);
  };
  const Case cases[] = {
      {"data before fmt", [](WavBuilder& b) { b.data_first = true; }},
      {"no channels", [](WavBuilder& b) { b.channels = 0; }},
      {"zero rate", [](WavBuilder& b) { b.rate = 0; }},
      {"zero byte rate", [](WavBuilder& b) { b.byte_rate = 0; }},
      {"zero block align", [](WavBuilder& b) { b.align = 0; }},
  };
  for (const auto& c : cases) {
    WavBuilder b;
    c.change(b);
    EXPECT_FALSE(read_pcm_clip(b.build())) << c.name;
  }
  auto not_riff = WavBuilder().build();
  not_riff[0] = 'X';
  EXPECT_FALSE(read_pcm_clip(not_riff));
}

// A file cut anywhere never reads past its end: either it is refused, or
// its data chunk was cut and plays the whole blocks that are there.
TEST(WavClip, TruncationSweep) {
  const auto wav = WavBuilder().build();
  const size_t data_start = wav.size() - 4000;
  for (size_t n = 0; n < wav.size(); ++n) {
    const std::vector<uint8_t> cut(wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(n));
    auto clip = read_pcm_clip(cut);
    if (n < data_start) {
      EXPECT_FALSE(clip) << n;
    } else {
      ASSERT_TRUE(clip) << n;
      EXPECT_EQ(clip->samples.size(), (n - data_start) / 4 * 4) << n;
    }
  }
}

}  // namespace
}  // namespace runtime
