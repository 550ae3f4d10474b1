/*
 * Native dialogs for the page: open shows a GTK file chooser, while message, ask and confirm show
 * a message dialog, and none of them blocks the loop. A heap-allocated Pending carries the call's
 * responder into the dialog's response handler, and GLib frees it through free_pending along with
 * the connection. Choosers answer with one path, a list of paths or null. Ask and confirm answer
 * true or false, and a plain message answers null as soon as it is shown.
 */
#include <cctype>
#include <memory>

#include "platform/linux/extensions/arguments.h"
#include "platform/linux/extensions/extensions.h"
#include "platform/linux/page_scripts.h"

namespace pixmora::shell {

namespace {

using Json = nlohmann::ordered_json;

// A case-insensitive GTK pattern for a file extension: "mp4" -> "*.[mM][pP]4".
std::string extension_pattern(const std::string& extension) {
  // Letters become a bracket of both cases and other characters pass unchanged: "mp4" gives
  // "*.[mM][pP]4", and an empty extension gives "*.".
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const Json& filters) {
  // A filters value that is not an array, and entries that are not objects, are skipped; an entry
  // without a name gets an empty one.
  if (!filters.is_array()) return;
  for (const auto& entry : filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
    for (const auto& extension : entry.value("extensions", Json::array())) {
      if (extension.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  // A single selection answers one path, or null when nothing is chosen; a multiple selection
  // answers an array, which is empty when nothing is chosen.
  if (!multiple) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    Json path = name ? Json(name) : Json();
    g_free(name);
    return path;
  }
  Json paths = Json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) paths.push_back(static_cast<const char*>(item->data));
  g_slist_free_full(names, g_free);
  return paths;
}

// One shown dialog waiting for the user; freed with the dialog's handler.
struct Pending {
  Responder responder;
  bool multiple = false;
  bool ask = false;  // message dialogs: answer with the user's choice
};

// Takes ownership back from the raw pointer, so the Pending is deleted when GLib drops the
// connection's data.
void free_pending(gpointer pending, GClosure*) { std::unique_ptr<Pending> owned(static_cast<Pending*>(pending)); }

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    // Accept answers the path or paths; any other response, such as cancel or closing the chooser,
    // answers null.
    pending.responder.ok_json(chosen_paths(GTK_FILE_CHOOSER(dialog), pending.multiple));
  } else {
    pending.responder.ok("null");
  }
  g_object_unref(dialog);  // the reference taken when it was shown
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  const auto& pending = *static_cast<Pending*>(data);
  // A plain message was already answered when shown, so only ask and confirm answer here: YES or
  // OK counts as true, and anything else, closing included, as false.
  if (pending.ask) pending.responder.ok_json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

class DialogExtension final : public Extension {
 public:
  std::string_view key() const override { return "dialog"; }

  Status initialise(const ExtensionContext& context) override {
    // The services outlive every extension, so keeping the pointer serves every later call.
    services_ = &context.services;
    return succeeded();
  }

  std::vector<std::string_view> page_scripts() const override { return {scripts::dialogs}; }

  bool handle(std::string_view command, Invocation& call) override {
    if (command == "open") return open(call);
    if (command == "message") return message(call, GTK_BUTTONS_OK, false);
    if (command == "ask") return message(call, GTK_BUTTONS_YES_NO, true);
    if (command == "confirm") return message(call, GTK_BUTTONS_OK_CANCEL, true);
    // Any other command returns false, so the shell treats it as unknown.
    return false;
  }

 private:
  // Shown with show(), not run(): the loop (and WebDriver) keep going.
  bool open(Invocation& call) {
    const auto options = call.args.value("options", Json::object());
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    const std::string title = options.value("title", std::string(directory ? "Open Folder" : "Open File"));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), services_->main_window(),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (const auto start = options.value("defaultPath", std::string()); !start.empty()) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    }
    if (!directory) add_filters(chooser, options.value("filters", Json::array()));
    // The Pending is released to GLib here, and free_pending reclaims it.
    auto pending = std::make_unique<Pending>(Pending{call.responder, multiple, false});
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_chooser_response), pending.release(), free_pending,
                          GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }

  bool message(Invocation& call, GtkButtonsType buttons, bool ask) {
    auto text = text_argument(call, "message", "message");
    // A missing or non-string message has already failed the call, so returning true reports the
    // command as handled.
    if (!text) return true;
    GtkWidget* dialog = gtk_message_dialog_new(services_->main_window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(call.args.value("kind", std::string())), buttons, "%s",
                                               text->c_str());
    if (const auto title = call.args.value("title", std::string()); !title.empty()) {
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    }
    // Enter picks the affirmative button for confirm and ask.
    if (buttons == GTK_BUTTONS_OK_CANCEL) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (buttons == GTK_BUTTONS_YES_NO) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    auto pending = std::make_unique<Pending>(Pending{call.responder, false, ask});
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), pending.release(), free_pending,
                          GConnectFlags{});
    gtk_widget_show(dialog);
    if (!ask) call.responder.ok("null");  // a message does not wait for the user
    return true;
  }

  // Any kind other than warning or error, none included, shows as information.
  static GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
  }

  ShellServices* services_ = nullptr;
};

}  // namespace

std::shared_ptr<Extension> make_dialog_extension() { return std::make_shared<DialogExtension>(); }

}  // namespace pixmora::shell
