// format=flowed plain text (RFC 3676) joined into the lines its writer meant.
#pragma once

#include <string>
#include <vector>

namespace glp {

// Joins the lines of a format=flowed body (untrusted): space-stuffing is
// removed, a line ending in a blank (other than the signature separator
// "-- ") continues on the next line of the same quote depth, and with
// delSp the blank before a soft break is deleted too. Quoted lines come
// back with their depth as "> " markers. Returns one string per paragraph
// line.
std::vector<std::string> JoinFlowed(const std::vector<std::string>& lines, bool delSp);

}  // namespace glp
