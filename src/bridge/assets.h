#pragma once

#include <span>
#include <string_view>

namespace tollivan::bridge {

// One file of the page, carried inside the program.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view mimeType;
  std::string_view data;
};

// Every file of the page, built into the program from the front end's build output.
std::span<const Asset> embeddedAssets();

// The file served at `path` ("/" is "/index.html"), or nullptr.
const Asset* findAsset(std::string_view path);

}  // namespace tollivan::bridge
