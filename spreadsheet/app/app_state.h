// The state of one running spreadsheet application: its settings and its open workbooks.
// Every automation object of the application (workbooks, sheets, ranges ...) reaches the model
// through the application object that owns this state.
//
// Invariants:
//  - Workbooks are kept in the order they were opened; an entry that is closed leaves the list
//    and is marked closed, so objects still holding it fail with a clear error instead of
//    touching a workbook that is gone.
//  - A new workbook is named "Book" + the next number of the application's count, with
//    SheetsInNewWorkbook sheets "Sheet1", "Sheet2" ...; its full name equals its name until
//    it is saved.
//  - After Quit every member fails (the application has ended).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/app/constants.h"
#include "spreadsheet/app/formula_index.h"
#include "spreadsheet/model/workbook.h"
#include "spreadsheet/text/text_measurer.h"

namespace spreadsheet::app {

struct BookEntry {
  std::unique_ptr<Workbook> book;
  FormulaIndex formulas;
  bool open = true;
  bool readOnly = false;
};

struct Settings {
  bool visible = false;
  bool screenUpdating = true;
  bool displayStatusBar = true;
  bool enableEvents = true;
  bool displayAlerts = true;
  int32_t windowState = xlNormal;
  int32_t calculation = xlCalculationAutomatic;
  int32_t referenceStyle = xlA1;
  int32_t sheetsInNewWorkbook = 1;
};

class AppState {
 public:
  Settings settings;

  const std::vector<std::shared_ptr<BookEntry>>& Books() const { return books_; }
  /// The open workbook at a 1-based position; AppError when there is none.
  std::shared_ptr<BookEntry> BookAt(int position) const;
  /// The open workbook with this name or full name (case-insensitive); null when none.
  std::shared_ptr<BookEntry> FindBook(const std::string& name) const;
  /// A new workbook, which becomes the active one.
  std::shared_ptr<BookEntry> AddBook();
  /// Opens a file by full name (the open workbook of that file when it is open already).
  std::shared_ptr<BookEntry> OpenBook(const std::string& path, bool readOnly);
  void CloseBook(BookEntry& entry);
  void CloseAll();

  /// The active workbook: the one last activated, added or opened; null when none is open.
  std::shared_ptr<BookEntry> ActiveBook() const;
  void Activate(const BookEntry& entry);

  /// Marks every formula of the open workbooks for recalculation when they are next opened.
  void MarkForRecalculation();

  bool HasQuit() const { return quit_; }
  void SetQuit() { quit_ = true; }

  /// The text measurer for AutoFit, created on first use.
  text::TextMeasurer& Measurer();

 private:
  std::vector<std::shared_ptr<BookEntry>> books_;
  std::weak_ptr<BookEntry> active_;
  int nextBookNumber_ = 1;
  bool quit_ = false;
  std::unique_ptr<text::TextMeasurer> measurer_;
};

/// The canonical absolute form of a file name: made absolute against the working folder,
/// "." and ".." resolved.
std::string AbsoluteFileName(const std::string& name);

}  // namespace spreadsheet::app
