/*
 * Reads requests line by line from a stream, drops a trailing carriage return, and writes each
 * engine answer followed by a newline, flushing after each answer.
 */
#include "LocalSession.h"

#include "engine/MorvathPellux.h"

#include <istream>
#include <string>

namespace zav {

void runLocalSession(MorvathPellux& engine, std::istream& in, std::FILE* out) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string answer = engine.excuteAndLen(line);
        std::fwrite(answer.data(), 1, answer.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
}

} // namespace zav
