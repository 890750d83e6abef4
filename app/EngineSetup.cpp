#include "EngineSetup.h"

#include "engine/MorvathPellux.h"

namespace zav {

// Until the selection window is wired here the engine keeps its declining chooser.
void setUpEngine(MorvathPellux&) {}

} // namespace zav
