// A worksheet of the model: cells, row and column properties, and the sheet's settings.
//
// Storage: rows are addressed directly (a vector indexed by row - 1, grown to the last row in
// use); each row keeps its cells in column order. Texts live in the workbook's StringPool and
// formulas in the sheet's formula table.
//
// Reading goes through const members. Every member that can change the sheet (the `edit...`
// accessors, set..., clear..., insert...) marks the sheet modified and its workbook unsaved; a
// sheet that was loaded and never modified is written back from its original part.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/model/attributes.h"
#include "spreadsheet/model/cell.h"
#include "spreadsheet/model/reference.h"

namespace spreadsheet {

class Workbook;

enum class SheetState : uint8_t { Visible, Hidden, VeryHidden };
// Worksheets hold cells; the other kinds are carried as they were read.
enum class SheetKind : uint8_t { Worksheet, Chartsheet, Dialogsheet, Macrosheet };

struct Row {
  std::vector<Cell> cells;    // ordered by column
  double height = 0;          // points; meaningful when hasHeight
  uint32_t style = 0;         // row format (meaningful when customFormat)
  uint8_t outlineLevel = 0;   // 0..7
  bool hasHeight = false;     // an explicit height (the ht attribute)
  bool customHeight = false;  // the height was set by the user, not fitted
  bool hidden = false;
  bool collapsed = false;               // the summary row of a collapsed group
  bool pageBreak = false;               // a manual page break above this row
  uint16_t breakMin = 0, breakMax = 0;  // the break's first and last column as written (0: none given)
  bool customFormat = false;
  bool thickTop = false, thickBot = false;
  bool phonetic = false;

