#pragma once

#include <iosfwd>

namespace zav {

class MorvathPellux;

// Answers each line of `in` as one request with its own engine, one answer line per request, in order.
void runLocalSession(MorvathPellux& engine, std::istream& in, std::ostream& out);

} // namespace zav
