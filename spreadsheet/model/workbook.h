// A workbook of the model: its sheets in order, style table, shared texts, defined names,
// calculation settings and window views, and what it keeps of the file it was loaded from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/model/cell.h"
#include "spreadsheet/model/string_pool.h"
#include "spreadsheet/model/style.h"
#include "spreadsheet/model/worksheet.h"

namespace spreadsheet {

// <calcPr>: calcMode "auto" / "manual" / "autoNoTable", fullCalcOnLoad, calcId, iterate ...
struct CalcSettings {
  AttributeList attributes;
  bool present = false;
  std::string calcMode() const;  // "auto" when not given
  void setCalcMode(std::string_view mode);
};

// A window on the workbook (<workbookView>): activeTab, firstSheet, window position ...
struct BookView {
  AttributeList attributes;
  std::string extXml;
};

// The parts of the loaded file as the xlsx layer needs them to write the file back. The model
// does not look inside; `source` is the xlsx layer's handle on the original archive.
struct PackageSource {
  virtual ~PackageSource() = default;
};

struct ContentTypes {
  std::vector<std::pair<std::string, std::string>> defaults;   // extension, content type
  std::vector<std::pair<std::string, std::string>> overrides;  // part name ("/xl/..."), type
};

struct Package {
  std::shared_ptr<PackageSource> source;  // null for a workbook that was not loaded
  std::vector<std::string> partNames;     // the original archive's entries, in order
  ContentTypes contentTypes;
  std::vector<Relationship> rootRelationships;      // _rels/.rels
  std::vector<Relationship> workbookRelationships;  // xl/_rels/workbook.xml.rels, as read
  std::string workbookPartName = "xl/workbook.xml";
  std::string workbookContentType;  // macro-enabled and template workbooks differ
  std::string sharedStringsPartName, stylesPartName;
  AttributeList workbookRootAttributes;  // namespace declarations of <workbook>
};

// Options for copying cells between sheets (of the same or of different workbooks).
struct CopyOptions {
  bool contents = true;        // values and formulas
  bool styles = true;          // cell formats (remapped across workbooks)
  bool merges = true;          // merged ranges lying inside the source block
  bool rowProperties = false;  // heights, outline levels, hidden, collapsed, page breaks
  bool columnWidths = false;
  // Turns a copied formula's text into the one for its new place, given the row and column
  // offsets of the move; when empty, formula texts are copied unchanged.
  std::function<std::string(std::string_view a1, int rowOffset, int colOffset)> translateFormula;
};

class Workbook {
 public:
  // A new workbook with `sheetCount` empty worksheets "Sheet1", "Sheet2" ... and default
  // styles. Name and full name are equal until it is saved.
  explicit Workbook(std::string name, int sheetCount = 1);
  // An empty shell for the loader: no sheets, empty style table.
  struct ForLoading {};
  Workbook(std::string fullName, ForLoading);
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  // ----- identity
  const std::string& name() const { return name_; }          // "Report.xlsx"
  const std::string& fullName() const { return fullName_; }  // "/path/to/Report.xlsx"
  void setFullName(std::string fullName);                    // also sets name()
  bool saved() const { return saved_; }
  void setSaved(bool s) { saved_ = s; }
  // Counts the changes of the sheets' contents and settings (each Worksheet::markModified):
  // equal counts mean nothing was changed in between.
  uint64_t changeCount() const { return changeCount_; }

