// _tarpan: the native half of the Python package. It turns Python tables into the engine's
// data array, drives Gannet through the command's EngineClient (late-bound, like every other
// client), and turns the engine's automation errors into tarpan.ReportError.
//
// Invariants: Python objects are touched only with the GIL held; the engine runs with the GIL
// released, and every callback into Python (progress, CreateNextReport) takes it back first. A
// Python exception raised in a callback cancels the run and is raised again when the run has
// ended. Each Gannet belongs to the thread that made it, as the components' apartment rules say.
#include <dlfcn.h>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/components.h"
#include "cli/data_source.h"
#include "cli/engine_client.h"
#include "cli/errors.h"
#include "cli/output_file.h"
#include "cli/report_outputs.h"
#include "cli/table.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using automation::AutomationError;
using automation::String;
using automation::Variant;
using tarpan::cli::EngineClient;
using tarpan::cli::ReportFiles;
using tarpan::cli::Table;

namespace {

// ---- Python values to automation variants ---------------------------------------------------

// The Python types the conversion tells apart, looked up once per conversion.
struct PythonTypes {
  py::object decimal = py::module_::import("decimal").attr("Decimal");
  py::object datetime = py::module_::import("datetime").attr("datetime");
  py::object date = py::module_::import("datetime").attr("date");
  py::object time = py::module_::import("datetime").attr("time");
  py::object empty = py::module_::import("tarpan._values").attr("EMPTY");
  py::object numpyGeneric = Optional("numpy", "generic");
  py::object pandasNA = Optional("pandas", "NA");
  py::object pandasNaT = Optional("pandas", "NaT");

  bool Missing(const py::handle& v) const { return v.is(pandasNA) || v.is(pandasNaT); }

  // A member of a module that may not be installed; None when it is not.
  static py::object Optional(const char* module, const char* member) {
    try {
      return py::module_::import(module).attr(member);
    } catch (py::error_already_set&) {
      return py::none();
    }
  }
};

constexpr double kUnixEpochSerial = 25569.0;  // 1970-01-01 as a date serial
constexpr double kSecondsPerDay = 86400.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
double DaysFromCivil(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
  return static_cast<double>(date.time_since_epoch().count());
}

double TimeFraction(const py::handle& t) {
  double seconds = t.attr("hour").cast<int>() * 3600.0 + t.attr("minute").cast<int>() * 60.0 +
                   t.attr("second").cast<int>() + t.attr("microsecond").cast<int>() / 1e6;
  return seconds / kSecondsPerDay;
}

double DateSerial(const py::handle& d) {
  return kUnixEpochSerial +
         DaysFromCivil(d.attr("year").cast<int>(), d.attr("month").cast<int>(), d.attr("day").cast<int>());
}

// An int beyond the range of a double keeps all its digits as text.
Variant FromInteger(const py::handle& value) {
  int overflow = 0;
  long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
  double d = PyLong_AsDouble(value.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return Variant(String::FromUtf8(py::str(value).cast<std::string>()));
  }
  return Variant(d);
}

// A str as UTF-8; one that cannot be encoded (a lone surrogate) raises UnicodeEncodeError.
Variant FromText(const py::handle& value) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (!utf8) throw py::error_already_set();
  return Variant(String::FromUtf8(std::string(utf8, static_cast<size_t>(size))));
}

// A Decimal stays exact as Currency when it has at most four decimals and fits; otherwise it
// is the nearest double.
Variant FromDecimal(const py::handle& value) {
  py::object scaled = value.attr("scaleb")(4);
  if (scaled.attr("is_finite")().cast<bool>() &&
      scaled.attr("__eq__")(scaled.attr("to_integral_value")()).cast<bool>()) {
    int overflow = 0;
    long long units = PyLong_AsLongLongAndOverflow(py::int_(scaled).ptr(), &overflow);
    if (overflow == 0) return Variant::Currency(units);
  }
  double d = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
  return std::isnan(d) ? Variant::Null() : Variant(d);
}

