#pragma once

namespace zav {

// The cores this process may run on (its affinity, not the machine's count): spinning only pays when
// the thread waited for can run on another one.
unsigned usableCores();

// Busy waiting that stays polite: a pause on every turn, and now and then the core given up, so that a
// thread that shares the core with the spinner still runs.
class Spinner {
public:
    void turn();

private:
    unsigned turns_ = 0;
};

} // namespace zav
