// TEMPORARY: stands in for the update extension until
// extensions/updater_extension.cpp lands; CMake builds that file instead of
// this one as soon as it exists. Remove this file then.
#include <array>

#include "platform/linux/extensions/extensions.h"

namespace pixmora::shell {

namespace {

class PendingUpdaterExtension final : public Extension {
 public:
  std::string_view key() const override { return "updater"; }
  Status initialise(const ExtensionContext&) override { return succeeded(); }
  bool handle(std::string_view command, Invocation& call) override {
    constexpr std::array<std::string_view, 4> kCommands{"check", "download", "download_and_install", "install"};
    for (auto known : kCommands) {
      if (command == known) {
        call.responder.err_text("the update extension is not available in this build");
        return true;
      }
    }
    return false;
  }
};

}  // namespace

std::shared_ptr<Extension> make_updater_extension() { return std::make_shared<PendingUpdaterExtension>(); }

}  // namespace pixmora::shell
