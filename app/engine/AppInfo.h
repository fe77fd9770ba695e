#pragma once

namespace zendpost {

// The program's version text.
const char* AppVersion();

} // namespace zendpost
