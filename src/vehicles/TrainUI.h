#pragma once
// Prefix legend: ib... = information button (the train's information window).
// The train windows of the game screen: the train window (a view of the train and its
// controls) and its information window (figures, weights, costs and the vehicles' cargo).
// The windows only read the train; every change they offer is sent as a train action.
// Their pointers live in the train's local window fields, which are never saved or hashed.
#include <cstdint>

struct Train;
struct Button;

// Lets the world views open train windows by a click on a train, and fills the trains'
// hooks to the screen (trainUIHooks). Called by cgvWireUI.
void trainUIInstall();
// Raises the train's window, or opens it when it is not open.
void cgvTrainUIShow(Train *train);
// Builds the train window; callers go through cgvTrainUIShow.
void cgvTrainUIOpen(Train *train);
// Opens the information window, or closes it when it is open.
void ibToggle(Train *train);

// Repeats the search the train makes for its current order (from the step after its head, or
// from its depot's exits) and tells whether it fails: a route only through other trains'
// bookings, or none. The go button shows what such a search explored while the mouse rests
// on it. Changes only the search scratch, which is nobody's state.
bool trainSearchFails(Train *train);
// The train window's status text (the go button's text), as the window shows it at the
// scene's frame: long texts scroll through a window of 30 characters.
const char *trainStatusText(Train *train);
// The scrolling rule: the first character shown of a text of length n at a frame count.
uint32_t trainStatusScroll(uint32_t n, uint64_t frame);
// The information window's title: "used/carrying carriage(s) loaded".
const char *trainLoadedText(Train *train, char *buffer, uint32_t size);
