#pragma once

#include "engine/MorvathPellux.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zav::test {

// One request and the answer text it must get.
struct Step {
    std::string request;
    std::string answer;
};

inline std::string answerOf(std::string_view result, int code, std::string_view message) {
    std::string out = "{\"result\":\"";
    out += result;
    out += "\",\"errorcode\":" + std::to_string(code) + ",\"errormsg\":\"";
    out += message;
    return out + "\"}";
}

// Runs the steps in order on one engine.
inline void runSteps(MorvathPellux& engine, const std::vector<Step>& steps) {
    for (const auto& step : steps)
        EXPECT_EQ(engine.excuteAndLen(step.request), step.answer) << step.request;
}

inline void runSteps(const std::vector<Step>& steps) {
    MorvathPellux engine;
    runSteps(engine, steps);
}

} // namespace zav::test
