// The fuzz targets' input format: an input that starts with "PK" is taken as the archive itself;
// any other input is a list of parts, each introduced by a line "==> name", packed into an
// archive first, so that mutations reach the XML readers instead of breaking the archive's
// checksums.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "spreadsheet/xlsx/zip.h"

namespace tarpan::fuzz {

inline std::string pack(std::string_view text) {
  int fd = memfd_create("fuzz-parts", 0);
  if (fd < 0) return {};
  {
    spreadsheet::xlsx::detail::ZipWriter zip(fd, "fuzz");
    size_t pos = 0;
    while ((pos = text.find("==> ", pos)) != std::string_view::npos) {
      size_t nameEnd = text.find('\n', pos);
      if (nameEnd == std::string_view::npos) break;
      std::string_view name = text.substr(pos + 4, nameEnd - pos - 4);
      size_t next = text.find("\n==> ", nameEnd);
      std::string_view body =
          text.substr(nameEnd + 1, (next == std::string_view::npos ? text.size() : next) - nameEnd - 1);
      zip.add(name, body, 0);
      pos = next == std::string_view::npos ? text.size() : next + 1;
    }
    zip.finish();
  }
  off_t size = lseek(fd, 0, SEEK_END);
  std::string bytes(size_t(size), '\0');
  if (pread(fd, bytes.data(), bytes.size(), 0) != size) bytes.clear();
  close(fd);
  return bytes;
}

// The archive an input stands for (see above).
inline std::string archiveOf(std::string_view input) {
  return input.substr(0, 2) == "PK" ? std::string(input) : pack(input);
}

}  // namespace tarpan::fuzz
