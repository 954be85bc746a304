// The template check's warnings about the level column: texts that look like level marks but
// are none the engine reads, so they pass without effect ("level99" on a template of three
// levels, "levelX", "level-1", "level 2", "level01"). A mark is levelN, \levelN or /levelN (any
// case) with N one of the template's levels, written without sign or leading zero.
//
// Example:
//   Table column = ...;   // the level column's values from row 1
//   MarkLikeTexts(column, "C", 2);   // {"C7: 'level99' looks like a level mark, but ..."}
#pragma once

#include <string>
#include <vector>

#include "automation/latebound.h"
#include "cli/table.h"

namespace tarpan::cli {

/// One warning per mark-like piece of the column's cells (one column, row 1 first), up to the
/// row of the bottom mark of level 0 (below it stand the next-report keys). `deepest` is the
/// template's deepest level.
std::vector<std::string> MarkLikeTexts(const Table& column, const std::string& columnName, int deepest);

/// The check's warnings for a template: reads the level column (named in `description`, the
/// engine's template description) through the application.
std::vector<std::string> TemplateMarkWarnings(const automation::LateBound& application,
                                              const std::string& templateFile, const std::string& sheetName,
                                              const std::string& description);

}  // namespace tarpan::cli
