/*
 * Looks up a carried file by linear scan and exact match; an empty path also means "/index.html".
 */
#include "bridge/assets.h"

namespace tollivan::bridge {

const Asset* findAsset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const Asset& asset : embeddedAssets()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace tollivan::bridge
