/*
 * Decodes an in-memory picture into premultiplied BGRA pixels through a chain of WIC objects:
 * stream, decoder, first frame, format converter. The factory is made once in the constructor and
 * reused by each decode; the other objects live for one call. A failed step yields nullopt, not
 * partial pixels.
 */
#include "png_decoder.h"

#include <wincodec.h>
#include <windows.h>

#include <limits>

namespace runtime::win32 {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Pictures larger than this are no button picture: refused before any
// allocation sized from the file.
constexpr UINT kMaxSide = 8192;

}  // namespace

// On failure factory_ stays null, and each decode then returns nullopt.
PngDecoder::PngDecoder() {
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                   reinterpret_cast<void**>(&factory_));
}

PngDecoder::~PngDecoder() {
  if (factory_) factory_->Release();
}

std::optional<Pixels> PngDecoder::decode(std::span<const uint8_t> png) {
  if (!factory_ || png.empty() || png.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  // Locals are destroyed in reverse order: the converter is released first and the stream, which
  // reads the caller's bytes without copying them, last.
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  if (FAILED(factory_->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
      FAILED(factory_->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) || FAILED(factory_->CreateFormatConverter(converter.out())) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > kMaxSide ||
      height > kMaxSide) {
    return std::nullopt;
  }
  Pixels pixels;
  pixels.width = static_cast<int32_t>(width);
  pixels.height = static_cast<int32_t>(height);
  // At the side limit this is 8192 * 8192 * 4 = 268435456 bytes, which still fits the UINT that
  // CopyPixels takes.
  pixels.bgra.resize(static_cast<size_t>(width) * height * 4);
  if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.bgra.size()), pixels.bgra.data())))
    return std::nullopt;
  return pixels;
}

}  // namespace runtime::win32
