/*
 * Answers the calls a page makes to its window. Ordinary commands are queued on runner_, turned
 * into a Request, looked up in table_ and their Reply converted to a platform response. The two
 * dialog commands bypass both: they open a dialog through window_, which must be set by then, and
 * respond from its callback once the person has chosen or cancelled. Both dialogs share folders_,
 * which picks the starting folder and learns from each choice.
 */
#include "shell/src/window_commands.h"

#include "shell/src/file_commands.h"
#include "shell/src/page_path.h"
#include "shell/src/shell_commands.h"

namespace ruvo {

namespace {

const platform::FileFilter open_filter{"Quib sheet", {"qib", "nalu"}};
const platform::FileFilter save_filter{"Quib sheet", {"qib"}};

constexpr std::string_view unanswered_text = "Quib Ruvo could not answer the window.";

// Moves the headers and body out of the call, so it can be used once per call; the name stays for
// the table lookup.
Request request_of(platform::Call& call) {
    Request request;
    request.headers = std::move(call.headers);
    if (call.raw) {
        request.body = std::move(call.body);
        return request;
    }
    Json args = Json::parse(call.body.begin(), call.body.end(), nullptr, false);
    // A body that does not parse becomes an empty object, so the command sees missing arguments
    // rather than a parse error.
    request.body = args.is_discarded() ? Json::object() : std::move(args);
    return request;
}

// The sheet whose folder a dialog starts in, when the page names one.
std::optional<std::string> near_of(const Request& request) {
    // A raw body holds bytes instead of Json and so names no sheet.
    const auto* args = std::get_if<Json>(&request.body);
    if (!args || !args->is_object()) return std::nullopt;
    const auto near = args->find("near");
    if (near == args->end() || !near->is_string()) return std::nullopt;
    // The page's text for the path (a name that is not UTF-8 carries its bytes).
    try {
        return path_from_page(near->get_ref<const std::string&>());
    } catch (const std::exception&) {
        // A path that cannot be decoded only loses the starting folder; the dialog still opens.
        return std::nullopt;
    }
}

// A dialog's answer, made on the event loop: a failure there is the page's sentence.
template <class Make>
platform::Response answer_of(Make make) {
    try {
        // Both make and dump run inside the try, since dump also throws, on strings that are not
        // UTF-8.
        return platform::Response::json(make().dump());
    } catch (const std::exception&) {
        return platform::Response::failure(unanswered_text);
    }
}

platform::Response response_of(const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) return platform::Response::json(json->dump());
    if (const auto* bytes = std::get_if<Bytes>(&reply)) return platform::Response::bytes(*bytes);
    return platform::Response::failure(std::get<Failure>(reply).text);
}

}  // namespace

WindowCommands::WindowCommands(Shell& shell) : shell_(shell) {
    add_shell_commands(table_, shell);
}

void WindowCommands::handle(platform::Call call, platform::Respond respond) {
    if (call.name == "open_dialog") return open_dialog(std::move(call), std::move(respond));
    if (call.name == "save_dialog") return save_dialog(std::move(call), std::move(respond));
    // The lambda is mutable because request_of and respond consume what it captured.
    runner_.push([this, call = std::move(call), respond = std::move(respond)]() mutable {
        // Anything thrown here would end the editor with every unsaved word in it; the
        // page hears a sentence instead.
        platform::Response response = platform::Response::failure(unanswered_text);
        try {
            const Request request = request_of(call);
            response = response_of(table_.call(call.name, request));
        } catch (const std::exception&) {
        }
        respond(std::move(response));
    });
}

void WindowCommands::open_dialog(platform::Call call, platform::Respond respond) {
    const std::string folder = folders_.start(shell_.granted, near_of(request_of(call)));
    window_->open_dialog({"Open", open_filter, true, folder},
                         [this, respond = std::move(respond)](std::vector<std::string> picked) {
                             // The first picked path stands for the whole selection. After a
                             // cancel folders_ is left alone, but the empty list still goes to
                             // grant_opened so that the page gets its answer.
                             if (!picked.empty()) folders_.answered(picked.front());
                             respond(answer_of([&] { return grant_opened(shell_, picked); }));
                         });
}

void WindowCommands::save_dialog(platform::Call call, platform::Respond respond) {
    const Request request = request_of(call);
    std::string name;
    try {
        name = text_arg(request, "name");
    } catch (const CommandError& e) {
        // Without a usable name the page is answered at once and no dialog opens.
        return respond(platform::Response::failure(e.what()));
    }
    const std::string folder = folders_.start(shell_.granted, near_of(request));
    window_->save_dialog({"Save as", save_filter, name, folder},
                         [this, respond = std::move(respond)](std::optional<std::string> chosen) {
                             if (chosen) folders_.answered(*chosen);
                             respond(answer_of([&] { return grant_save_target(shell_, chosen); }));
                         });
}

}  // namespace ruvo
