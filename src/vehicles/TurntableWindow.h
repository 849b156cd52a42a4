#pragma once
// The turntable window: the turntable's name, a button that points the camera at it, and the
// train list of its rows in a scroll pane. Bound to the turntable; cgvWireUI installs it as
// the structures' turntable window service.
struct CGVStructure;

void ttWindowCreate(CGVStructure *turntable);
