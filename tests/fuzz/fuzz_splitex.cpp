// fuzz-libs: corvid_objects automation
// Any text that SplitJoinedText accepts must join back (JoinArray) to a text that reads back to
// the same shape and elements, and joining that again must give the very same text. When the
// input already used the narrowest width, the joined text equals the input. The input is
// UTF-8 (invalid sequences become U+FFFD), so seeds are plain text files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "automation/safearray.h"
#include "automation/string.h"
#include "utility/array/joined_text.h"

using namespace automation;

namespace {

void Check(bool ok, const char* what, const std::u16string& text) {
  if (ok) return;
  std::fprintf(stderr, "%s: [%s]\n", what, Utf16ToUtf8(text).c_str());
  std::abort();
}

bool SameArray(const SafeArray& a, const SafeArray& b) {
  if (a.Dims() != b.Dims() || a.ElementCount() != b.ElementCount()) return false;
  for (uint32_t d = 1; d <= a.Dims(); ++d)
    if (a.LowerBound(d) != b.LowerBound(d) || a.Count(d) != b.Count(d)) return false;
  for (size_t i = 0; i < a.ElementCount(); ++i)
    if (a.Data<String>()[i] != b.Data<String>()[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<SafeArray> array;
  if (corvid::SplitJoinedText(text, &array) != S_OK) return 0;
  Check(array != nullptr, "accepted without an array", text);
  for (uint32_t d = 1; d <= array->Dims(); ++d) Check(array->LowerBound(d) == 0, "not zero-based", text);

  String joined;
  Check(corvid::JoinArray(*array, &joined) == S_OK, "accepted text does not join", text);
  std::unique_ptr<SafeArray> again;
  Check(corvid::SplitJoinedText(joined.View(), &again) == S_OK, "joined text does not split", text);
  Check(SameArray(*array, *again), "round trip changed the array", text);
  String rejoined;
  Check(corvid::JoinArray(*again, &rejoined) == S_OK && rejoined == joined, "join not stable", text);
  Check(joined.Length() <= text.size(), "joined text longer than the input", text);
  if (array->ElementCount() > 0 && joined[0] == text[0])
    Check(joined.View() == text, "narrowest text not reproduced", text);
  return 0;
}