  bool hasProperties() const {
    return hasHeight || customHeight || hidden || collapsed || pageBreak || customFormat || outlineLevel ||
           thickTop || thickBot || phonetic;
  }
  const Cell* find(int col) const;  // nullptr when the row has no cell there
  Cell* find(int col) { return const_cast<Cell*>(std::as_const(*this).find(col)); }
};

// Properties of a run of columns (a <col> element).
struct ColumnInfo {
  int min = 1, max = 1;  // 1-based, inclusive
  double width = 0;      // character widths; meaningful when hasWidth
  uint32_t style = 0;
  uint8_t outlineLevel = 0;
  bool hasWidth = false, customWidth = false, hidden = false, bestFit = false;
  bool collapsed = false, phonetic = false;
  friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

struct SheetFormat {
  double defaultRowHeight = 15;  // points
  std::optional<double> defaultColWidth;
  std::optional<int> baseColWidth;
  bool customHeight = false, zeroHeight = false, thickTop = false, thickBottom = false;
  bool present = false;  // the file had a <sheetFormatPr>
};

struct OutlineProperties {
  bool summaryBelow = true;  // summary rows below their detail (Outline.SummaryRow)
  bool summaryRight = true;
  bool applyStyles = false;
  bool showOutlineSymbols = true;
};

// Header and footer codes as Excel keeps them: one text per page kind with &L, &C, &R sections.
struct HeaderFooter {
  std::string oddHeader, oddFooter, evenHeader, evenFooter, firstHeader, firstFooter;
  bool differentOddEven = false, differentFirst = false;
  std::optional<bool> scaleWithDoc, alignWithMargins;
  bool empty() const;
};

// One header or footer text cut into its three sections (the &L, &C and &R parts, codes kept).
struct HeaderFooterSections {
  std::string left, center, right;
};
HeaderFooterSections splitHeaderFooter(std::string_view code);
std::string joinHeaderFooter(const HeaderFooterSections& sections);

// Sheet protection (<sheetProtection>). The flags follow the file format: `true` for the
// formatting and editing flags means "locked" (the action is not allowed).
struct SheetProtection {
  bool sheet = false;  // the sheet is protected
  bool objects = false, scenarios = false;
  bool formatCells = true, formatColumns = true, formatRows = true;
  bool insertColumns = true, insertRows = true, insertHyperlinks = true;
  bool deleteColumns = true, deleteRows = true;
  bool selectLockedCells = false, sort = true, autoFilter = true, pivotTables = true;
  bool selectUnlockedCells = false;
  std::string password;  // legacy hash, hex
  std::string algorithmName, hashValue, saltValue, spinCount;
};

struct Selection {
  std::string pane;  // "" (topLeft), "topRight", "bottomLeft", "bottomRight"
  CellRef activeCell;
  std::vector<RangeRef> sqref;  // defaults to the active cell
  int activeCellId = 0;
};

struct SheetView {
  AttributeList attributes;            // every attribute except topLeftCell
  std::optional<CellRef> topLeftCell;  // the scroll position
  std::string paneXml;                 // a <pane> element (frozen or split panes), kept as XML
  std::vector<Selection> selections;
  std::string otherXml;  // pivotSelection, extLst, kept as XML
  bool tabSelected() const { return attributes.getBool("tabSelected", false); }
};

struct PageMargins {
  double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75, header = 0.3, footer = 0.3;
  bool present = false;
};

// A break between columns (<colBreaks>); row breaks are kept per row (Row::pageBreak).
struct ColumnBreak {
  int col = 0;  // the break lies to the left of this column (id + 1)
  bool manual = true;
  int min = 0, max = 0;  // the break's first and last row as written (0: none given)
};

struct ConditionalRule {
  AttributeList attributes;           // type, dxfId, priority, operator ...
  std::vector<std::string> formulas;  // <formula> texts
  std::string otherXml;               // colorScale, dataBar, iconSet, extLst, kept as XML
};

struct ConditionalFormat {
  std::vector<RangeRef> ranges;  // sqref
  bool pivot = false;
  std::vector<ConditionalRule> rules;
};

struct DataValidation {
  AttributeList attributes;      // type, operator, allowBlank, prompts ... (not sqref)
  std::vector<RangeRef> ranges;  // sqref
  std::optional<std::string> formula1, formula2;
};

struct Hyperlink {
  RangeRef ref;
  std::string target;  // an external target (file, URL), empty for an internal link
  std::string location, display, tooltip;
};

// A child element of the sheet that the model does not interpret (autoFilter, drawing,
// legacyDrawing, tableParts, extLst ...), kept as XML and written back in its schema place.
struct RawElement {
  std::string name;  // local name, such as "drawing"
  std::string xml;
  int order = -1;  // where the file format puts it (set and read by the xlsx layer)
  // The relationship ids it refers to (r:id, r:embed ...: a drawing, a table, a comment ...).
  std::vector<std::string> relationshipIds() const;
};

struct Relationship {
  std::string id, type, target;
  bool external = false;
};

// What the loader remembers of the part a sheet came from.
struct SheetOrigin {
  std::string partName;                     // such as "xl/worksheets/sheet1.xml", empty for a new sheet
  std::vector<Relationship> relationships;  // the sheet's own relationships
  std::string relationshipsPartName;        // empty when the sheet had none
  AttributeList rootAttributes;             // namespace declarations and other attributes of the root
  uint32_t sheetId = 0;                     // the workbook's id of the sheet, 0 for a new sheet
};

// A defined name. Sheet-scoped names (the print area, print titles, filter ranges) live in their
// worksheet, workbook-wide ones in the workbook.
struct DefinedName {
  std::string name;          // "_xlnm.Print_Area" for the built-in names
  std::string formula;       // A1 text such as 'Report'!$A$1:$H$40
  AttributeList attributes;  // hidden, comment, function ... (not name, localSheetId)
};

// Attributes of a value cell the model does not read, as written: ` vm="1"` refers to the
// workbook's metadata part (a picture in a cell or another rich value), ` ph="1"` shows the
// text's phonetic guide. They stay with the cell while it holds the kind of value it was read
// with, move with inserted and deleted rows, and are not copied (vm is meaningful only in the
// workbook it was read from).
struct CellMetadata {
  int row = 0, col = 0;
  CellType type = CellType::Empty;
  std::string attributes;
};

class Worksheet {
 public:
  Worksheet(Workbook& owner, std::string name, SheetKind kind = SheetKind::Worksheet);
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  Workbook& workbook() const { return *owner_; }
  const std::string& name() const { return name_; }  // rename through Workbook::renameSheet
  SheetKind kind() const { return kind_; }
  SheetState state() const { return state_; }
  void setState(SheetState s);

  // ----- modified state
  bool modified() const { return modified_; }
  void markModified();                             // also marks the workbook unsaved
  void markViewChanged();                          // rewrites the sheet but keeps the workbook's saved state
  void setModifiedFlag(bool m) { modified_ = m; }  // for the loader

  // ----- cells
  const Cell* cell(int row, int col) const;     // nullptr when there is none
  CellValue value(int row, int col) const;      // detached content (text resolved)
  std::string_view text(const Cell& c) const;   // a Text cell's text
  const Formula& formula(const Cell& c) const;  // a Formula cell's formula
  Formula& editFormula(const Cell& c);

