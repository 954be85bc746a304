// The report writer's cursor, head-copy state, page-break rows and output progress.
#include "engine/output/report_writer.h"

#include <cassert>

#include "automation/message_queue.h"
#include "engine/gannet.h"

namespace plover {

ReportWriter::ReportWriter(Gannet& component, bool chained) : component_(component), CopyHeads_(chained) {
  if (!chained) Shared().SharedOutputRow = 1;
}

// Leaves CopyHeads_, the page-break rows and the cursor as they are.
void ReportWriter::Start() {
  HeadCopyPending_ = false;
  HeadCopyRow_ = Row();
  HeadCopyLevel_ = 0;
  component_.State().OutputTicks = 0;
  component_.State().LastPercent = 0;
}

int32_t ReportWriter::Row() const { return Shared().SharedOutputRow; }

int32_t ReportWriter::Advance(int32_t rows) {
  assert(rows >= 0);
  int32_t row = Shared().SharedOutputRow;
  Shared().SharedOutputRow += rows;
  return row;
}

// Only the first call after HeadCopyDue records a row and level; later calls, such as for groups
// nested below, keep them until the next copy falls due.
void ReportWriter::TakeDueHead(int32_t level) {
  if (!HeadCopyPending_) return;
  HeadCopyRow_ = Row();
  HeadCopyLevel_ = level;
  HeadCopyPending_ = false;
}

void ReportWriter::ProgressStep() {
  GannetState& st = component_.State();
  st.OutputTicks += 1;
  // RecordCount must not be zero. The 64-bit product keeps large tick counts from overflowing:
  // tick 50 of 200 gives 22, raised as 32.
  int32_t p = static_cast<int32_t>(static_cast<int64_t>(st.OutputTicks) * 90 / st.RecordCount);
  if (p > st.LastPercent) {
    st.LastPercent = p;
    component_.RaiseCreating(p + 10);
    automation::ProcessMessages();
  }
}

// With no records the loop is skipped, so ProgressStep never divides by zero here.
void ReportWriter::FinishProgress() {
  while (component_.State().OutputTicks < component_.State().RecordCount) ProgressStep();
}

}  // namespace plover
