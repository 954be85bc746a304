// The help file beside the component documents the engine's table (engine/plover_tables.h):
// every flag with its value, a page for every help context, and every error number.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/plover_tables.h"
#include "tests/support/support.h"

namespace plover::test {
namespace {

std::string HelpText() {
  std::ifstream in(tarpan::test::ModulePath("plover").parent_path() / "plover.chm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HelpTables, TheHelpFileDocumentsEveryFlagContextAndError) {
  const std::string help = HelpText();
  ASSERT_FALSE(help.empty()) << "plover.chm beside the component";
#define EXPECT_IN_HELP(text) EXPECT_NE(help.find(text), std::string::npos) << (text)
#define FLAG_ROW(Name, value) \
  EXPECT_IN_HELP("<td>ploverFlag" #Name "</td><td>" + std::to_string(value) + "</td>");
#define CONTEXT_PAGE(Name, value) EXPECT_IN_HELP("id=\"context-" + std::to_string(value) + "\"");
#define ERROR_ROW(Name, value) EXPECT_IN_HELP("<tr><td>" + std::to_string(value) + "</td>");
  PLOVER_FLAGS(FLAG_ROW)
  PLOVER_CONTEXT_IDS(CONTEXT_PAGE)
  PLOVER_ERR_NUMBERS(ERROR_ROW)
#undef FLAG_ROW
#undef CONTEXT_PAGE
#undef ERROR_ROW
#undef EXPECT_IN_HELP
}

}  // namespace
}  // namespace plover::test
