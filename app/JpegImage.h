// JPEG decoding through libjpeg's own API (not Qt's image plugins).
#pragma once

#include <QImage>

#include <string_view>

namespace glp {

// Decodes one baseline or progressive JPEG into a 32-bit RGB image. Returns a
// null image when the data is not a JPEG libjpeg can read or when the picture
// is larger than kMaxJpegPixels. Never raises.
QImage DecodeJpeg(std::string_view data);

// Largest picture decoded (width × height); keeps a damaged or hostile file
// from making us allocate gigabytes.
inline constexpr long long kMaxJpegPixels = 16LL * 1024 * 1024;

}  // namespace glp
