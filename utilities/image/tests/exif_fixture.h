// Test fixtures: a JPEG given an EXIF orientation.
#pragma once

#include <string>

// The JPEG with an EXIF block holding only the orientation tag, put after
// the JFIF header.
inline std::string with_orientation(const std::string &jpeg, int orientation) {
  const unsigned char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8,  // big-endian, the IFD at 8
                                0,    1,                        // one entry
                                0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<unsigned char>(orientation),
                                0,    0,    0, 0,  0, 0};  // no next IFD
  std::string body =
      std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char *>(tiff), sizeof tiff);
  size_t len = body.size() + 2;
  std::string app1 = std::string("\xff\xe1", 2) + char(len >> 8) + char(len & 0xff) + body;
  size_t at = 2;
  if (jpeg.compare(2, 2, "\xff\xe0") == 0)
    at = 4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  return jpeg.substr(0, at) + app1 + jpeg.substr(at);
}
