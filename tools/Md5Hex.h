// MD5 digests as lower-case hexadecimal text, for APOP and message ids.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// The MD5 digest of data as 32 lower-case hex digits. Raises glp::Exception
// when libcrypto fails.
std::string Md5Hex(std::string_view data);

}  // namespace glp
