// AppState: the open workbooks and the settings of one application (see app_state.h).
#include "spreadsheet/app/app_state.h"

#include <algorithm>
#include <filesystem>

#include "spreadsheet/app/failure.h"
#include "spreadsheet/calc/calculator.h"
#include "spreadsheet/xlsx/xlsx.h"

namespace spreadsheet::app {

namespace {

bool SameText(const std::string& a, const std::string& b) { return sameSheetName(a, b); }

}  // namespace

std::string AbsoluteFileName(const std::string& name) {
  // Checked first because an empty name would otherwise not name any file of its own.
  if (name.empty()) throw AppError("the file name is empty");
  std::error_code ec;
  // Works on the text of the path, so the file need not exist and symbolic links are not followed:
  // "a/../b.xlsx" in /work gives "/work/b.xlsx".
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  if (ec) throw AppError("'" + name + "' is no usable file name: " + ec.message());
  return p.lexically_normal().string();
}

std::shared_ptr<BookEntry> AppState::BookAt(int position) const {
  // The test for less than 1 comes first, so a negative position never reaches the unsigned cast.
  // With two workbooks open, 1 and 2 pass.
  if (position < 1 || size_t(position) > books_.size())
    throw AppError(
        "there is no workbook " + std::to_string(position) + " (" + std::to_string(books_.size()) + " open)",
        automation::DISP_E_BADINDEX);
  return books_[size_t(position - 1)];
}

std::shared_ptr<BookEntry> AppState::FindBook(const std::string& name) const {
  for (const auto& b : books_)
    if (SameText(b->book->name(), name) || SameText(b->book->fullName(), name)) return b;
  return nullptr;
}

std::shared_ptr<BookEntry> AppState::AddBook() {
  int sheets = std::clamp(settings.sheetsInNewWorkbook, 1, 255);
  std::string name;
  // A number is used up even when its name is taken: with the count at 2 and a "Book2" open, the
  // new workbook becomes "Book3".
  do name = "Book" + std::to_string(nextBookNumber_++);
  while (FindBook(name));
  auto entry = std::make_shared<BookEntry>();
  entry->book = std::make_unique<Workbook>(name, sheets);
  entry->book->setSaved(true);
  entry->calculatedAt = entry->book->changeCount();
  books_.push_back(entry);
  active_ = entry;
  return entry;
}

std::shared_ptr<BookEntry> AppState::OpenBook(const std::string& path, bool readOnly) {
  std::string full = AbsoluteFileName(path);
  // An open file is matched by its exact full name and its entry is returned as it is; `readOnly`
  // has no effect on it.
  for (const auto& b : books_)
    if (b->book->fullName() == full) {
      active_ = b;
      return b;
    }
  if (!std::filesystem::exists(full))
    throw AppError("'" + full + "' could not be found", automation::E_FILE_NOT_FOUND);
  auto entry = std::make_shared<BookEntry>();
  // A load that throws leaves the list and the active workbook untouched, as the entry is added
  // only afterwards.
  entry->book = xlsx::load(full);
  entry->book->setSaved(true);
  entry->readOnly = readOnly;
  entry->formulas.AddBook(*entry->book);
  // The values loaded from the file count as current, so opening alone causes no calculation.
  entry->calculatedAt = entry->book->changeCount();
  books_.push_back(entry);
  active_ = entry;
  return entry;
}

void AppState::CloseBook(BookEntry& entry) {
  // Marked before the erase, which may drop the last owner and destroy `entry`.
  entry.open = false;
  std::erase_if(books_, [&](const auto& b) { return b.get() == &entry; });
}

void AppState::CloseAll() {
  for (auto& b : books_) b->open = false;
  books_.clear();
}

std::shared_ptr<BookEntry> AppState::ActiveBook() const {
  // A closed entry can still be alive through other holders, so `open` is tested too; the fallback
  // is the workbook last added to the list.
  if (auto a = active_.lock(); a && a->open) return a;
  return books_.empty() ? nullptr : books_.back();
}

void AppState::Activate(const BookEntry& entry) {
  for (const auto& b : books_)
    if (b.get() == &entry) active_ = b;
}

namespace {

void CalculateBook(BookEntry& entry) {
  calc::Calculate(*entry.book);
  // Read after calculating, so changes counted during the calculation do not make the values look
  // stale.
  entry.calculatedAt = entry.book->changeCount();
}

}  // namespace

void AppState::CalculateAll() {
  for (auto& b : books_) CalculateBook(*b);
}

void AppState::CalculateChanged() {
  for (auto& b : books_)
    if (!b->Current()) CalculateBook(*b);
}

void AppState::PrepareForReading(BookEntry& entry) {
  if (!entry.Current() && settings.calculation != xlCalculationManual) CalculateBook(entry);
}

void AppState::PrepareForSave(BookEntry& entry) {
  if (entry.Current()) return;
  if (settings.calculation != xlCalculationManual) {
    CalculateBook(entry);
    return;
  }
  // The values stay stale here and `calculatedAt` is left alone, so Current() remains false.
  CalcSettings& calc = entry.book->calc();
  calc.present = true;
  calc.attributes.set("fullCalcOnLoad", "1");
}

text::TextMeasurer& AppState::Measurer() {
  if (!measurer_) measurer_ = std::make_unique<text::TextMeasurer>();
  return *measurer_;
}

}  // namespace spreadsheet::app
