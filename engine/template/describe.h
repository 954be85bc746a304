// The template check: what the scan reads from a template, as text for people.
#pragma once

#include "engine/plover.h"

namespace plover {

class Gannet;

/// Scans the template and describes levels, bands, fields, totals, counters, keys, collapsed
/// rows, chained-report keys and the flags number. On a malformed template raises the scan's
/// error with the cells it concerns appended to its text.
HRESULT DescribeTemplateOf(Gannet& component, const ploverFilesStruct& files, String* report);

}  // namespace plover
