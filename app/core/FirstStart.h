#pragma once
// A first start: no settings file in the working folder yet. Start-up makes it (the defaults
// fill it as they are read); here the command folder it names is made, so that a new
// installation takes requests at once, and the line the settings open with then.

#include <filesystem>
#include <optional>
#include <string>

namespace zendpost {

class Zendpost_Props;

// Makes the command folder the settings name, and every folder above it that is missing,
// owner-only. The folder made, or nullopt when it was there already or cannot be made here
// (a share; the reason goes to `why`).
std::optional<std::filesystem::path> CreateCommandFolder(const Zendpost_Props& props, std::string& why);

// The line above the settings on a first start: what to fill in.
std::string FirstStartNote();

} // namespace zendpost
