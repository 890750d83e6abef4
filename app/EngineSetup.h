#pragma once

namespace zav {

class MorvathPellux;

// Prepares the one engine: runs once on the main thread, after the engine is created and before the
// listener opens. The place to give the engine its certificate chooser (MorvathPellux::setChooser).
void setUpEngine(MorvathPellux& engine);

} // namespace zav
