// Gannet: the engine's public component, its per-component state, events and error exits.
//
// Invariants:
//  - Creating a Gannet while no run is in progress runs the start-up (product title, the
//    utility probe, the decimal separator); a failed probe makes the creation fail with 10006.
//  - Every public member either succeeds or raises one automation error through
//    RaiseLastError; internal procedures only record failures.
//  - Events go to every connected sink; a sink may call back into the component.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/component.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/events.h"
#include "automation/unknown.h"
#include "engine/plover.h"
#include "engine/state.h"

namespace plover {

/// The state each Gannet keeps between and during its operations.
struct GannetState {
  int32_t Flags = 0;                         // the public flag set (ploverFlags)
  int32_t RunFlags = 0;                      // the run's copy of Flags; a template's flags number replaces it
  bool HelpShown = false;                    // Help opened the help file
  bool RemoveDeepestLevel = false;           // the run leaves the deepest level out
  bool TemplateScanned = false;              // a scan succeeded and TemplateLevels still holds it
  bool HasPageBreaks = false;                // the template has manual page breaks
  int32_t LevelColumn = 0;                   // the column of the level marks
  String NextReportKeys;                     // the template's chained-report keys, comma-separated
  int32_t RecordCount = 1;                   // the run's number of records, at least 1
  int32_t GroupingTicks = 0;                 // records grouped so far (progress 0..10)
  int32_t OutputTicks = 0;                   // records written so far (progress 10..100)
  int32_t LastPercent = 0;                   // the last percentage raised through Creating
  int32_t FirstRecord = 0;                   // the data array's first record index
  int32_t LastRecord = 0;                    // its last record index
  int32_t NamesIndex = 0;                    // the index of its row (or column) of names
  int32_t HeaderLast = 0;                    // the no-table array's upper - lower bound - 1 (-2: empty)
  int32_t HeaderNamesIndex = 0;              // the index of the no-table array's names
  int32_t HeaderValuesIndex = 0;             // the index of the no-table array's values
  int32_t TemplateFlags = -1;                // the flags number below level 0; -1 when the template has none
  String ScanErrorCells;                     // the cells a failed scan looked at, as "B1:IV1"
  ComPtr<corvid::IFenCollection> DataCells;  // the grouped data: the level-0 groups (clsDataCell)
  ComPtr<corvid::IFenCollection> TemplateLevels;  // one clsTemplateCell per level, by level number
};

const automation::TypeInfo& GannetTypeInfo();
const automation::TypeInfo& GannetEventsTypeInfo();
const automation::TypeInfo& GannetInspectTypeInfo();

class Gannet
    : public automation::Object<Gannet, automation::DispatchImpl<IGannet, &GannetTypeInfo>,
                                automation::DispatchImpl<IGannetInspect, &GannetInspectTypeInfo>,
                                automation::IConnectionPointContainer, automation::ISupportErrorInfo> {
 public:
  /// Runs the start-up and creates the component; the start-up's error otherwise.
  static HRESULT Create(automation::IUnknown* outer, const Guid& iid, void** out);

  HRESULT get_Flags(int32_t* flags) override;
  HRESULT put_Flags(int32_t flags) override;
  HRESULT get_Fields(ploverFilesStruct* files, IDispatch** fields) override;
  HRESULT Help(int32_t hWnd, int32_t contextId) override;
  HRESULT putref_XLApp(IDispatch* application) override;
  HRESULT CancelCreateReport() override;
  HRESULT TemplateOpen(ploverFilesStruct* files) override;
  HRESULT CreateReport(Variant* dataArray, ploverFilesStruct* files, Variant* noTableDataArray) override;
  HRESULT CreateReport_(Variant* dataArray, const String& reportSheetName,
                        const String& reportWorkbookFullName, const String& templateSheetName,
                        const String& templateWorkbookFullName, Variant* noTableDataArray) override;
  HRESULT TemplateOpen_(const String& templateSheetName, const String& templateWorkbookFullName) override;

  HRESULT DescribeTemplate(ploverFilesStruct* files, String* report) override;
  HRESULT ChainedKeys(ploverFilesStruct* files, String* keys) override;

  HRESULT FindConnectionPoint(const Guid& iid, automation::IConnectionPoint** out) override;
  HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override;

  /// Raises `Creating`(percent) and `CreateNextReport`(key) to every sink.
  void RaiseCreating(int32_t percent);
  void RaiseCreateNextReport(const String& key);

  /// The progress step of the grouping (0..10 percent; the output's is ReportWriter's): raises
  /// Creating when the integer percentage rises, then processes waiting messages.
  void GroupingProgressStep();

  GannetState& State() { return state_; }

 protected:
  Gannet();
  ~Gannet() override;

 private:
  friend class automation::Object<Gannet, automation::DispatchImpl<IGannet, &GannetTypeInfo>,
                                  automation::DispatchImpl<IGannetInspect, &GannetInspectTypeInfo>,
                                  automation::IConnectionPointContainer, automation::ISupportErrorInfo>;
  GannetState state_;
  automation::ModuleLock lock_;
  automation::EventSource events_;
};

/// The start-up of the first component of a thread; false with the last-error record set.
[[nodiscard]] bool StartUp();

}  // namespace plover
