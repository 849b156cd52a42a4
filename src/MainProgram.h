#pragma once
// The game program in three calls, which main() makes and the tests that play the whole
// program in-process make too: the start-up (window, resources, GUI, the first screen), one
// iteration of the main loop, and the ordered shutdown.

// Everything before the main loop, from the command line ("user NAME" and the test aids
// "play", "firstframe", "host", "join", "hashevery", "frames"). 0 when the loop may run;
// otherwise the program's exit status, with what was started already released.
int cgvProgramStart(int argc, char **argv);
// One iteration: the pending OpenGL error reported, the current screen's run function, then
// the input swap. False when the loop ends (the window is closed or mainDisp disposed).
bool cgvProgramFrame();
// Writes the options, prints "END", disposes mainDisp and closes the window layer; 0.
int cgvProgramEnd();
