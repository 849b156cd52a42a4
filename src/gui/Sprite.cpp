/*
 * Defines the toolkit's one sprite record, all null until assigned.
 */
#include "src/gui/Sprite.h"

GuiSprites guiSprites;
