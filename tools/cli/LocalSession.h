#pragma once

#include <cstdio>
#include <iosfwd>

namespace zav {

class MorvathPellux;

// Answers each line of `in` as one request, one answer line per request, in order.
void runLocalSession(MorvathPellux& engine, std::istream& in, std::FILE* out);

} // namespace zav
