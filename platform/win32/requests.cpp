// The page's origin: its files, served from the program with the content security
// policy, and its command calls and window operations, taken as POSTs.
#include <shlwapi.h>

#include <atomic>
#include <cctype>
#include <string>

#include "platform/win32/backend.h"

namespace platform {

namespace {

using win32::ComPtr;
using win32::CoText;

// Both prefixes are matched right after the origin in the URI and before any file is looked up, so
// an asset whose path begins with one of them is not served.
constexpr std::string_view command_prefix = ".command/";
constexpr std::string_view window_prefix = ".window/";

// serve_file, answer_of and text_answer fill one of these, and put_answer turns it into a COM
// response. The map holds what goes beside Content-Type and Cache-Control, which put_answer writes
// itself.
struct Answer {
    int status = 200;
    std::string content_type;
    Bytes body;
    std::map<std::string, std::string> headers;
};

// The statuses with a case are the ones handed out below; a new one needs its own case or it goes
// out with the phrase of a 500.
std::string reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        default: return "Internal Server Error";
    }
}

Answer text_answer(int status, std::string_view text) {
    return {status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()), {}};
}

// A failure leaves the switch and becomes a 500, its body sent as plain text. Only a bytes
// response carries its headers on to the page.
Answer answer_of(Response response) {
    switch (response.kind) {
        case Response::Kind::json:
            return {200, "application/json", std::move(response.body), {}};
        case Response::Kind::bytes: {
            // The values go out percent-encoded, so whoever reads them on the page has to decode
            // them.
            Answer answer{200, "application/octet-stream", std::move(response.body), {}};
            for (const auto& [name, value] : response.headers)
                answer.headers[name] = percent_encode(value);
            return answer;
        }
        case Response::Kind::failure:
            break;
    }
    return {500, "text/plain; charset=utf-8", std::move(response.body), {}};
}

void put_answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                const Answer& answer) {
    // Lines are parted by \r\n with none after the last. With no-store the browser keeps no copy,
    // so a later load asks the program again.
    std::string headers = "Content-Type: " + answer.content_type + "\r\nCache-Control: no-store";
    for (const auto& [name, value] : answer.headers)
        headers += "\r\n" + name + ": " + value;
    ComPtr<IStream> stream;
    // SHCreateMemStream copies the bytes and returns a stream that already holds one reference;
    // Attach takes that one over, where an assignment would add a second and leak it.
    stream.Attach(::SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!environment || FAILED(environment->CreateWebResourceResponse(stream.Get(), answer.status,
                                                                      win32::widen(reason_of(answer.status)).c_str(),
                                                                      win32::widen(headers).c_str(), &response)))
        return;
    args->put_Response(response.Get());
}

// The percent-decoded text of a URI's path; "%2F" stays a slash inside a name.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In "a%20b" the test passes at i = 1, "20" is read as hex 32, a space, and i skips both
        // digits. A '%' without two hex digits after it, as in "50%", is kept as it stands. The
        // casts are needed because isxdigit is undefined for negative chars.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The length is not asked for beforehand; the stream is read until it gives no more. A request
// without content gives an empty body.
Bytes body_of(ICoreWebView2WebResourceRequest* request) {
    Bytes body;
    ComPtr<IStream> stream;
    if (FAILED(request->get_Content(&stream)) || !stream) return body;
    std::uint8_t chunk[65536];
    for (;;) {
        ULONG got = 0;
        const HRESULT read = stream->Read(chunk, sizeof chunk, &got);
        // A Read may bring fewer bytes than the chunk holds, so a short one does not end the loop,
        // only one that brings none.
        if (FAILED(read) || got == 0) break;
        body.insert(body.end(), chunk, chunk + got);
    }
    return body;
}

// Names are lower-cased so that call_of can look them up however they were sent. When a name comes
// twice, the later value replaces the earlier.
std::map<std::string, std::string> headers_of(ICoreWebView2WebResourceRequest* request) {
    std::map<std::string, std::string> headers;
    ComPtr<ICoreWebView2HttpRequestHeaders> sent;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> at;
    if (FAILED(request->get_Headers(&sent)) || !sent || FAILED(sent->GetIterator(&at)) || !at) return headers;
    BOOL more = FALSE;
    for (at->get_HasCurrentHeader(&more); more; at->MoveNext(&more)) {
        CoText name, value;
        if (FAILED(at->GetCurrentHeader(name.put(), value.put()))) break;
        std::string key = name.utf8();
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        headers[key] = value.utf8();
    }
    return headers;
}

Call call_of(ICoreWebView2WebResourceRequest* request, std::string name) {
    Call call;
    call.name = std::move(name);
    call.headers = headers_of(request);
    const auto type = call.headers.find("content-type");
    // Only the start is compared, so "application/json; charset=utf-8" counts as JSON too. A call
    // without a content type is raw.
    call.raw = type == call.headers.end() || !type->second.starts_with("application/json");
    call.body = body_of(request);
    return call;
}

