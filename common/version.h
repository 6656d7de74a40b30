// The version both programs print (banner, --version, the via line) and the
// Debian package carries.
#pragma once

namespace hc {

inline constexpr const char* VersionText = "1.00";

}  // namespace hc
