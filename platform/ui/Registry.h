// The registry queries the program makes. There is no ActiveX on Linux: the grid control's
// type library counts as registered, so no registration program is ever started. Tests
// can declare a key missing to reach the program's other path.
#pragma once
#include <string>

namespace ui {

// The grid control's type library under HKEY_CLASSES_ROOT.
inline constexpr const char* kGridTypeLibraryKey = "TypeLib\\{5E9E78A0-531B-11CF-91F6-C2863C385E30}";

// Whether a key under HKEY_CLASSES_ROOT opens (the key is opened and closed again).
// Names compare ignoring ASCII case, as registry names do.
bool ClassesRootKeyExists(const std::string& subKey);

// Test hooks: make a key present or missing; Clear restores the built-in answers.
void SetRegistryKeyPresent(const std::string& subKey, bool present);
void ClearRegistryOverrides();

}  // namespace ui
