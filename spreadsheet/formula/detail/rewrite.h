// The one loop behind every formula rewriter: tokenize, hand each token to an edit that
// appends its replacement (or the token's own text) to the output. The leading "=" (if
// any) is copied unchanged, so output keeps the form of the input.
#pragma once

#include "spreadsheet/formula/tokenizer.h"

#include <string>
#include <string_view>

namespace spreadsheet::formula::detail {

/// `edit(const Token&, std::string& out)` appends the token's replacement to `out`.
template <typename Edit>
void Rewrite(std::string_view text, Notation notation, CellPosition anchor, std::string& out, Edit&& edit) {
  out.clear();
  out.reserve(text.size() + 8);
  Lexer lexer(text, notation, anchor);
  out.append(text.substr(0, lexer.BodyOffset()));
  Token token;
  while (lexer.Next(token)) edit(token, out);
}

}  // namespace spreadsheet::formula::detail
