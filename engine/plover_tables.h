// The one table of the engine's public enumerations: every member of ploverFlags,
// ploverContextId and ploverErrNumber with its value, written once. The enumerations of
// engine/plover.h, the type library's enumerations (engine/module.cpp) and the command's flag
// names (cli/commands.cpp) are all expanded from these lists, so they cannot disagree.
//
// Each list calls X(Name, value) once per member, in the library's order; the member's C++ and
// type-library name is the enumeration's prefix followed by Name ("ploverFlag" + "ReportSave").
//
// Example:
//   #define NAME_OF_FLAG(Name, value) #Name,
//   const char* names[] = {PLOVER_FLAGS(NAME_OF_FLAG)};  // "NamesInFirstRow", ...
#pragma once

/// ploverFlags: the 32-bit flag set of Gannet.Flags.
#define PLOVER_FLAGS(X)            \
  X(NamesInFirstRow, 0)            \
  X(NamesInLastRow, 1)             \
  X(NamesInFirstColumn, 2)         \
  X(NamesInLastColumn, 4)          \
  X(ViewNotMinimizedOnStart, 8)    \
  X(ExcelNew, 16)                  \
  X(PageBreaks, 32)                \
  X(ReportSave, 64)                \
  X(InsertRows, 128)               \
  X(RemoveDeepLevelIfEmpty, 256)   \
  X(RemoveReportIfEmpty, 512)      \
  X(AutoFitDeepLevel, 1024)        \
  X(AutoFitNotDeepLevels, 2048)    \
  X(ViewNotNormalOnComplete, 4096) \
  X(TemplateScanOnce, 8192)        \
  X(CellsFontSize1OnStart, 16384)  \
  X(ReportSaved, 32768)            \
  X(ExcelQuitOnComplete, 65536)    \
  X(ReportProtect, 131072)         \
  X(Print, 262144)                 \
  X(Print2, 524288)                \
  X(RemoveDeepLevel, 1048576)

/// ploverContextId: the help context numbers of plover.chm.
#define PLOVER_CONTEXT_IDS(X) \
  X(Main, 1000)               \
  X(Flags, 1010)              \
  X(CreateTemplate, 1500)     \
  X(CancelCreateReport, 2010) \
  X(CreateReport, 2020)       \
  X(CreateReport_, 2030)      \
  X(Help, 2040)               \
  X(TemplateOpen, 2050)       \
  X(TemplateOpen_, 2060)      \
  X(CreateNextReport, 3010)   \
  X(Creating, 3020)           \
  X(Errors, 4010)

/// ploverErrNumber: the engine's own error numbers.
#define PLOVER_ERR_NUMBERS(X)   \
  X(LastColNotFound, 10002)     \
  X(LevelNotFound, 10003)       \
  X(CheckData, 10004)           \
  X(TemplateSheetNotSet, 10005) \
  X(CorvidNotRegistered, 10006) \
  X(ChainTooDeep, 10007)        \
  X(RunInProgress, 10008)       \
  X(UserCancel, 10010)