  // ----- sheets
  size_t sheetCount() const { return sheets_.size(); }
  Worksheet& sheet(size_t index) { return *sheets_.at(index); }  // 0-based
  const Worksheet& sheet(size_t index) const { return *sheets_.at(index); }
  Worksheet* findSheet(std::string_view name);  // case-insensitive; nullptr when none
  const Worksheet* findSheet(std::string_view name) const;
  std::optional<size_t> indexOf(const Worksheet& s) const;
  // Adds an empty worksheet at `index` (0-based; sheetCount() appends). An empty name picks the
  // next free "SheetN". Throws ModelError for a bad or taken name.
  Worksheet& addSheet(std::string name = {}, std::optional<size_t> index = std::nullopt,
                      SheetKind kind = SheetKind::Worksheet);
  // For the loader: appends a sheet whose name the caller has checked (syntax and uniqueness).
  Worksheet& appendSheetForLoad(std::string name, SheetKind kind);
  // Copies a sheet of this or another workbook to `index` of this workbook (Worksheet.Copy
  // Before:=): cells, styles (remapped), merged ranges, columns, rows, page setup, header and
  // footer, conditional formats, data validations, hyperlinks and sheet-scoped names. The copy
  // is named like Excel does ("Data (2)") and is visible. Drawings and other parts the sheet
  // refers to are not copied.
  Worksheet& copySheet(const Worksheet& source, size_t index);
  // Removes a sheet. Throws ModelError when it is the last sheet.
  void deleteSheet(size_t index);
  void moveSheet(size_t from, size_t to);
  // Renames a sheet (validated), and rewrites references to it in the formulas and defined names
  // of every sheet of this workbook.
  void renameSheet(Worksheet& s, std::string_view newName);
  // Empty when `name` is a valid new name for `s` (nullptr: for a new sheet), else the reason.
  std::string checkSheetName(std::string_view name, const Worksheet* s) const;

  // ----- active sheet and views
  std::vector<BookView>& editViews() { return views_; }
  const std::vector<BookView>& views() const { return views_; }
  size_t activeSheetIndex() const;
  void setActiveSheet(size_t index);  // also marks that sheet's tab selected, others not

  // ----- shared tables
  StyleSheet& styles() { return styles_; }
  const StyleSheet& styles() const { return styles_; }
  StringPool& strings() { return strings_; }
  const StringPool& strings() const { return strings_; }
  std::vector<DefinedName>& names() { return names_; }  // workbook-wide names
  const std::vector<DefinedName>& names() const { return names_; }
  CalcSettings& calc() { return calc_; }
  const CalcSettings& calc() const { return calc_; }

  // Other <workbook> children the model keeps as they were read (fileVersion, workbookPr,
  // workbookProtection, externalReferences, pivotCaches, extLst ...), each as XML.
  std::vector<RawElement>& rawElements() { return raw_; }
  const std::vector<RawElement>& rawElements() const { return raw_; }
  Package& package() { return package_; }
  const Package& package() const { return package_; }

  // Calls f for every formula cell of every worksheet, in sheet then row order; f returns true
  // when it changed the formula (that sheet is then marked modified).
  void forEachFormula(const std::function<bool(Worksheet&, int row, int col, Formula&)>& f);

  // Copies a block of cells from `source` (any sheet of any workbook) to `dest` of a sheet of
  // this workbook, with its top-left cell at `to`. Overlapping blocks on one sheet are handled.
  void copyCells(const Worksheet& source, const RangeRef& from, Worksheet& dest, CellRef to,
                 const CopyOptions& options = {});

  size_t memoryBytes() const;

 private:
  friend class Worksheet;
  std::string name_, fullName_;
  bool saved_ = true;
  uint64_t changeCount_ = 0;
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  StyleSheet styles_;
  StringPool strings_;
  std::vector<DefinedName> names_;
  CalcSettings calc_;
  std::vector<BookView> views_;
  std::vector<RawElement> raw_;
  Package package_;
};

// Sheet names: at most 31 characters, none of : \ / ? * [ ], not empty, not starting or
// ending with an apostrophe. Empty result when valid, else the reason.
std::string checkSheetNameSyntax(std::string_view name);
// Case-insensitive equality of sheet names (full Unicode case folding).
bool sameSheetName(std::string_view a, std::string_view b);
// The name case-folded: equal for names that sameSheetName finds equal (a key for look-ups).
std::string foldSheetName(std::string_view name);
// The name as it stands before '!' in a formula: quoted ('My Sheet') when it needs to be.
std::string quoteSheetName(std::string_view name);
// Rewrites references to sheet `oldName` as references to `newName` in a formula text (string
// literals left alone). Returns true when something changed.
bool renameSheetInFormula(std::string& formula, std::string_view oldName, std::string_view newName);

}  // namespace spreadsheet