  void setEmpty(int row, int col);  // keeps the style
  void setNumber(int row, int col, double v);
  void setText(int row, int col, std::string_view text);
  void setTextId(int row, int col, StringId id);  // an id of this workbook's pool
  void setBoolean(int row, int col, bool v);
  void setError(int row, int col, ErrorValue e);
  void setFormula(int row, int col, std::string a1, CachedValue cached = {});
  void setFormula(int row, int col, Formula f);
  void setValue(int row, int col, const CellValue& v);  // keeps the style
  void setStyle(int row, int col, uint32_t xf);
  uint32_t style(int row, int col) const;  // the cell's, else the row's, else the column's
  void removeCell(int row, int col);       // content and style

  // What clearRange removes.
  enum class Clear : uint8_t { All, Contents, Formats };
  // All (Range.Clear): cells, their comments and the merged ranges inside the range go;
  // Contents keeps styles; Formats keeps contents and sets the cells' style to 0.
  void clearRange(const RangeRef& r, Clear what = Clear::All);

  // Cells in order, row by row, for a reader that wants all of them.
  void forEachCell(const std::function<void(int row, const Cell&)>& f) const;

  // The last row at or above `below - 1` that has a value in column `col` (End(xlUp) from row
  // `below`); 0 when there is none. Styled empty cells do not count.
  int lastValueRowInColumn(int col, int below = kMaxRows + 1) const;
  // The range from A1 to the last row and column holding a cell; nullopt for an empty sheet.
  std::optional<RangeRef> usedRange() const;
  int lastRow() const { return static_cast<int>(rows_.size()); }  // rows allocated

  // ----- rows
  const Row* row(int r) const { return r >= 1 && r <= lastRow() ? &rows_[r - 1] : nullptr; }
  Row& editRow(int r);
  double rowHeight(int r) const;  // explicit height, else the sheet's default; 0 when hidden
  void setRowHeight(int r, double points, bool custom = true);
  void setOutlineLevel(int r, int level);  // clamped to 0..7
  // Inserts `count` empty rows above row `r`: cells, row properties, merged ranges, page
  // breaks, hyperlinks, conditional formats and data validations (with their formulas), the
  // autofilter, the defined names that refer to this sheet (its own and the workbook's), and
  // what the sheet's parts anchor below (drawings, comments, tables, chart series; see
  // shiftSheetPartsForInsertedRows) move down; a merged range spanning row r grows.
  // Rows pushed beyond the sheet's last row are dropped. Cell formula texts are not rewritten
  // here (see Workbook::forEachFormula).
  void insertRows(int r, int count);
  // The reverse; of the defined names only the sheet's own plain range lists are adjusted.
  void deleteRows(int r, int count);
  const std::vector<Row>& rows() const { return rows_; }

  // ----- columns
  const std::vector<ColumnInfo>& columns() const { return cols_; }  // sorted, not overlapping
  const ColumnInfo* column(int col) const;
  double columnWidth(int col) const;  // explicit, else the default width
  void setColumnWidth(int col, double width);
  ColumnInfo& editColumn(int col);  // splits a run so that `col` has its own
  std::vector<ColumnInfo>& editColumns();

  // ----- merged ranges
  const std::vector<RangeRef>& mergedRanges() const { return merges_; }
  void addMergedRange(const RangeRef& r);     // removes ranges it overlaps
  std::vector<RangeRef>& editMergedRanges();  // as a list, without overlap checks
  const RangeRef* mergedRangeAt(int row, int col) const;