Variant ToVariant(const py::handle& value, const PythonTypes& types) {
  if (value.is_none()) return Variant::Null();
  if (PyBool_Check(value.ptr())) return Variant(value.ptr() == Py_True);
  if (PyLong_Check(value.ptr())) return FromInteger(value);
  if (PyFloat_Check(value.ptr())) {
    double d = PyFloat_AS_DOUBLE(value.ptr());
    return std::isnan(d) ? Variant::Null() : Variant(d);
  }
  if (PyUnicode_Check(value.ptr())) return FromText(value);
  if (value.is(types.empty)) return Variant();
  if (types.Missing(value)) return Variant::Null();
  if (py::isinstance(value, types.decimal)) return FromDecimal(value);
  if (py::isinstance(value, types.datetime)) return Variant::Date(DateSerial(value) + TimeFraction(value));
  if (py::isinstance(value, types.date)) return Variant::Date(DateSerial(value));
  if (py::isinstance(value, types.time)) return Variant::Date(TimeFraction(value));
  if (!types.numpyGeneric.is_none() && py::isinstance(value, types.numpyGeneric))
    return ToVariant(value.attr("item")(), types);
  return Variant(String::FromUtf8(py::str(value).cast<std::string>()));
}

// One column of a numpy array of numbers, booleans or datetime64[ns], without a Python call
// per value; false when the array is of another kind (the caller converts value by value).
bool FillNumpyColumn(const py::handle& column, Table& table, size_t c, const PythonTypes& types) {
  if (types.numpyGeneric.is_none() || !py::isinstance<py::array>(column)) return false;
  py::array array = py::reinterpret_borrow<py::array>(column);
  if (array.ndim() != 1 || static_cast<size_t>(array.shape(0)) + 1 != table.rows) return false;
  char kind = array.dtype().kind();
  auto each = [&](auto convert) {
    for (size_t r = 1; r < table.rows; ++r) table.At(r, c) = convert(r - 1);
  };
  if (kind == 'f') {
    auto v = py::array_t<double, py::array::forcecast>(array).unchecked<1>();
    each([&](size_t i) { return std::isnan(v(i)) ? Variant::Null() : Variant(v(i)); });
  } else if (kind == 'u') {
    auto v = py::array_t<uint64_t, py::array::forcecast>(array).unchecked<1>();
    each([&](size_t i) {
      return v(i) <= INT32_MAX ? Variant(static_cast<int32_t>(v(i))) : Variant(static_cast<double>(v(i)));
    });
  } else if (kind == 'i') {
    auto v = py::array_t<int64_t, py::array::forcecast>(array).unchecked<1>();
    each([&](size_t i) {
      return v(i) >= INT32_MIN && v(i) <= INT32_MAX ? Variant(static_cast<int32_t>(v(i)))
                                                    : Variant(static_cast<double>(v(i)));
    });
  } else if (kind == 'b') {
    auto v = py::array_t<bool, py::array::forcecast>(array).unchecked<1>();
    each([&](size_t i) { return Variant(v(i)); });
  } else if (kind == 'M' && array.dtype().attr("str").cast<std::string>().ends_with("[ns]")) {
    py::array ns = array.attr("view")("int64");
    auto v = py::array_t<int64_t>(ns).unchecked<1>();
    constexpr int64_t kNaT = INT64_MIN;
    each([&](size_t i) {
      return v(i) == kNaT
                 ? Variant::Null()
                 : Variant::Date(kUnixEpochSerial + static_cast<double>(v(i)) / 1e9 / kSecondsPerDay);
    });
  } else {
    return false;
  }
  return true;
}

