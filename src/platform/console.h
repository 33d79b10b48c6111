#pragma once

namespace tollivan::platform {

// Gives the program's standard output and error to the console it was started from, where
// it has none of its own: a Windows program without a console window of its own (one that
// starts at login must open none) has neither, also when started from a command prompt.
// Does nothing where the streams already lead somewhere.
void useStartingConsole();

}  // namespace tollivan::platform
