// The SQL text of a query data source: `:NAME` placeholders turned into PostgreSQL's numbered
// `$n` parameters, and an error position of the database mapped back to a line and column of
// the text the user wrote.
//
// Invariants: a placeholder is `:` followed by a letter or `_` and then letters, digits or `_`,
// outside string literals ('...', E'...', $tag$...$tag$), quoted identifiers ("..."), comments
// (-- and nested /* */) and `::` casts. The same name gets the same number each time; numbers
// follow the names' first appearance. Values are never put into the text.
//
// Example:
//   NumberedSql q = NumberPlaceholders("SELECT * FROM t WHERE a = :region AND b::text <> ':x'");
//   // q.text == "SELECT * FROM t WHERE a = $1 AND b::text <> ':x'", q.names == {"region"}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarpan::cli {

struct NumberedSql {
  std::string text;
  std::vector<std::string> names;  // the name of $1, $2, ...

  /// The byte offset in the original text of a byte offset in `text`.
  size_t OriginalOffset(size_t offset) const;

  struct Replacement {
    size_t original;        // where `:NAME` starts in the original text
    size_t originalLength;  // its length
    size_t numbered;        // where `$n` starts in `text`
    size_t numberedLength;  // its length
  };
  std::vector<Replacement> replacements;  // in text order
};

/// The PostgreSQL form of a query written with `:NAME` placeholders.
NumberedSql NumberPlaceholders(std::string_view sql);

/// The `:NAME` placeholders of a query, each name once, in order of first appearance.
std::vector<std::string> PlaceholderNames(std::string_view sql);

/// The byte offset of the character at a 1-based character position (as PostgreSQL counts
/// them, in UTF-8); the text's length when the position lies beyond it.
size_t ByteOffsetOfCharacter(std::string_view text, size_t position);

/// "line L, column C:" of a byte offset (both from 1, the column in characters), then the line
/// itself and a caret under the column on two more lines, for an error message.
std::string DescribeOffset(std::string_view text, size_t offset);

}  // namespace tarpan::cli