// The data array from names and columns of equal length (lists, tuples or numpy arrays).
Variant DataArray(const std::vector<std::string>& names, const py::list& columns) {
  if (names.empty()) throw py::value_error("the data has no names (no columns)");
  if (py::len(columns) != names.size()) throw py::value_error("one column is needed for every name");
  size_t records = py::len(columns[0]);
  Table table(records + 1, names.size());
  PythonTypes types;
  for (size_t c = 0; c < names.size(); ++c) {
    table.At(0, c) = Variant(String::FromUtf8(names[c]));
    py::handle column = columns[c];
    if (py::len(column) != records) throw py::value_error("the columns of the data differ in length");
    if (FillNumpyColumn(column, table, c, types)) continue;
    py::sequence values = py::reinterpret_borrow<py::sequence>(column);
    for (size_t r = 0; r < records; ++r) table.At(r + 1, c) = ToVariant(values[r], types);
  }
  return tarpan::cli::ToArray(std::move(table));
}

tarpan::cli::NamedValues Values(const py::list& pairs) {
  tarpan::cli::NamedValues values;
  PythonTypes types;
  for (py::handle pair : pairs) {
    auto t = pair.cast<py::tuple>();
    values.emplace_back(String::FromUtf8(t[0].cast<std::string>()), ToVariant(t[1], types));
  }
  return values;
}

// ---- errors --------------------------------------------------------------------------------

PyObject* g_reportError = nullptr;
PyObject* g_reportCancelled = nullptr;

constexpr int32_t kCancelled = 10010;

[[noreturn]] void RaiseReportError(int32_t number, const std::string& source, const std::string& text) {
  py::object type =
      py::reinterpret_borrow<py::object>(number == kCancelled ? g_reportCancelled : g_reportError);
  py::object error = type(text, number, source);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void RaiseAutomationError(const AutomationError& e) {
  RaiseReportError(automation::ErrorNumberOf(e.Number()), e.Source().ToUtf8(), e.Description().ToUtf8());
}

// Runs `body`, turning the command's and the engine's failures into Python exceptions.
template <class F>
auto Translated(F&& body) {
  try {
    return body();
  } catch (const AutomationError& e) {
    RaiseAutomationError(e);
  } catch (const tarpan::cli::UsageError& e) {
    throw py::value_error(e.what());
  } catch (const tarpan::cli::InputError& e) {
    RaiseReportError(0, "tarpan", e.what());
  }
}

// ---- the components ---------------------------------------------------------------------------

fs::path ModuleFolder() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&ModuleFolder), &info);
  return fs::path(info.dli_fname ? info.dli_fname : ".").parent_path();
}

// The components' modules: beside the extension in an installed package (lib/), else the
// build tree's lib folder (the extension sits in BUILD/python/tarpan).
void EnsureComponents() {
  fs::path here = ModuleFolder();
  for (const fs::path& folder : {here / "lib", here / ".." / ".." / "lib"}) {
    std::error_code ec;
    if (fs::exists(folder / "libplover.so", ec)) return tarpan::cli::EnsureComponents(folder);
  }
}

// The Python side of a callback's failure: kept, and raised again after the run.
struct CallbackFailure {
  std::optional<py::error_already_set> error;
  void Keep(py::error_already_set&& e) {
    if (!error) error.emplace(std::move(e));
  }
  void RaiseIfAny() {
    if (error) {
      py::error_already_set e = std::move(*error);
      error.reset();
      throw e;
    }
  }
};

// SIGINT cancels the run while the engine holds the thread (main thread only); Python's own
// handler is back when the scope ends.
class InterruptScope {
 public:
  explicit InterruptScope(EngineClient& engine) {
    py::module_ threading = py::module_::import("threading");
    bool mainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
    if (mainThread && sigaction(SIGINT, nullptr, &saved_) == 0) {
      engine.CancelOnInterrupt();
      active_ = true;
    }
  }
  ~InterruptScope() {
    if (active_) sigaction(SIGINT, &saved_, nullptr);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction saved_ {};
  bool active_ = false;
};

// Gannet for Python: the component with its members under their own names.
class PyGannet {
 public:
  PyGannet() {
    Translated([] { EnsureComponents(); });
    engine_ = Translated([] { return std::make_unique<EngineClient>(); });
    engine_->OnProgress([this](int percent) { Progress(percent); });
    engine_->OnNextReport([this](const std::string& key) { NextReport(key); });
  }

