#pragma once

#include <string_view>
#include <vector>

namespace tollivan {

// One PNG-compressed image of an ICO file.
struct IcoFrame {
  int size = 0;          // width in pixels (the frames are square)
  std::string_view png;  // the PNG data, inside the ICO's bytes
};

// The PNG frames of an ICO file, in its order; frames that are not PNG or that reach past
// the data are left out.
std::vector<IcoFrame> readIcoFrames(std::string_view ico);

}  // namespace tollivan
