// The page's origin: its files, served from the program with the content security
// policy, and its command calls and window operations, taken as POSTs.
#include <libsoup/soup.h>

#include <atomic>

#include "platform/gtk/backend.h"

namespace platform {

namespace {

constexpr std::string_view command_prefix = ".command/";
constexpr std::string_view window_prefix = ".window/";

using RequestPtr = gtk::GObjectPtr<WebKitURISchemeRequest>;

// All answers end here, files and command results alike. `request` is borrowed: the caller, or the
// closure made by responder, must keep it alive until this returns.
void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, Bytes body,
            const std::map<std::string, std::string>& headers) {
    // g_bytes_new copies the data, so the stream stays readable after `body` is freed at the end
    // of this call. The stream then holds its own reference, which is why ours can be dropped.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    gtk::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    gtk::GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* sent = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type goes among the headers too: setting the headers replaces it.
    soup_message_headers_append(sent, "Content-Type", content_type);
    // The lookup goes by exact letter case, so a caller replaces no-store only by writing the key
    // as "Cache-Control", as serve_file does. Without the test both values would be sent.
    if (!headers.contains("Cache-Control")) soup_message_headers_append(sent, "Cache-Control", "no-store");
    for (const auto& [name, value] : headers)
        soup_message_headers_append(sent, name.c_str(), value.c_str());
    // The response takes ownership of `sent`, so it must not be freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), sent);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_text(WebKitURISchemeRequest* request, guint status, std::string_view text) {
    finish(request, status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()), {});
}

// The status carries the outcome: 200 for json and bytes, 500 for a failure with its sentence as
// the body. Headers set on a json or failure answer are not sent.
void finish_response(WebKitURISchemeRequest* request, Response response) {
    switch (response.kind) {
        case Response::Kind::json:
            finish(request, 200, "application/json", std::move(response.body), {});
            return;
        case Response::Kind::bytes: {
            std::map<std::string, std::string> headers;
            // Only values are encoded, names go as they are: "my file" is sent as "my%20file",
            // which keeps spaces, line breaks and non-ASCII text out of the header line.
            for (const auto& [name, value] : response.headers)
                headers[name] = percent_encode(value);
            finish(request, 200, "application/octet-stream", std::move(response.body), headers);
            return;
        }
        case Response::Kind::failure:
            finish(request, 500, "text/plain; charset=utf-8", std::move(response.body), {});
            return;
    }
}

// Returns an empty body when the request has none. The stream comes with a reference of its own,
// dropped by the GObjectPtr.
Bytes body_of(WebKitURISchemeRequest* request) {
    Bytes body;
    gtk::GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    // The body is already in memory, so this read does not wait.
    guint8 chunk[65536];
    for (;;) {
        const gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
        // Zero marks the end of the stream and a negative count a failed read; either ends the
        // loop.
        if (got <= 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    return body;
}

Call call_of(WebKitURISchemeRequest* request, std::string_view name) {
    Call call;
    call.name = std::string(name);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* key = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &key, &value)) {
            gtk::GCharPtr lower(g_ascii_strdown(key, -1));
            // Lower-case keys let handlers look a header up by one spelling. When a name is
            // repeated, the last value wins.
            call.headers[lower.get()] = value;
        }
    }
    const auto type = call.headers.find("content-type");
    // A missing content type counts as raw. The prefix test lets "application/json; charset=utf-8"
    // count as JSON too.
    call.raw = type == call.headers.end() || !type->second.starts_with("application/json");
    call.body = body_of(request);
    return call;
}

// Hands the answer back on the event loop, whichever thread it comes from, once.
Respond responder(WebKitURISchemeRequest* request) {
    // RequestPtr adopts a reference and does not add one, so it is taken first. It keeps the
    // request alive after the scheme handler has returned.
    g_object_ref(request);
    // Respond is a std::function, whose target must be copyable; the move-only RequestPtr
    // therefore sits in a shared_ptr, and the last copy to go drops the reference.
    auto held = std::make_shared<RequestPtr>(request);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [held, answered](Response response) {
        // exchange returns the old value, so when two threads answer together just one sees false
        // and posts; later answers are dropped.
        if (answered->exchange(true)) return;
        post_to_loop([held, response = std::move(response)]() mutable {
            finish_response(held->get(), std::move(response));
        });
    };
}

// Judges by the page the view now shows, not by the request. It is false while the view has no
// URI.
bool from_own_page(const Window::Impl& window, const std::string& origin) {
    const char* uri = webkit_web_view_get_uri(window.view);
    return uri && std::string_view(uri).starts_with(origin);
}

void serve_file(App::Impl& app, const Window::Impl& window, WebKitURISchemeRequest* request) {
    // `path` is a view into `decoded`, which must stay in scope as long as it is used.
    gtk::GCharPtr decoded(g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), nullptr));
    std::string_view path = decoded ? decoded.get() : "";
    while (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty()) path = window.settings.start_page;
    // An exception becomes a 500 answer here and does not unwind into WebKit's C code, which
    // called the handler.
    try {
            auto file = find_asset(app.settings.page, path);
        if (!file) return finish_text(request, 404, "Not found");
        std::map<std::string, std::string> headers;
        if (!window.settings.content_security_policy.empty())
            headers["Content-Security-Policy"] = window.settings.content_security_policy;
        headers["X-Content-Type-Options"] = "nosniff";
        // The page's files are the program's own and never change while it runs, so a file
        // asked for ahead (the page preloads its modules and fonts) is used when it is needed,
        // not asked for again. Only web addresses are kept on disk: these are not.
        headers["Cache-Control"] = "max-age=31536000, immutable";
        finish(request, 200, file->media_type.c_str(), std::move(file->bytes), headers);
    } catch (const std::exception& e) {
        finish_text(request, 500, e.what());
    }
}

}  // namespace

void handle_scheme_request(WebKitURISchemeRequest* request, gpointer app_impl) {
    auto& app = *static_cast<App::Impl*>(app_impl);
    Window::Impl* window = app.window_of(webkit_uri_scheme_request_get_web_view(request));
    const std::string origin = app.settings.scheme + "://" + app.settings.host + "/";
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // `origin` ends in a slash, so a longer host such as "apple" does not match "app", and the
    // rest of the URI starts without one.
    if (!window || !uri.starts_with(origin)) return finish_text(request, 404, "Not found");
    const std::string_view path = uri.substr(origin.size());
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const bool post = method && std::string_view(method) == "POST";
    if (!path.starts_with(command_prefix) && !path.starts_with(window_prefix)) {
        if (post) return finish_text(request, 405, "Not allowed");
        return serve_file(app, *window, request);
    }
    // Calls come only from the program's own page.
    if (!post || !from_own_page(*window, origin)) return finish_text(request, 403, "Not allowed");
    if (path.starts_with(window_prefix)) {
        // The path is passed on still percent-encoded; operate decodes the part that needs it. The
        // window operation runs at once and its answer is already JSON text.
        const std::string answer = window->operate(path.substr(window_prefix.size()));
        return finish(request, 200, "application/json", Bytes(answer.begin(), answer.end()), {});
    }
    gtk::GCharPtr name(g_uri_unescape_string(std::string(path.substr(command_prefix.size())).c_str(), nullptr));
    if (!name) return finish_text(request, 404, "Not found");
    // The body is read in full before the handler starts. The handler may return without having
    // answered, since the responder holds the request.
    window->commands(call_of(request, name.get()), responder(request));
}

}  // namespace platform
