// ReportWriter: the state of one run's report output and its named operations. It owns what the
// level writing moves while it walks the groups: the output cursor (the thread's
// SharedOutputRow, which chained runs continue from), the head copy that is due (HeadCopyPending,
// HeadCopyRow, HeadCopyLevel, CopyHeads), the rows that get manual page breaks (PageBreakRows)
// and the output's progress steps (counted in the component's OutputTicks, which a run whose
// rows are all left out continues from). The level writing gets it passed explicitly.
//
// Invariants:
//  - Row() is the next report row to write; only Advance moves it, and only forward.
//  - The writer of the outermost run starts the cursor at row 1; a chained run's writer takes
//    it where the runs before it left it, so its rows follow theirs on the same sheet.
//  - A head copy is due (HeadCopyPending) from the moment a group's rows below its head are
//    written until the next group's head row is known (TakeDueHead).
//
// Example:
//   ReportWriter out(component, /*chained=*/false);
//   int32_t head = out.Advance(bandRows);  // the band's first row; the cursor moves below it
#pragma once

#include <cstdint>
#include <vector>

namespace plover {

class Gannet;

class ReportWriter {
 public:
  /// The writer of one run's output, with no page-break rows yet; `chained` for a run inside
  /// another (RunDepth > 1).
  ReportWriter(Gannet& component, bool chained);

  /// Starts the writing of the rows: no head copy due, the head copy from the cursor's row
  /// (row 1 in the outermost run) and level 0, the output progress from 0.
  void Start();

  /// The next report row to write (SharedOutputRow).
  int32_t Row() const;
  /// Moves the cursor `rows` down; returns the row it stood on.
  int32_t Advance(int32_t rows);

  /// Whether heads are copied from the template (true in a chained run from its start, and
  /// after the first group of an upper level has been written).
  bool CopyHeads() const { return CopyHeads_; }
  void CopyHeadsFromNowOn() { CopyHeads_ = true; }
  /// The head copy's report row and the level it starts from.
  int32_t HeadCopyRow() const { return HeadCopyRow_; }
  int32_t HeadCopyLevel() const { return HeadCopyLevel_; }
  /// A head copy becomes due for the next group's head.
  void HeadCopyDue() { HeadCopyPending_ = true; }
  /// When a head copy is due, the group of `level` starting at Row() takes it.
  void TakeDueHead(int32_t level);

  /// A manual page break above report row `row`.
  void AddPageBreak(int32_t row) { PageBreakRows_.push_back(row); }
  const std::vector<int32_t>& PageBreakRows() const { return PageBreakRows_; }

  /// One output progress step (10 to 100 percent over the run's records): raises Creating when
  /// the whole percentage grows, then lets waiting messages in.
  void ProgressStep();
  /// The remaining steps up to the run's record count, so that Creating reaches 100.
  void FinishProgress();

 private:
  Gannet& component_;
  bool CopyHeads_;
  bool HeadCopyPending_ = false;
  int32_t HeadCopyRow_ = 1;
  int32_t HeadCopyLevel_ = 0;
  std::vector<int32_t> PageBreakRows_;
};

}  // namespace plover
