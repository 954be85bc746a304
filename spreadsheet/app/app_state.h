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
  /// The workbook's change count when its cached values were last brought up to date (by
  /// loading them or by calculating): values are current while the counts are equal.
  uint64_t calculatedAt = 0;
  bool Current() const { return calculatedAt == book->changeCount(); }
};

/// Keeps a workbook's values counted as current across a change that alters no value (sheet
/// protection, say), so that the next save does not calculate again.
class ValuesUnchanged {
 public:
  explicit ValuesUnchanged(BookEntry& entry) : entry_(entry), current_(entry.Current()) {}
  ~ValuesUnchanged() {
    if (current_) entry_.calculatedAt = entry_.book->changeCount();
  }
  ValuesUnchanged(const ValuesUnchanged&) = delete;
  ValuesUnchanged& operator=(const ValuesUnchanged&) = delete;

 private:
  BookEntry& entry_;
  bool current_;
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

  /// Application.Calculate: evaluates every formula of the open workbooks into its cached
  /// value (volatile ones too), whatever the calculation mode.
  void CalculateAll();
  /// What automatic calculation does when it is switched on: evaluates the workbooks whose
  /// cells changed since their values were last computed.
  void CalculateChanged();
  /// Before values are read: in automatic (or semi-automatic) mode a workbook changed since
  /// its last calculation is calculated, as the reader of a spreadsheet program sees it.
  void PrepareForReading(BookEntry& entry);
  /// Before a workbook is written: in automatic (or semi-automatic) mode its values are
  /// brought up to date; in manual mode they stay as they were, and a workbook changed since
  /// its last calculation keeps the flag that makes spreadsheet programs recalculate it.
  void PrepareForSave(BookEntry& entry);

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