  // ----- settings; the edit... accessors mark the sheet modified
  const SheetFormat& format() const { return format_; }
  SheetFormat& editFormat();
  const OutlineProperties& outline() const { return outline_; }
  OutlineProperties& editOutline();
  const HeaderFooter& headerFooter() const { return headerFooter_; }
  HeaderFooter& editHeaderFooter();
  const SheetProtection& protection() const { return protection_; }
  SheetProtection& editProtection();
  const std::vector<SheetView>& views() const { return views_; }
  std::vector<SheetView>& editViews();
  const PageMargins& margins() const { return margins_; }
  PageMargins& editMargins();
  const AttributeList& pageSetup() const { return pageSetup_; }  // <pageSetup> attributes
  AttributeList& editPageSetup();
  const AttributeList& printOptions() const { return printOptions_; }
  AttributeList& editPrintOptions();
  const AttributeList& sheetProperties() const { return sheetPr_; }  // <sheetPr> attributes
  AttributeList& editSheetProperties();
  const std::string& tabColorXml() const { return tabColorXml_; }
  void setTabColorXml(std::string xml);
  const AttributeList& pageSetupProperties() const { return pageSetUpPr_; }  // fitToPage ...
  AttributeList& editPageSetupProperties();
  const std::vector<ColumnBreak>& columnBreaks() const { return colBreaks_; }
  std::vector<ColumnBreak>& editColumnBreaks();
  const std::vector<ConditionalFormat>& conditionalFormats() const { return condFormats_; }
  std::vector<ConditionalFormat>& editConditionalFormats();
  const std::vector<DataValidation>& dataValidations() const { return validations_; }
  std::vector<DataValidation>& editDataValidations();
  const AttributeList& dataValidationsAttributes() const { return validationsAttrs_; }
  AttributeList& editDataValidationsAttributes();
  const std::vector<Hyperlink>& hyperlinks() const { return hyperlinks_; }
  std::vector<Hyperlink>& editHyperlinks();
  const std::vector<RawElement>& rawElements() const { return raw_; }
  std::vector<RawElement>& editRawElements();
  const std::vector<CellMetadata>& cellMetadata() const { return cellMetadata_; }  // in cell order
  std::vector<CellMetadata>& editCellMetadataForLoad() { return cellMetadata_; }
  const std::vector<DefinedName>& names() const { return names_; }  // sheet-scoped names
  std::vector<DefinedName>& editNames();

  // View shortcuts on the first sheet view (created when missing).
  CellRef activeCell() const;                      // A1 when not set
  void select(const RangeRef& r, CellRef active);  // the selection of the main pane
  CellRef scrollPosition() const;                  // the top-left visible cell
  void setScrollPosition(CellRef topLeft);
  // Page-break lines in the normal view: a window setting, not kept in the file.
  bool displayPageBreaks() const { return displayPageBreaks_; }
  void setDisplayPageBreaks(bool on) { displayPageBreaks_ = on; }

  // ----- the file part the sheet came from
  const SheetOrigin& origin() const { return origin_; }
  SheetOrigin& editOrigin() { return origin_; }  // for the loader and saver: not a change
  // An unmodified sheet (and every sheet of another kind) is written back from the part named
  // in origin(), read from the workbook's package source.

  // ----- formula table (for the loader, the saver and the formula hook)
  size_t formulaCount() const { return formulas_.size() - freeFormulas_.size(); }
  // Calls f for every formula cell in row order; f returns true when it changed the formula.
  void forEachFormula(const std::function<bool(int row, int col, Formula&)>& f);

  // Approximate heap bytes held by the cells, rows and formulas of this sheet.
  size_t memoryBytes() const;

  // Fast path for the loader: appends a cell at the end of row `r` (column greater than the
  // row's last). Returns the cell to fill. Does not mark the sheet modified.
  Cell& appendCellForLoad(int r, int col);
  uint32_t addFormulaForLoad(Formula f);
  Row& rowForLoad(int r);
  void reserveRowsForLoad(int count) { rows_.reserve(count); }

 private:
  friend class Workbook;
  friend class SheetCopier;
  Cell& cellSlot(int row, int col);  // creates an empty cell when missing
  void releaseContent(Cell& c);      // frees its formula entry
  uint32_t allocFormula(Formula f);
  void dropTrailingEmptyRows();

  Workbook* owner_;
  std::string name_;
  SheetKind kind_;
  SheetState state_ = SheetState::Visible;
  bool modified_ = true;
  bool displayPageBreaks_ = false;

  std::vector<Row> rows_;
  std::vector<Formula> formulas_;
  std::vector<uint32_t> freeFormulas_;
  std::vector<ColumnInfo> cols_;
  std::vector<RangeRef> merges_;
  SheetFormat format_;
  OutlineProperties outline_;
  HeaderFooter headerFooter_;
  SheetProtection protection_;
  std::vector<SheetView> views_;
  PageMargins margins_;
  AttributeList pageSetup_, printOptions_, sheetPr_, pageSetUpPr_, validationsAttrs_;
  std::string tabColorXml_;
  std::vector<ColumnBreak> colBreaks_;
  std::vector<ConditionalFormat> condFormats_;
  std::vector<DataValidation> validations_;
  std::vector<Hyperlink> hyperlinks_;
  std::vector<RawElement> raw_;
  std::vector<CellMetadata> cellMetadata_;
  std::vector<DefinedName> names_;
  SheetOrigin origin_;
};

}  // namespace spreadsheet
