#pragma once

// UTF-8 and UTF-16 for the wide Windows API.

#include <string>
#include <string_view>

namespace kt57::platform {

// Invalid input is replaced, never dropped whole.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace kt57::platform
