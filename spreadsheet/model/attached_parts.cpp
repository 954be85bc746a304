// The model's side of the attached parts: each operation goes to the handler the xlsx layer
// installed; without one no workbook has parts to keep, and the operations have nothing to do.
#include "spreadsheet/model/attached_parts.h"

#include <atomic>
#include <vector>

namespace spreadsheet {

namespace {

std::atomic<const AttachedPartsHandler*> g_handler{nullptr};

const AttachedPartsHandler* Handler() { return g_handler.load(std::memory_order_acquire); }

}  // namespace

void setAttachedPartsHandler(const AttachedPartsHandler* handler) {
  g_handler.store(handler, std::memory_order_release);
}

// Without the xlsx layer no part exists to copy: the copy keeps no element that refers to one.
void copySheetParts(const Worksheet& source, Worksheet& copy) {
  if (const AttachedPartsHandler* h = Handler()) return h->copySheetParts(source, copy);
  if (copy.pageSetup().get("r:id")) copy.editPageSetup().erase("r:id");
  std::erase_if(copy.editRawElements(), [](const RawElement& el) { return !el.relationshipIds().empty(); });
}

void removeComments(Worksheet& sheet, const RangeRef& range) {
  if (const AttachedPartsHandler* h = Handler()) h->removeComments(sheet, range);
}

void renameSheetInCharts(Workbook& wb, std::string_view oldName, std::string_view newName) {
  if (const AttachedPartsHandler* h = Handler()) h->renameSheetInCharts(wb, oldName, newName);
}

void shiftSheetPartsForInsertedRows(Worksheet& sheet, int row, int count) {
  if (const AttachedPartsHandler* h = Handler()) h->shiftSheetPartsForInsertedRows(sheet, row, count);
}

}  // namespace spreadsheet
