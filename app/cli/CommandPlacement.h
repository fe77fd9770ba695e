#pragma once
// Placing a command file into the command folder so that the agent never sees it half
// written: the bytes go to a hidden temporary name (no ".ini"), are flushed, and the file is
// then renamed to its ".ini" name in one step, never over a file that is there.

#include <filesystem>
#include <optional>
#include <string>

namespace zendpost {

// Places `content` in `folder` as "<stem>.ini", or "<stem>-2.ini", "-3" … when that name (or
// its ".ACT" or ".OUD") is taken. The file is owner-only. The path placed, or nullopt with the
// reason in `why` (nothing is left behind then).
std::optional<std::filesystem::path> PlaceCommandFile(const std::filesystem::path& folder, const std::string& stem,
                                                      const std::string& content, std::string& why);

// A stem that the agent reads as it is meant: "\" (a separator to it) becomes "_", leading
// dots go.
std::string CommandStem(const std::filesystem::path& file);

} // namespace zendpost
