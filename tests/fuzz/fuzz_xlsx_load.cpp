// fuzz-libs: spreadsheet_xlsx
// The .xlsx loader on arbitrary bytes: it must end with a workbook or a FileError, never crash or
// hang. What loads is saved and loaded again, which exercises the writer on odd models too; every
// XML part the save wrote (every part not copied byte for byte from the input) must be
// well-formed, namespace-correct XML, or the target aborts.
//
// The input is an archive or a list of parts (see fuzz_package.h).
#include <expat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/zip.h"
#include "tests/fuzz/fuzz_package.h"

namespace {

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
  std::string bytes = tarpan::fuzz::archiveOf(input);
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
