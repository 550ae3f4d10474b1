#pragma once
// The page as it was built into this program: the front end's files packed
// at build time (see tools/pack_assets.cpp). Nothing is read from disk.
#include "assets/asset_table.h"

namespace pixmora::assets {

// A fresh table over the program's constant streams; cheap, no copying of
// the streams. Any thread.
AssetTable embedded_assets();

}  // namespace pixmora::assets