  int32_t Flags() const { return flags_; }
  void SetFlags(int32_t flags) {
    CheckThread();
    flags_ = flags;
    Translated([&] { Engine().SetFlags(flags); });
  }

  py::object creating = py::none();          // called with the percent; False cancels
  py::object createNextReport = py::none();  // called with the key

  void CreateReport(const std::vector<std::string>& names, const py::list& columns, const ReportFiles& files,
                    const py::list& values) {
    Variant data = DataArray(names, columns);
    std::optional<Variant> noTable;
    if (py::len(values)) noTable = tarpan::cli::NoTableArray(Values(values), tarpan::cli::NamesAt::FirstRow);
    Run([&] { Engine().CreateReport(data, files, noTable ? &*noTable : nullptr); });
  }

  /// The report into `output` as the command writes it: into a work file beside OUTPUT (a copy
  /// of OUTPUT unless `overwrite`), saved, then renamed over OUTPUT; OUTPUT stays as it was when
  /// the run fails or is cancelled. An OUTPUT ending in .pdf, or a `pdf` path, asks for the PDF
  /// of the report sheet (LibreOffice), written and renamed the same way.
  void ReportInto(const std::string& output, bool overwrite, const std::vector<std::string>& names,
                  const py::list& columns, ReportFiles files, const py::list& values,
                  const std::string& pdf) {
    Variant data = DataArray(names, columns);
    std::optional<Variant> noTable;
    if (py::len(values)) noTable = tarpan::cli::NoTableArray(Values(values), tarpan::cli::NamesAt::FirstRow);
    const fs::path target = fs::absolute(output);
    Translated([&] { tarpan::cli::CheckPdfOutput(target, pdf); });
    auto out =
        Translated([&] { return std::make_unique<tarpan::cli::ReportOutputs>(target, pdf, overwrite); });
    files.reportWorkbook = out->workbook.WorkPath().string();
    Run([&] {
      Engine().CreateReport(data, files, noTable ? &*noTable : nullptr);
      Engine().SaveIfUnsaved(files.reportWorkbook);
      out->ConvertPdf(Engine());
      out->Commit();
    });
  }

  std::vector<std::pair<std::string, int32_t>> Fields(const ReportFiles& files) {
    std::vector<std::pair<std::string, int32_t>> fields;
    Run([&] { fields = Engine().Fields(files); });
    return fields;
  }

  std::string Describe(const ReportFiles& files) {
    std::string text;
    Run([&] { text = Engine().DescribeTemplate(files); });
    return text;
  }

  void TemplateOpen(const ReportFiles& files) {
    Run([&] { Engine().TemplateOpen(files); });
  }

  void CancelCreateReport() {
    CheckThread();
    Translated([&] { Engine().Cancel(); });
  }

 private:
  EngineClient& Engine() { return *engine_; }

  // The apartment rule: a Gannet answers only the thread that made it.
  void CheckThread() const {
    if (std::this_thread::get_id() != owner_)
      RaiseReportError(automation::ErrorNumberOf(automation::CO_E_WRONG_THREAD), "tarpan.Gannet",
                       automation::DescribeHResult(automation::CO_E_WRONG_THREAD).ToUtf8());
  }

