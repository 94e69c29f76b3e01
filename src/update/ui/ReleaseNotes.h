#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kt57::gui {

// The release notes of one update item inside a notes text held as lines:
//
//   [<file name>]
//   <EN>
//   First line of a paragraph
//   its second line
//
//   Next paragraph
//   <ZH-CN>
//   ...
//
// The item's section is the first line that begins with "[" and contains "[<file name>]"; inside
// it (up to the next line beginning with "["), the notes of a language follow the line holding
// "<code>" up to the next line beginning with "[" or "<". Lines of a paragraph are joined with a
// line break, paragraphs (separated by empty lines) with an empty line between them. Without
// notes for the language the English ("EN") ones are used; empty when there are none.
std::u16string ReleaseNotesOf(const std::vector<std::u16string>& notes,
                              std::u16string_view fileName, std::string_view languageCode);

}  // namespace kt57::gui
