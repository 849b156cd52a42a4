#pragma once
// The trains list: a toolbar toggle that opens and closes the window "Your Trains", a
// scrolling train list over all the player's trains in the scene's order.
struct Bar;
struct Window;
struct TrainList;

void cgvAllTrainsBuildToolbar(Bar *toolbar);
// Closes the window when it is open, else opens it.
void allTrainsToggleAction();
// The open window and its train list (null while closed).
Window *allTrainsWindow();
TrainList *allTrainsList();
