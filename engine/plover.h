// The public face of the report engine `plover`: the `Gannet` component's interface `_Gannet`
// (C++: IGannet), its event interface `__Gannet`, the enumerations and the record
// `ploverFilesStruct`, with the identifiers clients create and query them by.
//
// A client creates Gannet by ProgID "Plover.Gannet" (or by CLSID_Gannet), sets Flags and calls
// CreateReport. Late-bound clients pass ploverFilesStruct as a one-dimensional array of four
// texts in field order (ReportSheetName, ReportWorkbookFullName, TemplateSheetName,
// TemplateWorkbookFullName), by value or by reference.
//
// Example:
//   LateBound gannet = CreateLateBound(u"Plover.Gannet");
//   gannet.Put(u"Flags", ploverFlagReportSave);
//   gannet.Call(u"CreateReport_", Variant::Reference(&data), String(u"Report"),
//               String(u"/reports/out.xlsx"), String(u"Sales"), String(u"/templates/t.xlsx"));
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "automation/guid.h"
#include "engine/plover_tables.h"

namespace plover {

using automation::Guid;
using automation::HRESULT;
using automation::IDispatch;
using automation::String;
using automation::Variant;

constexpr Guid LIBID_Plover = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001001}");
constexpr Guid CLSID_Gannet = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001101}");
constexpr Guid IID_Gannet = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001201}");
constexpr Guid DIID_GannetEvents = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001202}");
constexpr Guid IID_GannetInspect = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001203}");

#define PLOVER_ENUM_MEMBER(prefix, Name, value) prefix##Name = value,
#define PLOVER_FLAG_MEMBER(Name, value) PLOVER_ENUM_MEMBER(ploverFlag, Name, value)
#define PLOVER_CONTEXT_MEMBER(Name, value) PLOVER_ENUM_MEMBER(ploverContextId, Name, value)
#define PLOVER_ERR_MEMBER(Name, value) PLOVER_ENUM_MEMBER(ploverErr, Name, value)

/// The flag set of Gannet.Flags (members and values: engine/plover_tables.h).
enum ploverFlags : int32_t { PLOVER_FLAGS(PLOVER_FLAG_MEMBER) };

/// The help context numbers of plover.chm.
enum ploverContextId : int32_t { PLOVER_CONTEXT_IDS(PLOVER_CONTEXT_MEMBER) };

/// The engine's own error numbers.
enum ploverErrNumber : int32_t { PLOVER_ERR_NUMBERS(PLOVER_ERR_MEMBER) };

#undef PLOVER_FLAG_MEMBER
#undef PLOVER_CONTEXT_MEMBER
#undef PLOVER_ERR_MEMBER
#undef PLOVER_ENUM_MEMBER

struct ploverFilesStruct {
  String ReportSheetName;
  String ReportWorkbookFullName;
  String TemplateSheetName;
  String TemplateWorkbookFullName;
};

/// Dispatch ids of `_Gannet` (slot order) and of the events of `__Gannet`.
enum GannetDispId : automation::DispId {
  kDispFlags = 1,
  kDispFields = 2,
  kDispHelp = 3,
  kDispXLApp = 4,
  kDispCancelCreateReport = 5,
  kDispTemplateOpen = 6,
  kDispCreateReport = 7,
  kDispCreateReport_ = 8,
  kDispTemplateOpen_ = 9,
  kDispCreating = 1,
  kDispCreateNextReport = 2,
};

/// `_Gannet`, in slot order.
struct IGannet : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = IID_Gannet;

  virtual HRESULT get_Flags(int32_t* flags) = 0;
  virtual HRESULT put_Flags(int32_t flags) = 0;
  /// The template's field names as a FenCollection (nothing after a failure).
  virtual HRESULT get_Fields(ploverFilesStruct* files, IDispatch** fields) = 0;
  /// Shows the help file at `contextId` (0: the start page), falling back to the main page.
  virtual HRESULT Help(int32_t hWnd, int32_t contextId) = 0;
  /// Hands the component a spreadsheet application for its next session.
  virtual HRESULT putref_XLApp(IDispatch* application) = 0;
  virtual HRESULT CancelCreateReport() = 0;
  virtual HRESULT TemplateOpen(ploverFilesStruct* files) = 0;
  virtual HRESULT CreateReport(Variant* dataArray, ploverFilesStruct* files, Variant* noTableDataArray) = 0;
  virtual HRESULT CreateReport_(Variant* dataArray, const String& reportSheetName,
                                const String& reportWorkbookFullName, const String& templateSheetName,
                                const String& templateWorkbookFullName, Variant* noTableDataArray) = 0;
  virtual HRESULT TemplateOpen_(const String& templateSheetName, const String& templateWorkbookFullName) = 0;
};

/// A second interface of Gannet, for tools: what the engine reads from a template.
struct IGannetInspect : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = IID_GannetInspect;

  /// Scans the template named by `files` and describes it, one line per fact: the level
  /// column, each level with the rows of its bands, its fields, totals, counters, key and
  /// collapsed rows, the chained-report keys and the flags number. A malformed template fails
  /// with the scan's error, whose text names the cell concerned.
  ///   String text; inspect->DescribeTemplate(&files, &text);
  virtual HRESULT DescribeTemplate(ploverFilesStruct* files, String* report) = 0;
  /// Scans the template named by `files` and gives the keys of its chained reports as the
  /// template lists them ("North, South"; empty when none). Fails as DescribeTemplate does.
  ///   String keys; inspect->ChainedKeys(&files, &keys);
  virtual HRESULT ChainedKeys(ploverFilesStruct* files, String* keys) = 0;
};

/// Dispatch ids of IGannetInspect.
constexpr automation::DispId kDispDescribeTemplate = 1;
constexpr automation::DispId kDispChainedKeys = 2;

}  // namespace plover

namespace automation::dispatch_detail {

// ploverFilesStruct arrives late-bound as an array of four texts (or by reference to one).
template <>
struct Arg<plover::ploverFilesStruct*> {
  plover::ploverFilesStruct value;
  HRESULT From(Variant& a) {
    const Variant& r = a.Resolved();
    if (!r.IsArray()) return DISP_E_TYPEMISMATCH;
    const SafeArray* array = r.HeldArray();
    if (!array || array->Dims() != 1 || array->ElementCount() != 4) return DISP_E_TYPEMISMATCH;
    String* fields[] = {&value.ReportSheetName, &value.ReportWorkbookFullName, &value.TemplateSheetName,
                        &value.TemplateWorkbookFullName};
    for (size_t i = 0; i < 4; ++i) {
      HRESULT hr = ToText(array->ElementAt(i), fields[i]);
      if (Failed(hr)) return hr;
    }
    return S_OK;
  }
  plover::ploverFilesStruct* Get() { return &value; }
};

}  // namespace automation::dispatch_detail
