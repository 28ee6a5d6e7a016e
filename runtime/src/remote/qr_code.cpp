#include "qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace runtime::remote {

std::optional<QrCode> make_qr_code(std::string_view text) {
  // The library reads a C string: a NUL would quietly cut the text short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeString(std::string(text).c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!qr) return std::nullopt;
  QrCode code;
  code.size = qr->width;
  const size_t modules = static_cast<size_t>(qr->width) * static_cast<size_t>(qr->width);
  code.dark.resize(modules);
  // The low bit is the module's colour; the others say which pattern of the
  // code it belongs to.
  for (size_t i = 0; i < modules; ++i) code.dark[i] = qr->data[i] & 1;
  return code;
}

}  // namespace runtime::remote
