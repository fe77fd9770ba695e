#pragma once
// Copying a received file into the folder a request names, without overwriting what is
// already there unless asked to. Mail receive and FTP download share it.

#include <string>

namespace zendpost {

// Copies the file at strPad into the folder strMap under the file's own (bare) name. Unless
// bOverschrijven is true, an existing name makes way for the first free name(1).ext up to
// name(999).ext. Returns the path written: strMap, a separator and the name used. Returns ""
// and copies nothing when the source file does not exist. A folder that is missing, a copy
// that fails or a thousandth name that is taken throw veldar::RunError.
//
// The copy goes to a hidden name in the folder first, is flushed to disk and only then takes
// its name, so a caller may rely on the file being complete once this returns.
std::string Kopieer_Naar_Map(const std::string& strPad, const std::string& strMap, bool bOverschrijven);

// The same, but the file is moved: on one file system it is flushed to disk and renamed into
// the folder (nothing is copied), which is then flushed too; across file systems it is copied
// as above and then removed. Afterwards the file at strPad is gone.
std::string Verplaats_Naar_Map(const std::string& strPad, const std::string& strMap, bool bOverschrijven);

} // namespace zendpost
