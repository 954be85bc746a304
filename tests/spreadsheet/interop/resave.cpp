// Loads each workbook given, writes one cell (Z50) and saves it under OUTDIR with the same name:
//   spreadsheet_interop_resave OUTDIR FILE.xlsx...
// for the LibreOffice check of workbooks other programs wrote.
#include <cstdio>
#include <filesystem>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTDIR FILE.xlsx...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    try {
      auto wb = spreadsheet::xlsx::load(argv[i]);
      wb->sheet(0).setText(50, 26, "resaved");
      spreadsheet::xlsx::save(
          *wb, (std::filesystem::path(argv[1]) / std::filesystem::path(argv[i]).filename()).string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  return 0;
}
