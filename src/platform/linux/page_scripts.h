#pragma once
// The scripts the shell adds to every page, embedded at build time from
// scripts/*.js.
#include <string_view>

namespace pixmora::shell::scripts {

extern const std::string_view bridge;       // the key of this run on every call of the top frame
extern const std::string_view drag_region;  // press to move, double click to maximise
extern const std::string_view link_clicks;  // links for a new window go to the opener
extern const std::string_view dialogs;      // alert and confirm as native dialogs

}  // namespace pixmora::shell::scripts
