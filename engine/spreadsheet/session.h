// The spreadsheet session: the engine's hold on one spreadsheet application for the length of
// a public operation. Attaching to or starting the application, finding or opening workbooks by
// full file name, recording and closing the workbooks a session opened, creating the folders of
// a report file (the report mode and its saved settings: engine/spreadsheet/report_mode.h).
//
// Invariants:
//  - The procedures never raise: failures go to the last-error record (see engine/state.h) or
//    are returned (engine/failure.h).
//  - Full names are compared in normalized form (NormalizeFullName), exactly: on this platform
//    "A.xlsx" and "a.xlsx" are two files. Paths use "/"; the long form of a folder is its
//    canonical form when it exists.
//  - An open-workbooks list holds normalized full names, each preceded by one tab.
#pragma once

#include <cstdint>

#include "automation/latebound.h"
#include "engine/state.h"

namespace plover {

// Application constants the engine uses.
constexpr int32_t xlMinimized = -4140;
constexpr int32_t xlNormal = -4143;
constexpr int32_t xlCalculationManual = -4135;
constexpr int32_t xlCalculationAutomatic = -4105;
constexpr int32_t xlA1 = 1;
constexpr int32_t xlUp = -4121;
constexpr int32_t xlPageBreakManual = -4135;
constexpr int32_t xlFillFormats = 3;
constexpr int32_t xlSummaryAbove = 0;

/// Starts the session when none is active, opens (or finds) the workbook and finds the sheet.
/// `workbookFullName` and `sheetName` come back filled in and normalized. Failed with the
/// failure in the last-error record.
Status OpenWorkbookSheet(LateBound& application, int32_t flags, LateBound& workbook, LateBound& sheet,
                         String& workbookFullName, String& sheetName, String& openWorkbooksList,
                         bool readOnly, bool keepView);

/// The open workbook with this full name, or the workbook opened from it; nothing on failure.
/// `fullName` comes back normalized.
LateBound OpenWorkbook(const LateBound& application, String& fullName, bool readOnly);

/// Records the normalized names of the open workbooks, only when `list` is still empty; the
/// latest failure of its calls.
Failure ListOpenWorkbooks(const LateBound& application, String& list);

/// Closes, without saving, every open workbook whose name is not on `keepList`. Failures are
/// ignored.
void CloseOtherWorkbooks(const LateBound& application, const String& keepList);

/// "<long form of the folder>/<name>"; an unsaved workbook "Book1" gives "/Book1".
String NormalizeFullName(const String& fullName);

/// The long (canonical) form of an existing folder, or `path` unchanged. This platform has no
/// short path forms: `toShort` returns the path unchanged.
String ConvertPathForm(const String& path, bool toShort);

/// Creates the missing folders of `path` (relative paths from the current folder); false with
/// the failure in the last-error record (76 when no folder on the way up exists).
[[nodiscard]] bool MakeFolders(const String& path);

/// Hands the application back to the user: visible, screen updating on, not minimized.
/// Failures are ignored.
void ShowApplication(const LateBound& application);

/// The public TemplateOpen: opens the template for editing; returns the HRESULT to raise.
HRESULT TemplateOpenSession(const ploverFilesStruct& files, int32_t runFlags, bool& templateScanned);

/// The error text of a path that does not exist (76).
constexpr int32_t kErrPathNotFound = 76;
constexpr int32_t kErrPathAccess = 75;

}  // namespace plover