Answer serve_file(const App::Impl& app, const Window::Impl& window, std::string_view path_and_query) {
    // The query and fragment are cut off before decoding, so an encoded "%3F" stays part of the
    // name: "/a%3Fb.txt?v=2" becomes "/a?b.txt", then loses its leading slash.
    std::string path = decoded(path_and_query.substr(0, path_and_query.find_first_of("?#")));
    while (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty()) path = window.settings.start_page;
    try {
        auto file = find_asset(app.settings.page, path);
        if (!file) return text_answer(404, "Not found");
        // The media type is copied before the bytes are moved out; the body is not copied.
        Answer answer{200, file->media_type, std::move(file->bytes), {}};
        if (!window.settings.content_security_policy.empty())
            answer.headers["Content-Security-Policy"] = window.settings.content_security_policy;
        answer.headers["X-Content-Type-Options"] = "nosniff";
        return answer;
    } catch (const std::exception& e) {
        return text_answer(500, e.what());
    }
}

// Hands the answer back on the event loop, whichever thread it comes from, once; the
// web view waits for it on the request's deferral.
Respond responder(Window::Impl& window, ICoreWebView2WebResourceRequestedEventArgs* args) {
    // Shared by every copy of the returned function, so all copies see the same answered flag and
    // the same COM references.
    struct Waiting {
        ComPtr<ICoreWebView2Environment> environment;
        ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
        ComPtr<ICoreWebView2Deferral> deferral;
        std::atomic<bool> answered{false};
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->environment = window.app.environment;
    waiting->args = args;
    // The deferral keeps the request open after handle_request has returned, until Complete is
    // called.
    args->GetDeferral(&waiting->deferral);
    // The queue is captured, not the window, so an answer that comes after the window has gone
    // still has somewhere to go; a closed queue drops it.
    return [tasks = window.app.tasks, waiting](Response response) {
        // exchange sets the flag and reads its old value in one step, so of two threads answering
        // together only one goes on.
        if (waiting->answered.exchange(true)) return;
        tasks->post([waiting, response = std::move(response)]() mutable {
            // The response has to be put before Complete, which tells the web view to go on with
            // what the arguments hold.
            put_answer(waiting->environment.Get(), waiting->args.Get(), answer_of(std::move(response)));
            if (waiting->deferral) waiting->deferral->Complete();
            // Let go here, on the loop's thread, not on the command's.
            waiting->deferral.Reset();
            waiting->args.Reset();
            waiting->environment.Reset();
        });
    };
}

}  // namespace

// The origin is checked first, then files are parted from calls, and only then are the method and
// the calling page checked. Everything but a command is answered before this returns. Refusals are
// told by status, so the result is S_OK throughout.
HRESULT handle_request(Window::Impl& window, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request)) || !request) return S_OK;
    CoText uri_text, method_text;
    request->get_Uri(uri_text.put());
    request->get_Method(method_text.put());
    const std::string uri = uri_text.utf8();
    const std::string origin = window.app.origin();
    ICoreWebView2Environment* environment = window.app.environment.Get();
    if (!uri.starts_with(origin)) {
        put_answer(environment, args, text_answer(404, "Not found"));
        return S_OK;
    }
    // A view into uri, which has to outlive it.
    const std::string_view path = std::string_view(uri).substr(origin.size());
    const bool post = method_text.view() == L"POST";
    if (!path.starts_with(command_prefix) && !path.starts_with(window_prefix)) {
        put_answer(environment, args, post ? text_answer(405, "Not allowed") : serve_file(window.app, window, path));
        return S_OK;
    }
    // Calls come only from the program's own page.
    CoText source;
    if (window.view) window.view->get_Source(source.put());
    // A call has to be a POST and the view's current document has to be on the origin; failing
    // either gives 403.
    if (!post || !source.utf8().starts_with(origin)) {
        put_answer(environment, args, text_answer(403, "Not allowed"));
        return S_OK;
    }
    if (path.starts_with(window_prefix)) {
        // Runs at once on this thread. Operations that would destroy the window or enter a system
        // loop are posted by operate, so this answer is put first.
        const std::string answer = window.operate(path.substr(window_prefix.size()));
        put_answer(environment, args, {200, "application/json", Bytes(answer.begin(), answer.end()), {}});
        return S_OK;
    }
    // An own string, since path looks into a local that is gone when the command answers later.
    std::string name = decoded(path.substr(command_prefix.size()));
    window.commands(call_of(request.Get(), std::move(name)), responder(window, args));
    return S_OK;
}

}  // namespace platform
