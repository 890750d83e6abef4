#include "LocalSession.h"

#include "engine/MorvathPellux.h"

#include <istream>
#include <ostream>
#include <string>

namespace zav {

void runLocalSession(MorvathPellux& engine, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out << engine.excuteAndLen(line) << '\n' << std::flush;
    }
}

} // namespace zav
