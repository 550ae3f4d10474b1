#pragma once
// The test fixture front end (tests/fixtures/dist), packed by the same tool
// as the program's own page.
#include "assets/asset_table.h"

namespace pixmora::assets {
AssetTable fixture_assets();
}
