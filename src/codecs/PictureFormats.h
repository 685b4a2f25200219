// Every picture class of the program, made known to the picture holder at
// start-up: bitmaps (built in), JPEG and icons (toolkit), PNG and GIF.
#pragma once

// Registers them once; later calls do nothing. Call it after the GUI
// application is made: the GIF class asks the screen whether it shows
// palettes.
void RegisterAllPictureFormats();
