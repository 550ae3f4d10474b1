/*
 * Answers the page's listen, unlisten, emit and emit_to calls by forwarding them to a shared
 * EventHub. Each command reads its arguments first; when one is missing or mistyped, it returns
 * true, having already failed the call.
 */
#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/builtin_extensions.h"

namespace pixmora::shell {

namespace {

class EventExtension final : public Extension {
 public:
  explicit EventExtension(EventHub& hub) : hub_(hub) {}

  std::string_view key() const override { return "event"; }
  Status initialise(const ExtensionContext&) override { return succeeded(); }

  bool handle(std::string_view command, Invocation& call) override {
    if (command == "listen") return listen(call);
    if (command == "unlisten") return unlisten(call);
    // emit_to takes the same path as emit.
    if (command == "emit" || command == "emit_to") return emit(command, call);
    return false;
  }

 private:
  bool listen(Invocation& call) {
    auto event = text_argument(call, "listen", "event");
    if (!event) return true;
    auto handler = id_argument(call, "listen", "handler");
    if (!handler) return true;
    // The answer is the hub's new event id, which the page later passes to unlisten as eventId.
    call.responder.ok_json(hub_.listen(std::move(*event), *handler));
    return true;
  }

  bool unlisten(Invocation& call) {
    auto event = text_argument(call, "unlisten", "event");
    if (!event) return true;
    auto id = id_argument(call, "unlisten", "eventId");
    if (!id) return true;
    hub_.unlisten(*event, *id);
    call.responder.ok("null");
    return true;
  }

  bool emit(std::string_view command, Invocation& call) {
    auto event = text_argument(call, command, "event");
    if (!event) return true;
    const auto payload = call.args.find("payload");
    // A missing payload is sent as JSON null; any other is re-serialised compactly, with invalid
    // UTF-8 replaced.
    hub_.emit(*event, payload == call.args.end()
                          ? "null"
                          : payload->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    call.responder.ok("null");
    return true;
  }

  EventHub& hub_;
};

}  // namespace

std::shared_ptr<Extension> make_event_extension(EventHub& hub) { return std::make_shared<EventExtension>(hub); }

}  // namespace pixmora::shell
