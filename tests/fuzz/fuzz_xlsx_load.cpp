// fuzz-libs: spreadsheet_xlsx
// The .xlsx loader on arbitrary bytes: it must end with a workbook or a FileError, never crash or
// hang. What loads is saved and loaded again, which exercises the writer on odd models too; every
// XML part the save wrote (every part not copied byte for byte from the input) must be
// well-formed, namespace-correct XML, or the target aborts.
//
// An input that starts with "PK" is taken as the archive itself. Any other input is a list of
// parts, each introduced by a line "==> name", that the harness packs into an archive first, so
// that mutations reach the XML readers instead of breaking the archive's checksums.
#include <expat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/zip.h"

namespace {

std::string pack(std::string_view text) {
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

bool wellFormed(const std::string& xml) {
  XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
  bool ok = XML_Parse(parser, xml.data(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

std::map<std::string, std::string> partsOf(const std::string& bytes, const std::string& name) {
  std::map<std::string, std::string> parts;
  spreadsheet::xlsx::detail::ZipReader zip(name, bytes, spreadsheet::xlsx::Limits{});
  for (const auto& e : zip.entries()) parts[e.name] = zip.read(e);
  return parts;
}

// Every XML part of `saved` that is not a copy of the input's part of that name is well-formed.
void checkWritten(const std::string& input, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::string saved;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) saved.append(buf, n);
  std::fclose(f);
  std::map<std::string, std::string> before;
  try {
    before = partsOf(input, "input");
  } catch (const spreadsheet::FileError&) {}
  for (const auto& [name, xml] : partsOf(saved, path)) {
    bool isXml = name.ends_with(".xml") || name.ends_with(".rels");
    auto it = before.find(name);
    if (!isXml || (it != before.end() && it->second == xml) || wellFormed(xml)) continue;
    std::fprintf(stderr, "the saved part %s is not well-formed XML:\n%.2000s\n", name.c_str(), xml.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  spreadsheet::xlsx::LoadOptions options;
  options.limits.maxPartBytes = 32 << 20;
  options.limits.maxTotalBytes = 128 << 20;
  options.limits.maxCells = 1 << 20;
  options.limits.maxStrings = 1 << 20;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : pack(input);
  std::unique_ptr<spreadsheet::Workbook> wb;
  try {
    wb = spreadsheet::xlsx::loadFromMemory(bytes, "fuzz.xlsx", options);
  } catch (const spreadsheet::FileError&) {
    return 0;
  }
  static const std::string path = "/tmp/fuzz-xlsx-" + std::to_string(getpid()) + ".xlsx";
  try {
    spreadsheet::xlsx::save(*wb, path);
    checkWritten(bytes, path);
    spreadsheet::xlsx::load(path, options);
  } catch (const spreadsheet::FileError&) {}
  unlink(path.c_str());
  return 0;
}
