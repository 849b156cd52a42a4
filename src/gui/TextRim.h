#pragma once
// A dark rim round light text, for labels whose text colour is lighter than the field they
// stand on (window titles, messages on a strong panel colour).
#include <cstdint>

struct Label;

// Paints the label's text once more, under where its own text will stand, as a soft rim one
// unit wide in a deep shade of `field` (an ARGB colour, the field under the text), so that
// the letters keep their edges. Nothing when the text is not clearly lighter than the field.
// Called from a background, before the label paints its text.
void labelPaintTextRim(Label *label, uint32_t field);
