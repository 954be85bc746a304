// The template check: what the scan reads from a template, as text for people, and the
// chained-report keys a template lists, for tools that check a chain before running it.
#pragma once

#include "engine/plover.h"

namespace plover {

class Gannet;

/// Scans the template and describes levels, bands, fields, totals, counters, keys, collapsed
/// rows, chained-report keys and the flags number. On a malformed template raises the scan's
/// error with the cells it concerns appended to its text.
HRESULT DescribeTemplateOf(Gannet& component, const ploverFilesStruct& files, String* report);

/// Scans the template and gives its chained-report keys as the template lists them (a
/// comma-separated text, empty when it lists none). The scan is not kept for the next run.
HRESULT ChainedKeysOf(Gannet& component, const ploverFilesStruct& files, String* keys);

}  // namespace plover
