#include "platform/linux/extensions/extensions.h"

namespace pixmora::shell {

namespace {

// Process control: the page may only restart (the access list refuses exit).
class ProcessExtension final : public Extension {
 public:
  std::string_view key() const override { return "process"; }

  Status initialise(const ExtensionContext& context) override {
    services_ = &context.services;
    return succeeded();
  }

  bool handle(std::string_view command, Invocation& call) override {
    if (command != "restart") return false;
    // The page's promise never settles: the process is replaced first. The
    // reply is dropped with the loop, which is what the page expects.
    call.responder.ok("null");
    services_->end_loop(/*restart=*/true);
    return true;
  }

 private:
  ShellServices* services_ = nullptr;
};

}  // namespace

std::shared_ptr<Extension> make_process_extension() { return std::make_shared<ProcessExtension>(); }

}  // namespace pixmora::shell
