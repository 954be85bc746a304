// The Gannet component: members, events, start-up and tear-down.
#include "engine/gannet.h"

#include <new>

#include "automation/locale.h"
#include "automation/message_queue.h"
#include "engine/help.h"
#include "engine/module.h"
#include "engine/run.h"
#include "engine/spreadsheet/session.h"
#include "engine/template/describe.h"
#include "engine/template/fields.h"
#include "engine/text.h"

namespace plover {

using automation::InvokeKind;
using automation::Optional;
using automation::Required;

// The table is built on the first call and shared by all components afterwards. Get and Put of
// Flags carry the same dispatch id and are told apart by the kind of invocation. The names and the
// order of the arguments must match the method signatures in IGannet, and the defaults given here
// stand in for arguments a client leaves out.
const automation::TypeInfo& GannetTypeInfo() {
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<IGannet>("_Gannet", IID_Gannet, "Gannet report component")
          .Get<&IGannet::get_Flags>("Flags", kDispFlags, {}, "The flag set (ploverFlags)")
          .Put<&IGannet::put_Flags>("Flags", kDispFlags, {Required("Flags")})
          .Get<&IGannet::get_Fields>("Fields", kDispFields, {Required("FilesStruct")},
                                     "The template's field names")
          .Method<&IGannet::Help>("Help", kDispHelp, {Optional("hWnd", 0), Optional("ContextId", 0)},
                                  "Shows the help file")
          .PutRef<&IGannet::putref_XLApp>("XLApp", kDispXLApp, {Required("XLApp")},
                                          "The spreadsheet application for the next session")
          .Method<&IGannet::CancelCreateReport>("CancelCreateReport", kDispCancelCreateReport, {},
                                                "Cancels the running report")
          .Method<&IGannet::TemplateOpen>("TemplateOpen", kDispTemplateOpen, {Required("FilesStruct")},
                                          "Opens the template for editing")
          .Method<&IGannet::CreateReport>(
              "CreateReport", kDispCreateReport,
              {Required("DataArray"), Required("FilesStruct"), Optional("NoTableDataArray")},
              "Creates the report")
          .Method<&IGannet::CreateReport_>(
              "CreateReport_", kDispCreateReport_,
              {Required("DataArray"), Optional("ReportSheetName", String(u"")),
               Optional("ReportWorkbookFullName", String(u"")), Optional("TemplateSheetName", String(u"")),
               Optional("TemplateWorkbookFullName", String(u"")), Optional("NoTableDataArray")},
              "Creates the report from four names")
          .Method<&IGannet::TemplateOpen_>(
              "TemplateOpen_", kDispTemplateOpen_,
              {Optional("TemplateSheetName", String(u"")), Optional("TemplateWorkbookFullName", String(u""))},
              "Opens the template for editing from two names")
          .Build();
  return info;
}

const automation::TypeInfo& GannetInspectTypeInfo() {
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<IGannetInspect>("IGannetInspect", IID_GannetInspect,
                                                  "What the engine reads from a template")
          .Method<&IGannetInspect::DescribeTemplate>("DescribeTemplate", kDispDescribeTemplate,
                                                     {Required("FilesStruct")},
                                                     "Describes the template's levels and fields")
          .Method<&IGannetInspect::ChainedKeys>("ChainedKeys", kDispChainedKeys, {Required("FilesStruct")},
                                                "The keys of the template's chained reports")
          .Build();
  return info;
}

namespace {
// The event interface is only described (sinks implement it); these members are never called.
struct IGannetEvents : IDispatch {
  using Base = IDispatch;
  // The same id is given to the event source in the constructor, so the description and the
  // connection point speak of one interface.
  static constexpr Guid kIID = DIID_GannetEvents;
  virtual HRESULT Creating(int32_t percents) = 0;
  virtual HRESULT CreateNextReport(const String& key) = 0;
};
}  // namespace

const automation::TypeInfo& GannetEventsTypeInfo() {
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<IGannetEvents>("__Gannet", DIID_GannetEvents, "Gannet events")
          .Method<&IGannetEvents::Creating>("Creating", kDispCreating, {Required("Percents")},
                                            "Progress of a report, in percent")
          .Method<&IGannetEvents::CreateNextReport>("CreateNextReport", kDispCreateNextReport,
                                                    {Required("Key")}, "Asks for the chained report of a key")
          .Build();
  return info;
}

// Fills the shared state that components rely on. The product title comes first and is set even
// when the probe then fails; the decimal separator is set only after a successful probe.
bool StartUp() {
  SharedState& s = Shared();
  const VersionData& v = ModuleVersion();
  // Major 4 and minor 0 give the product name followed by " (v.4.0)".
  s.ProductTitle = String::FromUtf8(std::string(v.productName) + " (v." + std::to_string(v.major) + "." +
                                    std::to_string(v.minor) + ")");
  // Having the object is not enough: a Repl call on empty strings must also succeed, which shows
  // that the utility object really answers calls.
  bool probed = EnsureSharedString().Ok();
  if (probed) {
    String result;
    probed = automation::Succeeded(
        s.SharedString->Repl(String(u""), String(u""), String(u""), corvid::corvidBinaryCompare, &result));
  }
  if (!probed) {
    // The probe may have left its own error information behind. It is cleared, and the object
    // dropped, before the start-up's own error is recorded for Create to raise.
    automation::ClearErrorInfo();
    s.SharedString.Reset();
    SetLastError(ploverErrCorvidNotRegistered, String(u"Library 'corvid.dll' is not registered."));
    s.LastErrSource = String(u"Initialize");
    return false;
  }
  // Ignore takes whatever value LeftOf hands back, so a failure here does not make the start-up
  // fail.
  String separator(std::u16string(1, automation::Locale::User().DecimalSeparator()));
  s.DecimalSeparator = LeftOf(separator, String(std::u16string(1, u'\0')), false, true).Ignore();
  return true;
}

// The out pointer is nulled before any other check, so each later error exit leaves the caller
// with null rather than an old value.
HRESULT Gannet::Create(automation::IUnknown* outer, const Guid& iid, void** out) {
  if (!out) return automation::E_POINTER;
  *out = nullptr;
  if (outer) return automation::CLASS_E_NOAGGREGATION;
  // While a run is in progress the start-up is skipped: a sink may create a component from within
  // an event, and the shared state then belongs to the running report.
  if (Shared().RunDepth == 0 && !StartUp()) return RaiseLastError();
  Gannet* object = new (std::nothrow) Gannet();
  if (!object) return automation::E_OUTOFMEMORY;
  // This temporary reference keeps the object alive during QueryInterface. If the interface is
  // refused, Release drops the last reference and destroys the object; otherwise the caller's
  // reference remains.
  object->AddRef();
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// The component has two dispatch interfaces, so the cast settles which one the event source gets
// as its owner.
Gannet::Gannet() : lock_(ModuleLocks()), events_(static_cast<IGannet*>(this), DIID_GannetEvents) {}

Gannet::~Gannet() {
  if (state_.HelpShown) CloseHelpWindows();
  // The lists are released here by hand because state_ is declared before lock_ and so would be
  // destroyed after it; this way corvid's objects go while the module lock is still held.
  state_.DataCells.Reset();
  state_.TemplateLevels.Reset();
  SharedState& s = Shared();
  // The shared objects outlive this component if a run is in progress, since that run may belong
  // to another component and still be using them.
  if (s.RunDepth == 0) {
    s.SharedArray.Reset();
    s.SharedString.Reset();
    s.SessionApplication.Reset();
    s.ReportSheet.Reset();
  }
}

HRESULT Gannet::get_Flags(int32_t* flags) {
  *flags = state_.Flags;
  return automation::S_OK;
}

// Changes only the public set. RunFlags, the copy a run works with, is left as it is.
HRESULT Gannet::put_Flags(int32_t flags) {
  state_.Flags = flags;
  return automation::S_OK;
}

HRESULT Gannet::get_Fields(ploverFilesStruct* files, IDispatch** fields) {
  return ReadFields(*this, *files, fields);
}

// The answer of ShowHelp is kept for the destructor, which closes the help windows only when it is
// true.
HRESULT Gannet::Help(int32_t hWnd, int32_t contextId) {
  state_.HelpShown = ShowHelp(hWnd, contextId);
  return automation::S_OK;
}

// Kept in the shared state, not in this object, so it is not tied to the component it was set on.
// Destroying a component outside a run drops it again.
HRESULT Gannet::putref_XLApp(IDispatch* application) {
  Shared().SessionApplication = LateBound(application);
  return automation::S_OK;
}

// Only sets a shared flag and returns at once. A client can get here during a run from an event
// handler or from a message processed in GroupingProgressStep.
HRESULT Gannet::CancelCreateReport() {
  Shared().CancelRequested = true;
  return automation::S_OK;
}

HRESULT Gannet::TemplateOpen(ploverFilesStruct* files) {
  return TemplateOpenSession(*files, state_.RunFlags, state_.TemplateScanned);
}

HRESULT Gannet::CreateReport(Variant* dataArray, ploverFilesStruct* files, Variant* noTableDataArray) {
  return RunReport(*this, *dataArray, *files, *noTableDataArray);
}

HRESULT Gannet::CreateReport_(Variant* dataArray, const String& reportSheetName,
                              const String& reportWorkbookFullName, const String& templateSheetName,
                              const String& templateWorkbookFullName, Variant* noTableDataArray) {
  // The order of the names must follow the fields of ploverFilesStruct: report sheet, report
  // workbook, template sheet, template workbook. All four are strings, so a swap would still
  // compile.
  ploverFilesStruct files{reportSheetName, reportWorkbookFullName, templateSheetName,
                          templateWorkbookFullName};
  return CreateReport(dataArray, &files, noTableDataArray);
}

HRESULT Gannet::TemplateOpen_(const String& templateSheetName, const String& templateWorkbookFullName) {
  // Opening a template needs no report, so both report names stay null strings.
  ploverFilesStruct files{String(), String(), templateSheetName, templateWorkbookFullName};
  return TemplateOpen(&files);
}

HRESULT Gannet::DescribeTemplate(ploverFilesStruct* files, String* report) {
  return DescribeTemplateOf(*this, *files, report);
}

HRESULT Gannet::ChainedKeys(ploverFilesStruct* files, String* keys) {
  return ChainedKeysOf(*this, *files, keys);
}

HRESULT Gannet::FindConnectionPoint(const Guid& iid, automation::IConnectionPoint** out) {
  return events_.Find(iid, out);
}

// S_OK tells a client that error information found after a failed call belongs to that interface.
// The event interface is not among them, as sinks implement it.
HRESULT Gannet::InterfaceSupportsErrorInfo(const Guid& iid) {
  return iid == IID_Gannet || iid == IID_GannetInspect ? automation::S_OK : automation::S_FALSE;
}

void Gannet::RaiseCreating(int32_t percent) {
  Variant arg(percent);
  events_.Raise(kDispCreating, std::span<Variant>(&arg, 1));
}

void Gannet::RaiseCreateNextReport(const String& key) {
  Variant arg(key);
  events_.Raise(kDispCreateNextReport, std::span<Variant>(&arg, 1));
}

// Integer division makes the percentage rise in steps: with 250 records, tick 24 gives 240 / 250 =
// 0 and tick 25 gives 1, the first event; tick 250 gives 10. RecordCount must be at least 1, or
// the division fails.
void Gannet::GroupingProgressStep() {
  state_.GroupingTicks += 1;
  int32_t p = state_.GroupingTicks * 10 / state_.RecordCount;
  if (p > state_.LastPercent) {
    // Stored before the event, because a sink or a waiting message may call back into the
    // component and should find the percentage already up to date.
    state_.LastPercent = p;
    RaiseCreating(p);
    automation::ProcessMessages();
  }
}

}  // namespace plover
