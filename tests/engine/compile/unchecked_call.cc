// Compiled, not linked, by the test plover_unchecked_call_is_an_error (tests/engine/CMakeLists):
// a caller that drops the failure of a call into the spreadsheet application or corvid, or the
// outcome of the grouping steps, must not compile under the engine's -Werror=unused-result.
// Built with CHECKED the same callers use each result and compile.
// (Named .cc so that the engine's test executable does not pick it up.)
#include "engine/collection.h"
#include "engine/grouping/grouping.h"
#include "engine/spreadsheet/xl.h"
#include "engine/template/fields.h"
#include "engine/text.h"

namespace plover {

#ifdef CHECKED
#define CALL(call) static_cast<void>((call).Failed())
#else
#define CALL(call) call
#endif

void CallerOfEachCall(Gannet& component, const automation::LateBound& sheet,
                      const automation::SafeArray& data, corvid::IFenCollection* list) {
  CALL(XlGet(sheet, u"Name"));
  CALL(XlObject(sheet, u"Rows", 1));
  CALL(XlCall(sheet, u"Select"));
  CALL(XlPut(sheet, u"Visible", true));
  CALL(CAdd(list, String(u"item"), Variant(1)));
  CALL(CCount(list));
  CALL(Repl(String(u"a|1"), String(u"|1"), String(u"b")));
  CALL(GroupData(component, data, nullptr));
  CALL(MatchFields(component, false, data, nullptr));
}

}  // namespace plover