  // The engine's call with the GIL released; a nested call (from a callback) keeps the
  // thread's interrupt scope of the outer one.
  template <class F>
  void Run(F&& call) {
    CheckThread();
    if (inCreating_)
      RaiseReportError(automation::ErrorNumberOf(automation::E_UNEXPECTED), "tarpan.Gannet",
                       "a report is running: its Creating handler cannot call the engine "
                       "(chain reports from CreateNextReport)");
    std::optional<InterruptScope> interrupts;
    if (depth_ == 0) interrupts.emplace(Engine());
    ++depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    try {
      py::gil_scoped_release release;
      call();
    } catch (const AutomationError& e) {
      if (depth_ == 1) failure_.RaiseIfAny();
      RaiseAutomationError(e);
    } catch (const tarpan::cli::InputError& e) {
      RaiseReportError(0, "tarpan", e.what());
    }
    if (depth_ == 1) failure_.RaiseIfAny();
  }

  void Progress(int percent) {
    py::gil_scoped_acquire gil;
    inCreating_ = true;
    struct Leave {
      bool& flag;
      ~Leave() { flag = false; }
    } leave{inCreating_};
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!creating.is_none() && creating(percent).is(py::bool_(false))) Engine().Cancel();
    } catch (py::error_already_set& e) {
      failure_.Keep(std::move(e));
      Engine().Cancel();
    }
  }

  void NextReport(const std::string& key) {
    py::gil_scoped_acquire gil;
    if (createNextReport.is_none()) return;
    try {
      createNextReport(key);
    } catch (py::error_already_set& e) {
      failure_.Keep(std::move(e));
      Engine().Cancel();
    }
  }

  std::unique_ptr<EngineClient> engine_;
  std::thread::id owner_ = std::this_thread::get_id();
  int32_t flags_ = 0;
  int depth_ = 0;
  bool inCreating_ = false;  // the Creating handler runs: the engine is in the middle of a run
  CallbackFailure failure_;
};

ReportFiles Files(const std::string& reportSheet, const std::string& reportWorkbook,
                  const std::string& templateSheet, const std::string& templateWorkbook) {
  return ReportFiles{reportSheet, reportWorkbook, templateSheet, templateWorkbook};
}

}  // namespace

PYBIND11_MODULE(_tarpan, m) {
  m.doc() = "The native part of tarpan: the report engine Gannet and the data conversion.";
  py::module_ errors = py::module_::import("tarpan._errors");
  g_reportError = errors.attr("ReportError").ptr();
  g_reportCancelled = errors.attr("ReportCancelled").ptr();
  Py_INCREF(g_reportError);
  Py_INCREF(g_reportCancelled);

  py::class_<ReportFiles>(m, "Files")
      .def(py::init(&Files), py::arg("report_sheet") = "", py::arg("report_workbook") = "",
           py::arg("template_sheet") = "", py::arg("template_workbook") = "")
      .def_readwrite("report_sheet", &ReportFiles::reportSheet)
      .def_readwrite("report_workbook", &ReportFiles::reportWorkbook)
      .def_readwrite("template_sheet", &ReportFiles::templateSheet)
      .def_readwrite("template_workbook", &ReportFiles::templateWorkbook);

  py::class_<PyGannet>(m, "Engine")
      .def(py::init<>())
      .def_property("flags", &PyGannet::Flags, &PyGannet::SetFlags)
      .def_readwrite("creating", &PyGannet::creating)
      .def_readwrite("create_next_report", &PyGannet::createNextReport)
      .def("create_report", &PyGannet::CreateReport, py::arg("names"), py::arg("columns"), py::arg("files"),
           py::arg("values"))
      .def("report_into", &PyGannet::ReportInto, py::arg("output"), py::arg("overwrite"), py::arg("names"),
           py::arg("columns"), py::arg("files"), py::arg("values"), py::arg("pdf") = "")
      .def("fields", &PyGannet::Fields)
      .def("describe", &PyGannet::Describe)
      .def("template_open", &PyGannet::TemplateOpen)
      .def("cancel_create_report", &PyGannet::CancelCreateReport);

  m.def("flag_names", [] { return tarpan::cli::FlagNames(); });
  m.def("flag_value",
        [](const std::string& name) { return Translated([&] { return tarpan::cli::FlagValue(name); }); });
}
